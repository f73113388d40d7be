// Writing setup texts: the control's lines, the whole-setup writer with its
// banners and order, the block writer and its refusals, and the round trip of
// a skin that uses every keyword.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "GuiLogCapture.h"
#include "SetupTestControls.h"
#include "render/QV_Colour.h"
#include "render/QV_GuiObject.h"
#include "render/QV_Shape.h"
#include "view/QV_SetupText.h"

using namespace setup_test;
using qv_test::GuiLogCapture;

namespace {

// Runs the writer on a POSIX open_memstream FILE. Closing the stream finalises buffer and size.
// The text is then copied out and the buffer freed with free, as open_memstream requires.
std::string captured(const std::function<void(FILE*)>& write)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    write(f);
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Expected banner: two newlines, then '/' and 56 stars, a line of '*', 55 spaces and '*', '*' with
// five tabs and the title, the same blank line, and 56 stars with '/'. Callers pad each title so
// that it ends with '*'.
std::string banner(const char* title)
{
    const std::string stars(56, '*');
    const std::string blank = "\n*" + std::string(55, ' ') + "*";
    return "\n\n/" + stars + blank + "\n*\t\t\t\t\t" + title + blank + "\n" + stars + "/";
}

// Reads a fixture file from the setup folder under QV_FIXTURES_DIR.
std::string fixture(const char* name) { return readWholeFile(std::string(QV_FIXTURES_DIR) + "/setup/" + name); }

class SetupWriterTest : public SetupFixture
{
protected:
    GuiLogCapture log;
};

} // namespace

// Each banner constant must match its padded title exactly. The block-controls banner has one
// space fewer than the whole-setup controls banner.
TEST_F(SetupWriterTest, Banners)
{
    EXPECT_EQ(captured([](FILE* f) { writeSetupBanner(f, k_bannerColours); }),
              banner("   Colours                           *"));
    EXPECT_EQ(captured([](FILE* f) { writeSetupBanner(f, k_bannerGraphics); }),
              banner(" Graphics                            *"));
    EXPECT_EQ(captured([](FILE* f) { writeSetupBanner(f, k_bannerControls); }),
              banner(" Controls                            *"));
    EXPECT_EQ(captured([](FILE* f) { writeSetupBanner(f, k_bannerBlockControls); }),
              banner(" Controls                           *"));
    EXPECT_EQ(captured([](FILE* f) { writeSetupBanner(f, k_bannerProperties); }),
              banner("Properties                           *"));
    // Each banner is one block comment: a parse of it creates nothing.
    parse(banner(" Controls                            *") + "\nCONTROL type='TestWidget' name='after' parent='root'");
    EXPECT_NE(find("after"), nullptr);
    EXPECT_EQ(skinRoot->getFirstChildControl(), find("after"));
}

