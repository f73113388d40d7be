// The product a preset names on its "#QV=" line: found behind a caller
// header and a binary file header, not inside the meta block's user texts,
// not where a line only mentions it, and not when the range ends before the
// name does.
#include <gtest/gtest.h>

#include <string>

#include "params/QV_PresetOrigin.h"

TEST(PresetOrigin, FindsTheHeaderLineOutsideTheMetaBlock)
{
    const std::string fxpHead = std::string("CcnK\0\0\x01\x0a"
                                            "FPCh",
                                            12) +
                                std::string(48, '\0');
    struct Case
    {
        const char* what;
        std::string text;
        const char* product; // null: none found
    } cases[] = {
        {"plain", "#QV=VellumcrestR9\n#Vers=10401\n#cm=EQ1\n", "VellumcrestR9"},
        {"caller header", "#pgm=Lead\n#QV=Vellumcrest\n", "Vellumcrest"},
        {"meta block first",
         "/*@meta\n\nDescription:\n'made with\n#QV=Vellumcrest\nin mind'\n\n*/\n\n#QV=VellumcrestKT\n",
         "VellumcrestKT"},
        {"binary file header first", fxpHead + "#QV=VellumcrestR9\n", "VellumcrestR9"},
        // An .fxp header ends with the text's size, which may read as a letter.
        {"binary file header ending in a letter", fxpHead.substr(0, 59) + "A#QV=VellumcrestR9\n", "VellumcrestR9"},
        {"host chunk size first", std::string("\x2a\x10\0\0", 4) + "#QV=VellumcrestKT\n", "VellumcrestKT"},
        {"mentioned inside a line", "remember: #QV=RID9 is in every preset\n", nullptr},
        {"a mention, then the line", "// #QV=Vellumcrest\n#QV=VellumcrestR9\n", "VellumcrestR9"},
        {"indented line", "\t #QV=VellumcrestR9\r\n", "VellumcrestR9"},
        {"no header line", "#cm=EQ1\nGain=0.5\n", nullptr},
        {"meta block never closed", "/*@meta\n\nAuthor:\n'me'\n#QV=Vellumcrest\n", nullptr},
        {"name cut by the range", "#QV=Vellum", nullptr},
        {"empty name", "#QV=\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char name[QV_PresetOrigin::k_nameCapacity] = "x";
        EXPECT_EQ(QV_PresetOrigin::findProduct(c.text.data(), c.text.size(), name), c.product != nullptr);
        EXPECT_STREQ(name, c.product ? c.product : "");
    }
}
