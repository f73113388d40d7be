/*
 * Tests the tuning-file reader. load fills a 128-entry pitch table from text: each note starts at
 * its own number, and each accepted "note N=cents" line in the chosen section replaces it with
 * cents / 100. getNotePitch reads the table back with an upper limit, and separate checks cover
 * the extension test, parse's argument assertions and findSection. Failed assertions come out as
 * thrown C strings, which thrownText catches. Log lines reach tuneLog only while one test points
 * the debug-output sink at it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/QV_TuneFile.h"
#include "platform/os/QV_Os.h"

namespace {

// A function-local static, so the sink lambda, which captures nothing, can still reach the text it
// appends to.
std::string& tuneLog()
{
    static std::string text;
    return text;
}

// Runs f and returns the text of a thrown C string, or "" when nothing is thrown. A find for the
// expected text on "" then fails the check.
template <class F>
std::string thrownText(F&& f)
{
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "";
}

} // namespace

TEST(TuneFile, TextsToPitches)
{
    struct Case
    {
        const char* name;
        const char* text;
        int note;
        float pitch;
    };
    // Worked example: "note 61=6050" gives 6050 / 100 = 60.5. A note that no line sets keeps its
    // own number, so "other note kept" reads 61 for note 61. Lines before any section header,
    // after a comment mark, or after the next "[" header leave the value untouched.
    const Case cases[] = {
        {"no section", "note 60=7000\n", 60, 60.0f},
        {"plain", "[Tuning]\nnote 61=6050\n", 61, 60.5f},
        {"exact wins", "[Exact Tuning]\r\nnote 60=6010\r\n[Tuning]\r\nnote 60=6000\r\n", 60, 60.1f},
        {"blanks around =", "[Tuning]\n  \tnote 60 = 6000\n", 60, 60.0f},
        {"other note kept", "[Tuning]\nnote 60=7000\n", 61, 61.0f},
        {"negative cents", "[Tuning]\nnote 0=-100\n", 0, -1.0f},
        {"comma separator", "[Tuning]\nnote 5=512,5\n", 5, 5.125f},
        {"comment", "[Tuning]\n ; note 60=7000\n", 60, 60.0f},
        {"section ends at [", "[Tuning]\nnote 1=100\n[Other]\nnote 60=7000\n", 60, 60.0f},
        {"empty value", "[Tuning]\nnote 60=\n", 60, 60.0f},
        {"value not a number", "[Tuning]\nnote 59=6000\nnote 60=abc\n", 60, 60.0f},
        {"no '='", "[Tuning]\nnote 60 7000\n", 60, 60.0f},
        {"note out of range", "[Tuning]\nnote 128=100\nnote -1=100\n", 127, 127.0f},
        {"last note", "[Tuning]\nnote 127=12000\n", 127, 120.0f},
    };
    for (const Case& c : cases) {
        // A fresh uninitialised array each time: every expectation relies on load writing all 128
        // entries.
        float pitches[128];
        // The extension is given without a dot here and with one below; both are accepted.
        QV_TuneFile::load(pitches, "tun", c.text);
        EXPECT_FLOAT_EQ(pitches[c.note], c.pitch) << c.name;
    }

    // A rejected line leaves the value that an earlier line stored.
    float pitches[128];
    QV_TuneFile::load(pitches, ".tun", "[Tuning]\nnote 60=6100\n[Exact Tuning]\nnote 60=abc\n");
    EXPECT_FLOAT_EQ(pitches[60], 61.0f);
}

TEST(TuneFile, PitchLimitAndNoteRange)
{
    float pitches[128];
    // 20000 cents is stored in full as 200 semitones. 150 is only the ceiling that getNotePitch
    // applies when reading.
    QV_TuneFile::load(pitches, "tun", "[Tuning]\nnote 100=20000\nnote 1=-5000\n");
    EXPECT_FLOAT_EQ(pitches[100], 200.0f);
    EXPECT_FLOAT_EQ(QV_TuneFile::getNotePitch(pitches, 100), 150.0f);
    EXPECT_FLOAT_EQ(QV_TuneFile::getNotePitch(pitches, 1), -50.0f) << "no lower limit";
    // Each assertion message carries the source file, its line and the failed condition. Here note
    // 128 trips the range check, and -1 below trips the same one.
    EXPECT_NE(thrownText([&] {
                  QV_TuneFile::getNotePitch(pitches, 128);
              }).find("QV_TuneFile.cpp line 106: \"note >= 0 && note < 128\""),
              std::string::npos);
    EXPECT_NE(thrownText([&] { QV_TuneFile::getNotePitch(pitches, -1); }).find("line 106"), std::string::npos);
}

// Pitches that are not finite or lie beyond 1000 semitones either way are
// refused with a log line; the entry keeps its value.
TEST(TuneFile, NonFiniteAndFarPitchesAreRefused)
{
    // The fixture file is read as binary bytes so its contents reach load unchanged.
    std::ifstream in(std::string(QV_FIXTURES_DIR) + "/readers/tune-minus-inf.tun", std::ios::binary);
    std::stringstream reproducer;
    reproducer << in.rdbuf();
    QV_Os::setDebugOutputSink([](const char* text) { tuneLog() += text; });
    // Cleared after the sink is set, so the log holds only this test's lines.
    tuneLog().clear();
    float pitches[128];
    QV_TuneFile::load(pitches, "tun", reproducer.str().c_str());
    EXPECT_FLOAT_EQ(pitches[5], 5.0f);
    EXPECT_NE(tuneLog().find("of note 5 not within +-1000 semitones, line skipped"), std::string::npos) << tuneLog();

    // 400 nines is far past float's range, so its value is not finite and the line is refused like
    // the others.
    const std::string huge(400, '9');
    QV_TuneFile::load(
        pitches, "tun",
        ("[Tuning]\nnote 1=-100001\nnote 2=100001\nnote 3=" + huge + "\nnote 4=-100000\nnote 6=100000\n").c_str());
    // The sink is reset before the checks, so no later test writes into tuneLog.
    QV_Os::setDebugOutputSink(nullptr);
    // Entries 1 to 3 keep their own numbers: -100001 and 100001 cents lie just past ±1000
    // semitones, and the 400-digit value is not finite.
    EXPECT_FLOAT_EQ(pitches[1], 1.0f);
    EXPECT_FLOAT_EQ(pitches[2], 2.0f);
    EXPECT_FLOAT_EQ(pitches[3], 3.0f);
    EXPECT_FLOAT_EQ(pitches[4], -1000.0f) << "the range's ends are kept";
    EXPECT_FLOAT_EQ(pitches[6], 1000.0f);
}

TEST(TuneFile, ExtensionsAndArguments)
{
    struct Case
    {
        const char* extension;
        bool supported;
    };
    // Matching ignores case and allows one leading dot, but "..tun", "." and "" are refused.
    const Case cases[] = {{".TUN", true}, {"tun", true}, {"Tun", true},    {"scl", false},
                          {"", false},    {".", false},  {"..tun", false}, {"tuning", false}};
    for (const Case& c : cases) EXPECT_EQ(QV_TuneFile::isExtensionSupported(c.extension), c.supported) << c.extension;

    // An extension this long fails an assertion inside isExtensionSupported rather than returning
    // false.
    EXPECT_NE(thrownText([] { QV_TuneFile::isExtensionSupported("0123456789abcdef"); }).find("line 7"),
              std::string::npos);

    float pitches[128];
    EXPECT_NE(thrownText([&] {
                  QV_TuneFile::parse(pitches, "scl", "[Tuning]");
              }).find("line 89: \"isExtensionSupported(extension)\""),
              std::string::npos);
    // content is checked before the extension, so with both null the content assertion is the one
    // reported.
    EXPECT_NE(thrownText([&] { QV_TuneFile::parse(pitches, nullptr, nullptr); }).find("line 87: \"content != NULL\""),
              std::string::npos);
    EXPECT_NE(thrownText([&] { QV_TuneFile::parse(pitches, nullptr, ""); }).find("line 88"), std::string::npos);

    const char* text = "x[Tuning]\n";
    // With false the result points at the header's "["; with true it points just past it. For
    // "[Tuning]" that is 1 + 8 = 9. A missing header gives nullptr.
    EXPECT_EQ(QV_TuneFile::findSection(text, "[Tuning]", false), text + 1);
    EXPECT_EQ(QV_TuneFile::findSection(text, "[Tuning]", true), text + 9);
    EXPECT_EQ(QV_TuneFile::findSection(text, "[Exact Tuning]", true), nullptr);
}