TEST_F(SetupWriterTest, ControlLines)
{
    // W gets colours in slots 0, 2 and 5, a graphic in slot 1, a prototype, a listener and one
    // value for each property kind. Src stays at its defaults.
    parse("CONTROL type='TestPane' name='Box' bounds='100 50 300 200' parent='root'\n"
          "CONTROL type='TestWidget' name='Src' bounds='0 0 10 10' parent='root'\n"
          "CONTROL type='TestWidget' name='W' bounds='10.5 20 30 40' parent='Box' layerMask='3'\n"
          "GRAPHIC name='face' type='circ'\n"
          "PROPERTY control='W' name='colours' id='0' value='red'\n"
          "PROPERTY control='W' name='colours' id='2' value='red'\n"
          "PROPERTY control='W' name='colours' id='5' value='red'\n"
          "PROPERTY control='W' name='graphics' id='1' value='face'\n"
          "PROPERTY control='W' name='speed' id='0' value='2.5'\n"
          "PROPERTY control='W' name='fine' id='0' value='0.0015'\n"
          "PROPERTY control='W' name='mode' id='0' value='soft'\n"
          "PROPERTY control='W' name='count' id='0' value='5'\n"
          "PROPERTY control='W' name='label' id='0' value='hi there'\n"
          "PROPERTY control='W' name='hidden' id='0' value='YES'\n"
          "PROPERTY control='W' name='prototype' id='0' value='Src'\n"
          "LISTENER control='W' port='watch' listento='Src' extport='mod'\n");
    TestWidget* w = widget("W");
    ASSERT_NE(w, nullptr);
    // The graphics property counts W as a user of 'face'.
    EXPECT_EQ(viewMan->findGraphic("face")->getUserCount(), 1);
    // Port 0 moved along by an offset of 1 to "Flt": written as its base "Int2".
    QV_PortRecord* port = w->getPort(0);
    port->parameter = fake->getParameterInfo(fake->indexOf("TMod", "Flt"), false);
    port->parameterOffset = 1;
    port->formatter = viewMan->findValueFormatter("percent");

    // Bounds are written relative to the parent with two decimals, and the layer mask in hex.
    // Colours and graphics are written for ids 0 and 1 only, with 'none' for an empty slot. The
    // port's parameter goes out as its base, with the formatter as valuestring.
    EXPECT_EQ(captured([&](FILE* f) { w->writeSetupText(f); }),
              "\n\nCONTROL type='TestWidget' name='W' bounds='10.50 20.00 30.00 40.00' parent='Box' layerMask='3'"
              "\nPROPERTY control='W' name='colours' id='0' value='red'"
              "\nPROPERTY control='W' name='colours' id='1' value='none'"
              "\nPROPERTY control='W' name='graphics' id='0' value='none'"
              "\nPROPERTY control='W' name='graphics' id='1' value='face'"
              "\nPARAMETER control='W' port='value' module='TMod' parameter='Int2' valuestring='percent'");
    // Property lines start with the prototype and the listeners, then follow the property order.
    // Floats get two decimals, 'fine' gets five (0.00150), mode is written by name and hidden as
    // 'YES'.
    EXPECT_EQ(captured([&](FILE* f) { w->writePropertyLines(f); }),
              "\nPROPERTY control='W' name='prototype' id='0' value='Src'"
              "\nLISTENER control='W' port='watch' listento='Src' extport='mod'"
              "\nPROPERTY control='W' name='speed' id='0' value='2.50'"
              "\nPROPERTY control='W' name='fine' id='0' value='0.00150'"
              "\nPROPERTY control='W' name='mode' id='0' value='soft'"
              "\nPROPERTY control='W' name='count' id='0' value='5'"
              "\nPROPERTY control='W' name='label' id='0' value='hi there'"
              "\nPROPERTY control='W' name='hidden' id='0' value='YES'");
    // At their defaults only the text property is written.
    TestWidget* src = widget("Src");
    EXPECT_EQ(captured([&](FILE* f) { src->writePropertyLines(f); }),
              "\nPROPERTY control='Src' name='label' id='0' value=''");

    // A control without a type record writes nothing; an immutable one is
    // left out of the tree with its children.
    auto* bare = new QV_ViewControl(viewMan, QV_Rect{0, 0, 5, 5});
    bare->setName("bare");
    skinRoot->addChildControl(bare, k_allLayers, false);
    EXPECT_EQ(captured([&](FILE* f) { bare->writeSetupText(f); }), "");
    // Box is made immutable. The tree walk started at the root's first child also reaches its
    // siblings, since Src is written, while Box and its child W are skipped.
    find("Box")->setEditorFlags(false, true, false);
    const std::string tree = captured([&](FILE* f) { skinRoot->getFirstChildControl()->writeSetupTextTree(f); });
    EXPECT_EQ(tree.find("name='Box'"), std::string::npos);
    EXPECT_EQ(tree.find("name='W'"), std::string::npos);
    EXPECT_NE(tree.find("name='Src'"), std::string::npos);

    // Names the line format cannot read back are logged.
    w->setName("it's");
    GuiLogCapture::clear();
    captured([&](FILE* f) { w->writeSetupText(f); });
    EXPECT_TRUE(GuiLogCapture::has("control name 'it's' holds a quote"));
}

