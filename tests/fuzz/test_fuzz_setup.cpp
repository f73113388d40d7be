// Fuzzing the setup-text reader: mutated, cut and spliced versions of the
// fixture skins (with long words, lines of 40 words, huge numbers, open
// comments and includes of themselves and of each other) are loaded into a
// fresh editor each, which then draws its graphics and its tree and saves
// the skin. Nothing may crash or read out of bounds (sanitizer build), and
// no input may take long.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_SetupText.h"
#include "view/SetupTestControls.h"

namespace {

class FuzzSetup : public setup_test::SetupFixture
{
protected:
    fuzz::QuietRoot quiet;
};

// Reads a fixture skin from the setup folder under QV_FIXTURES_DIR, so the seeds begin from real
// skins rather than made-up text.
std::string fixtureText(const char* name)
{
    return setup_test::readWholeFile(std::string(QV_FIXTURES_DIR) + "/setup/" + name);
}

std::string repeated(const std::string& word, int times, const char* separator)
{
    std::string out;
    // The separator goes only between words: repeated("a", 3, " ") gives "a a a", and times 0
    // gives an empty string.
    for (int i = 0; i < times; ++i) out += (i ? separator : "") + word;
    return out;
}

} // namespace

// Each of the 400 (or fuzz::iterations) inputs gets its own editor, so no state from one input
// reaches the next.
TEST_F(FuzzSetup, SkinTexts)
{
    // The fixtures are also written into the scripts folder, so the seeds' includes of Skin.txt,
    // and of each other, find real files.
    for (const char* name : {"Skin.txt", "Inc.txt", "Alt.txt"}) writeScript(name, fixtureText(name));
    // A single word of 3000 characters, used as a name, a value and a dictionary entry.
    const std::string longWord(3000, 'W');
    // 60 integer digits and 400 decimals make a number near 1e60, beyond the float range of about
    // 3.4e38 but within a double's.
    const std::string huge = std::string(60, '9') + "." + std::string(400, '9');
    // The seeds are two fixture texts, an include loop, a text of extremes ending in an open
    // comment, and a placeholder text with the lowest int32 instance. The five skins from the
    // skins folder are added below.
    std::vector<std::string> seeds = {
        fixtureText("Skin.txt"),
        fixtureText("Inc.txt") + fixtureText("Alt.txt"),
        // Includes of this very file, of each other, and out of the folder.
        "INCLUDE filename='Fuzz.txt'\nINCLUDE filename='Skin.txt'\nINCLUDE filename='../Fuzz.txt'\n"
        "ALTERNATIVE filename='Fuzz.txt' name='Self'\nTHEME name='Self'\nTHEME name='Light'\n",
        // Long words, 40 words a line, huge numbers, unclosed quotes and comments.
        "CONTROL type='TestWidget' name='" + longWord + "' bounds='" + huge + " -" + huge + " 1e9 " + huge +
            "' parent='root'\nCONTROL " + repeated("name='x'", 40, " ") +
            "\nPROPERTY control='x' name='label' "
            "id='" +
            huge + "' value='" + longWord + "'\nCOLOUR name='big' rgba='" + repeated("ffffffff", 20, " ") +
            "' location='" + repeated(huge, 20, " ") +
            "'\nGRAPHIC name='g' type='tick ring'\nGR_PROPERTY "
            "graphic='g' name='numTicks' id='0' value='" +
            huge + "'\nGR_PROPERTY graphic='g' name='colour' id='" + huge +
            "' value='big'\nGRAPHIC name='s' type='star shape'\nGR_PROPERTY graphic='s' name='numEdges' "
            "id='0' value='100000'\nCONTROL type='TestPane' name='p' parent='root' /* open comment\n",
        "CONTROL type='TestPane' name='*placeholder*' parent='*placeholder*'\n"
        "CONTROL type='TestWidget' name='in' parent='*placeholder*' layerMask='" +
            huge +
            "'\n"
            "V_PROPERTY name='ObjectInstance' id='0' value='-2147483648'\n.dot " +
            repeated("w", 50, " ") + "\n",
    };
    // The skins fuzzing found to crash, hang or take gigabytes, with the
    // editor's own control types.
    for (const char* name : {"label-huge-width.txt", "offscreen-huge-pane-filter.txt", "compositeview-80000000x1.txt",
                             "graphiccontrol-far-right.txt", "fuzz-compositeview-5GB.txt"})
        seeds.push_back(setup_test::readWholeFile(std::string(QV_FIXTURES_DIR) + "/skins/" + name));
    // The dictionary holds the setup keywords, the control and graphic types, quotes, comment
    // marks, line endings, whitespace and the extreme values for the mutator to work with.
    fuzz::Mutator mutator(fuzz::baseSeed() * 47u, {"CONTROL ",
                                                   "PROPERTY ",
                                                   "PARAMETER ",
                                                   "LISTENER ",
                                                   "COLOUR ",
                                                   "COL_ELEMENT ",
                                                   "GRAPHIC ",
                                                   "GR_PROPERTY ",
                                                   "V_PROPERTY ",
                                                   "DEFAULT ",
                                                   "INCLUDE filename='Fuzz.txt'",
                                                   "INCLUDE filename='Skin.txt'",
                                                   "ALTERNATIVE ",
                                                   "THEME name='Light'",
                                                   "type='TestPane'",
                                                   "type='TestWidget'",
                                                   "type='Pane'",
                                                   "type='CompositeView'",
                                                   "type='BumpFilter'",
                                                   "type='GraphicControl'",
                                                   "name='useOffscreen' id='0' value='YES'",
                                                   "2147483648",
                                                   "type='circ'",
                                                   "type='star shape'",
                                                   "type='tick ring'",
                                                   "type='captioned rect'",
                                                   "parent='root'",
                                                   "parent='*placeholder*'",
                                                   "name=",
                                                   "control=",
                                                   "graphic=",
                                                   "bounds=",
                                                   "value=",
                                                   "id=",
                                                   "'",
                                                   "=",
                                                   "//",
                                                   "/*",
                                                   "*/",
                                                   "\n",
                                                   "\r",
                                                   "\t",
                                                   " ",
                                                   huge,
                                                   longWord,
                                                   repeated("a", 40, " "),
                                                   "-1",
                                                   "4294967295"});
    fuzz::Session session("setup", 2.0, 200e-6);
    // Both paths lie in the scripts folder, beside the copied fixtures, so includes in the fuzzed
    // text resolve against them.
    const std::string fuzzPath = scripts + "/Fuzz.txt";
    const std::string savedPath = scripts + "/FuzzSaved.txt";
    // The count is read once before the loop starts.
    for (int k = 0, n = fuzz::iterations(400); k < n; ++k) {
        // The input is made outside the lambda, so the session gets the same text that the lambda
        // writes and loads.
        const std::string input = mutator.next(seeds);
        // The lambda fills why with a reason and returns false when the input breaks a rule; it
        // returns true when the input passes.
        session.run(input, [&](std::string& why) {
            // Fresh files each time: rewriting a truncated file waits for the disk.
            std::remove(fuzzPath.c_str());
            std::remove(savedPath.c_str());
            // Fuzz.txt is written even when the text is loaded directly, so its includes of
            // Fuzz.txt still find a file.
            writeScript("Fuzz.txt", input);
            Editor* editor = openEditor(pluginInfo);
            QV_ViewMan* vm = editor->viewMan;
            prepareEditor(vm);
            // The load path rotates with k: k = 3, 7, 11 load the text itself under "root"; other
            // k load the file, with the second argument alternating 0 (k = 0, 2) and 1 (k = 1, 5).
            if (k % 4 == 3)
                vm->loadSetupIntoParent(input.c_str(), 1, "root");
            else
                vm->loadSetup(fuzzPath.c_str(), k % 2, nullptr);
            // The include depth must be back at zero after every load, including loads that stop
            // inside an include.
            if (getSetupIncludeDepth() != 0) why = "the include chain was left open";

            // Everything that was read still draws.
            QV_AGG_Context context(64, 64);
            // Only nodes in the graphics list that really are QV_Graphic are drawn, each into the
            // full 64 by 64 context.
            for (QV_Tree* node = vm->graphicsHead; node; node = node->nextSibling)
                if (auto* graphic = dynamic_cast<QV_Graphic*>(node))
                    graphic->drawFrame(&context, QV_Rect{0, 0, 64, 64}, 0.5f, 0, 1, nullptr, nullptr);
            // An input may define no root pane, so drawAll runs only when one exists.
            if (QV_ViewControl* rootPane = vm->getRootPane()) rootPane->drawAll(&context, false);
            vm->redrawAll();

            // And saves.
            vm->currentSetupPath = savedPath;
            // The save goes to FuzzSaved.txt, the path set just above, which is removed before
            // each input.
            vm->writeSetupFile();
            // The editor is closed before the result is returned, whatever the input did.
            closeEditor(editor);
            return why.empty();
        });
    }
    // Fails the test if the session ran no input at all, so an empty run cannot pass.
    EXPECT_GT(session.inputsRun(), 0);
}