// saveSetup writes a control's children to a block file beside the setup file. The file name is
// the setup path without ".txt", then the control's name, then ".txt": "MainPane 3.txt".
TEST_F(SetupWriterTest, BlockFiles)
{
    viewMan->currentSetupPath = scripts + "/Main.txt";
    parse("CONTROL type='TestPane' name='Pane 3' bounds='100 100 200 200' parent='root'\n"
          "CONTROL type='TestWidget' name='a' bounds='110 120 20 20' parent='root'\n"
          "CONTROL type='TestPane' name='Holder' bounds='10 10 50 50' parent='Pane 3'\n"
          "CONTROL type='TestWidget' name='b' bounds='5 5 20 20' parent='Holder'\n"
          "CONTROL type='TestWidget' name='c' bounds='30 30 20 20' parent='Pane 3'\n"
          "PROPERTY control='c' name='speed' id='0' value='3'\n"
          "CONTROL type='TestPane' name='Empty' bounds='0 0 10 10' parent='root'\n"
          "CONTROL type='TestPane' name='Other' bounds='300 0 200 200' parent='root'\n");
    // The name must be unchanged after the save, since the file name is built from it.
    QV_ViewControl* pane = find("Pane 3");
    ASSERT_TRUE(viewMan->saveSetup(pane));
    EXPECT_STREQ(pane->getName(), "Pane 3");
    const std::string path = scripts + "/MainPane 3.txt";
    const std::string block = readFile(path);
    // The file starts with the block-controls banner. Direct children get parent '*placeholder*',
    // deeper ones keep their real parent, and all bounds stay relative. Property lines follow the
    // Properties banner.
    EXPECT_EQ(block.rfind(banner(" Controls                           *"), 0), 0u);
    EXPECT_NE(block.find("\n\nCONTROL type='TestPane' name='Holder' bounds='10.00 10.00 50.00 50.00' "
                         "parent='*placeholder*' layerMask='ffffffff'"),
              std::string::npos);
    EXPECT_NE(block.find("parent='Holder'"), std::string::npos);
    EXPECT_NE(block.find("name='c' bounds='30.00 30.00 20.00 20.00' parent='*placeholder*'"), std::string::npos);
    EXPECT_NE(block.find(banner("Properties                           *") + "\nPROPERTY control='b' name='label'"),
              std::string::npos);
    EXPECT_NE(block.find("\nPROPERTY control='c' name='speed' id='0' value='3.00'"), std::string::npos);
    // 'a' is a root child, not a child of the pane, so it stays out of the block.
    EXPECT_EQ(block.find("name='a'"), std::string::npos);

    // The block loads into another pane.
    ASSERT_TRUE(viewMan->loadSetup(path.c_str(), 1, "Other"));
    QV_ViewControl* copy = find("Other")->getFirstChildControl();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->getName(), "Holder");
    EXPECT_FLOAT_EQ(copy->bounds.x, 310);

    // A control without children writes an empty file.
    ASSERT_TRUE(viewMan->saveSetup(find("Empty")));
    EXPECT_EQ(readFile(scripts + "/MainEmpty.txt"), "");

    // Names and paths that cannot make a block file.
    struct Refusal
    {
        const char* setupPath;
        std::string controlName;
        const char* logged;
    };
    // Refused: a control name with '/', '\', a tab or equal to "..", and a setup path with no
    // folder. Also refused is a long path: the 506 characters before ".txt", plus "Pane 3" and
    // ".txt", make 516, more than 511.
    const Refusal refusals[] = {
        {"/s/Main.txt", "a/b", "cannot name a file"},      {"/s/Main.txt", "..", "cannot name a file"},
        {"/s/Main.txt", "x\\y", "cannot name a file"},     {"/s/Main.txt", "tab\tname", "cannot name a file"},
        {"txt", "Pane 3", "no setup file to save beside"}, {nullptr, "Pane 3", "longer than 511 characters"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.controlName);
        GuiLogCapture::clear();
        viewMan->currentSetupPath = r.setupPath ? r.setupPath : "/" + std::string(500, 'd') + "/Main.txt";
        pane->setName(r.controlName.c_str());
        EXPECT_FALSE(viewMan->saveSetup(pane));
        EXPECT_TRUE(GuiLogCapture::has(r.logged)) << GuiLogCapture::text();
    }
    pane->setName("Pane 3");
    // A folder that does not exist makes the save fail with the logged contact message, and the
    // pane's name stays as it was.
    viewMan->currentSetupPath = "/no/such/folder/Main.txt";
    EXPECT_FALSE(viewMan->saveSetup(pane));
    EXPECT_TRUE(GuiLogCapture::has("Contact us - I'll have our support team assigned to you"));
    EXPECT_STREQ(pane->getName(), "Pane 3");
}

namespace {

// A view manager that counts the deletions of its undo history.
class FlushCountingViewMan : public qv_test::TestViewMan
{
public:
    using TestViewMan::TestViewMan;
    void flushUndo() override
    {
        ++flushes;
        QV_ViewMan::flushUndo();
        if (undoHistory) {
            delete undoHistory;
            undoHistory = nullptr;
        }
    }
    int flushes = 0;
};

} // namespace

// Loads a skin with an include and an alternative, saves it, then checks the file's pieces and
// order. A second editor then reads and saves the file, and the bytes must match.
TEST_F(SetupWriterTest, WholeSetupRoundTrip)
{
    // Writes the three fixture files into the scripts folder so that the INCLUDE and ALTERNATIVE
    // lines of Skin.txt resolve there.
    for (const char* name : {"Skin.txt", "Inc.txt", "Alt.txt"}) writeScript(name, fixture(name));
    ASSERT_TRUE(viewMan->loadSetup((scripts + "/Skin.txt").c_str(), 1, nullptr));
    ASSERT_NE(find("Level"), nullptr);
    ASSERT_NE(find("Included"), nullptr);
    ASSERT_NE(find("Alternative"), nullptr);
    // The nested loads leave the last file read as the one a save writes.
    EXPECT_EQ(viewMan->getCurrentSetupPath(), scripts + "/Alt.txt");

    const std::string first = scripts + "/Saved1.txt";
    // The setup path is set by hand so the whole-setup writer saves into Saved1.txt instead of
    // Alt.txt.
    viewMan->currentSetupPath = first;
    ASSERT_TRUE(viewMan->writeSetupFile());
    const std::string saved = readFile(first);

    // What the file holds, in order.
    const char* const inOrder[] = {
        "   Colours                           *",
        "\n\nCOLOUR name='panel' rgba='303840ff'",
        "\n\nCOLOUR name='accent' rgba='e08020ff' location='0.250000'",
        "\n\nCOL_ELEMENT name='ramp mid' parent='ramp' rgba='ff0000ff' location='0.500000'",
        " Graphics                            *",
        "\n\nGRAPHIC name='dial ticks' path='1' type='tick ring'",
        "\nGR_PROPERTY graphic='dial ticks' name='numTicks' id='0' value='11.00'",
        "\nGR_PROPERTY graphic='pointer' name='width' id='0' value='64.00'",
        "\nGR_PROPERTY graphic='badge' name='scalable' id='0' value='no'",
        " Controls                            *",
        "\n\nCONTROL type='TestPane' name='Main' bounds='0.00 0.00 400.00 300.00' parent='root' layerMask='ffffffff'",
        "\n\nCONTROL type='TestWidget' name='Mode' bounds='10.00 10.00 40.00 40.00' parent='Sub' layerMask='ffffffff'",
        "\nPARAMETER control='Mode' port='value' module='TMod' parameter='Int2'",
        "\n\nCONTROL type='Pane' name='Spare'",
        "\n\nCONTROL type='TestWidget' name='Loose'",
        "Properties                           *",
        "\nPROPERTY control='Mode' name='prototype' id='0' value='Level'",
        "\nLISTENER control='Mode' port='watch' listento='Level' extport='value'",
        "\n\nV_PROPERTY name='ObjectInstance' id='0' value='40'",
    };
    // Each search starts where the previous piece was found, so the pieces must appear in this
    // order. Colour locations get six decimals and GR_PROPERTY values two.
    size_t at = 0;
    for (const char* piece : inOrder) {
        const size_t found = saved.find(piece, at);
        EXPECT_NE(found, std::string::npos) << piece << "\n" << saved;
        if (found != std::string::npos) at = found;
    }
    // The file ends with the V_PROPERTY line: its 52 characters are the last ones.
    EXPECT_EQ(saved.substr(saved.size() - 52), "\n\nV_PROPERTY name='ObjectInstance' id='0' value='40'");
    // Built-in colours and what the not editable loads read stay out.
    for (const char* absent :
         {"name='red'", "name='black' rgba", "Included", "included colour", "Alternative", "name='root'", "rootPane"})
        EXPECT_EQ(saved.find(absent), std::string::npos) << absent;

    // A fresh editor reads the saved file and saves it again: the same bytes.
    Editor* second = openEditor(pluginInfo);
    prepareEditor(second->viewMan);
    ASSERT_TRUE(second->viewMan->loadSetup(first.c_str(), 1, nullptr));
    const std::string again = scripts + "/Saved2.txt";
    second->viewMan->currentSetupPath = again;
    ASSERT_TRUE(second->viewMan->writeSetupFile());
    // A setup written, read back and written again gives the same bytes.
    EXPECT_EQ(readFile(again), saved);
}

// With no graphics defined, the Graphics banner is left out, while the editor's own colours still
// produce a Colours section.
TEST_F(SetupWriterTest, WholeSetupWithoutGraphicsAndFailures)
{
    parse("CONTROL type='TestWidget' name='only' bounds='0 0 10 10' parent='root'\n");
    viewMan->currentSetupPath = scripts + "/Plain.txt";
    ASSERT_TRUE(viewMan->writeSetupFile());
    const std::string text = readFile(scripts + "/Plain.txt");
    EXPECT_NE(text.find("Colours"), std::string::npos); // the editor's own colours are there
    EXPECT_EQ(text.find("Graphics"), std::string::npos);
    EXPECT_NE(text.find("name='only'"), std::string::npos);

    // A folder that does not exist makes writeSetupFile return false. It logs the path it tried
    // and the contact message.
    viewMan->currentSetupPath = "/no/such/folder/Skin.txt";
    EXPECT_FALSE(viewMan->writeSetupFile());
    EXPECT_TRUE(GuiLogCapture::has("saving to /no/such/folder/Skin.txt"));
    EXPECT_TRUE(GuiLogCapture::has("Contact us - I'll have our support team assigned to you"));
}

// A separate, heap-allocated view manager is deleted at the end. Saving calls flushUndo only when
// an undo history exists, and leaves the history null.
TEST_F(SetupWriterTest, SavingEmptiesTheUndoHistory)
{
    qv_test::FakeViewInterface face;
    face.pluginInfo = pluginInfo;
    auto* vm = new FlushCountingViewMan(&face);
    vm->setPluginInfo(&pluginInfo);
    vm->registerDefaults();
    prepareEditor(vm);
    vm->currentSetupPath = scripts + "/Undo.txt";
    ASSERT_TRUE(vm->writeSetupFile());
    // With no history, the save makes no flushUndo call.
    EXPECT_EQ(vm->flushes, 0); // no history, nothing to delete
    vm->undoHistory = new QV_UndoObject("step");
    ASSERT_TRUE(vm->writeSetupFile());
    EXPECT_EQ(vm->flushes, 1);
    EXPECT_EQ(vm->undoHistory, nullptr);
    delete vm;
}
