// The view manager: construction and teardown with the process-wide instance
// records, the control tree's root, graphics and colours, pages, feedback,
// path slots, known skins, MIDI learn, messages and inter-instance texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RecordingGraphic.h"
#include "ViewManFixture.h"
#include "controls/QV_View_DefaultControls.h"
#include "render/QV_Colour.h"
#include "support/HeldFile.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "view/QV_View_BaseModalMessageBox.h"

using namespace qv_test;

namespace {

class ViewManTest : public ViewManFixture
{
protected:
    // Every preference file of the edition under the folder root.
    int countPreferenceFiles(const char* edition)
    {
        // The wanted name is the edition placed between a fixed prefix and suffix, so one
        // edition's files never match another's.
        const std::string wanted = std::string("com.tessik.") + edition + ".Preferences.txt";
        int n = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folderRoot.path()))
            if (entry.path().filename() == wanted) ++n;
        return n;
    }
    // The edition's preference file, once it exists.
    std::string preferenceFile(const char* edition)
    {
        const std::string wanted = std::string("com.tessik.") + edition + ".Preferences.txt";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folderRoot.path()))
            if (entry.path().filename() == wanted) return entry.path().string();
        // Returns an empty string when no file has been written yet, so callers assert the count
        // before using the path.
        return {};
    }
};

// A control that keeps the page messages (63) and feedback messages (50) it gets.
class PageListener : public QV_ViewControl
{
public:
    explicit PageListener(QV_ViewMan* viewMan) : QV_ViewControl(viewMan, {0, 0, 10, 10}) {}
    void receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data) override
    {
        // Records value and page text as one string, for example "1:#page1"; data is read as a C
        // string, so page messages must carry one.
        if (message == k_msgSelectPage) pages.push_back(std::to_string(value) + ":" + static_cast<char*>(data));
        // The raw pointer is kept so a test can compare it with the view manager's stored feedback
        // record.
        if (message == k_msgFeedback) feedback.push_back({value, data});
        // Forwarding keeps the base class's own handling of every message.
        QV_ViewControl::receiveMessage(sender, message, value, data);
    }
    std::vector<std::string> pages;
    std::vector<std::pair<int32_t, void*>> feedback;
};

} // namespace

TEST_F(ViewManTest, ConstructionCountsEditorOpensAndFindsPCoreParameters)
{
    // The fixture's editor raised "UI_op" from 0 to 1.
    const int32_t uiOp = fake->indexOf("PCore", "UI_op");
    // Asserted first because a missing parameter gives a negative index, which must not reach
    // floatValue.
    ASSERT_GE(uiOp, 0);
    // The fixture's editor is the first on this interface, so it saw a count of 0.
    EXPECT_EQ(viewMan->getPreviousEditorOpenCount(), 0);
    EXPECT_EQ(fake->floatValue(uiOp), 1.0f);
    // updCplxIndex is looked up once, at construction.
    EXPECT_EQ(viewMan->updCplxIndex, fake->indexOf("PCore", "updCplx"));
    EXPECT_EQ(fake->getViewMan(), viewMan);
    EXPECT_STREQ(viewMan->getName(), "ViewMan");

    // The next editor on this interface reads the count truncated and raises it.
    fake->setFloatSilently(uiOp, 4.9f);
    {
        // Scoped so the second view manager is destroyed here: it reads 4.9 as 4 and writes back
        // 5.
        TestViewMan next(fake);
        EXPECT_EQ(next.getPreviousEditorOpenCount(), 4);
        EXPECT_EQ(fake->floatValue(uiOp), 5.0f);
    }
    // The temporary view manager attached itself to the fake interface, so the fixture's one is
    // attached again for the later checks and teardown.
    fake->attachViewMan(viewMan);

    // Without PCore nothing is looked up or set.
    Editor* bare = openEditor(pluginInfo, false);
    // Without PCore the index keeps 0 rather than a negative "not found" value.
    EXPECT_EQ(bare->viewMan->updCplxIndex, 0);
    EXPECT_TRUE(bare->fake->setCalls.empty());
}

TEST_F(ViewManTest, FirstControlWithoutParentIsTheRootPane)
{
    QV_ViewControl* rootPane = root();
    // Controls made without a parent and registered at top level are chained as siblings after the
    // root pane.
    QV_ViewControl* second = viewMan->createControl("Pane", nullptr);
    viewMan->registerControl(second, false);
    QV_ViewControl* third = viewMan->createControl("Knob", nullptr);
    viewMan->registerControl(third, false);
    EXPECT_EQ(root(), rootPane);
    EXPECT_EQ(rootPane->nextSibling, second);
    EXPECT_EQ(second->nextSibling, third);
    // Registering the root again does not make it its own sibling.
    viewMan->registerControl(rootPane, false);
    EXPECT_EQ(rootPane->nextSibling, second);
}

TEST_F(ViewManTest, InstanceNumbersCountFromZeroPerEditor)
{
    // A view manager without an interface still numbers from 0.
    TestViewMan fresh(nullptr);
    EXPECT_EQ(fresh.nextInstanceNumber(), 0);
    EXPECT_EQ(fresh.nextInstanceNumber(), 1);
    // Every GUI object made for an editor takes the next number, colours included.
    const int32_t next = viewMan->nextInstanceNumber() + 1;
    QV_ViewControl* control = viewMan->createControl("Label", nullptr);
    EXPECT_EQ(control->getInstanceNumber(), next);
    // The colour takes the view manager in its constructor and so draws from the same counter.
    auto* colour = new QV_Colour(viewMan, "extra", 0xffffffffu);
    EXPECT_EQ(colour->getInstanceNumber(), next + 1);
    delete colour;
    delete control;
}

TEST_F(ViewManTest, TwoEditorsOfOneEditionShareTheRecordAndWriteAtTheLastClose)
{
    Editor* second = openEditor(pluginInfo);
    // Both editors of one edition get the same record, which counts its owners (here 2) and holds
    // the one shared preferences view.
    EXPECT_EQ(viewMan->setUpInstanceRecord(), second->viewMan->setUpInstanceRecord());
    EXPECT_EQ(viewMan->setUpInstanceRecord()->count, 2);
    EXPECT_EQ(viewMan->getInstanceCount(), 2);
    EXPECT_EQ(viewMan->getPreferencesView(), second->viewMan->getPreferencesView());

    // A value set while another process held the file stays to be stored.
    viewMan->setPreference("AllViews", "Smooth Text", "Off", 0, 1, true);
    ASSERT_EQ(countPreferenceFiles("VellumcrestTest"), 1);
    const std::string file = preferenceFile("VellumcrestTest");
    {
        // While another handle holds the file exclusively, this write cannot reach it, so "On"
        // must stay pending in memory.
        HeldFile other(file, HeldFile::k_exclusive, 60000);
        ASSERT_TRUE(other.held());
        viewMan->setPreference("AllViews", "Smooth Text", "On", 0, 1, true);
    }

    LogCapture log;
    // Closing one of two editors only lowers the count; the pending "On" is still not in the file.
    closeEditor(second);
    EXPECT_TRUE(LogCapture::has("Records Still existing: 1"));
    EXPECT_EQ(readTextFile(file).find("Smooth Text:On"), std::string::npos);
    EXPECT_EQ(QV_ViewMan::getLiveCount(), 1);

    // The last close writes the pending value, destroys the record, empties the process-wide
    // record list and brings the live count to zero.
    closeEditor(editor);
    EXPECT_NE(readTextFile(file).find("Smooth Text:On"), std::string::npos) << readTextFile(file);
    EXPECT_TRUE(LogCapture::has("~QV_ViewInstanceRecord for VellumcrestTest"));
    EXPECT_EQ(QV_ViewMan::getInstanceRecords(), nullptr);
    EXPECT_EQ(QV_ViewMan::getLiveCount(), 0);

    // The next editor makes a fresh record.
    Editor* next = openEditor(pluginInfo);
    // With the old record gone, the new one counts from 1.
    EXPECT_EQ(next->viewMan->setUpInstanceRecord()->count, 1);
}

TEST_F(ViewManTest, AnEditorThatNeverStartedWritesNoPreferences)
{
    // Given plugin info but never started, this view manager must write nothing when deleted.
    auto* unstarted = new TestViewMan(fake);
    unstarted->setPluginInfo(&pluginInfo);
    delete unstarted;
    // The fixture's record still counts only its own editor.
    EXPECT_EQ(viewMan->setUpInstanceRecord()->count, 1);
    EXPECT_EQ(countPreferenceFiles("VellumcrestTest"), 0);
    // The unstarted view manager attached itself to the fake interface, so the fixture's one is
    // attached again.
    fake->attachViewMan(viewMan);
}

TEST_F(ViewManTest, DefaultAuthorIsProcessWide)
{
    // The author is shared across the process, so an editor of another edition reads it as well.
    viewMan->setAuthor("Ada");
    Editor* second = openEditor(makeTestPluginInfo("VellumcrestOther"));
    EXPECT_STREQ(second->viewMan->getDefaultAuthor(), "Ada");
    const std::string tooLong(200, 'a');
    second->viewMan->setAuthor(tooLong.c_str());
    // A 200-character author is cut to its first 127 characters.
    EXPECT_EQ(std::string(viewMan->getDefaultAuthor()), std::string(127, 'a'));
    // Reset because the value outlives this test in the process.
    viewMan->setAuthor("");
}

TEST_F(ViewManTest, FindsColoursAndGraphicsByName)
{
    // A null name returns the head of the colour list.
    EXPECT_EQ(viewMan->findColour(nullptr), viewMan->coloursHead);
    QV_Colour* black = viewMan->findColour("black");
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black->getPacked(), 0x000000ffu);
    // Names match case-sensitively, so "Black" finds nothing.
    EXPECT_EQ(viewMan->findColour("Black"), nullptr);

    std::vector<RecordingGraphic::Call> calls;
    EXPECT_EQ(viewMan->findGraphic("face"), nullptr);
    // The third argument is the theme index the graphic belongs to: 0 for the plain one, 2 for the
    // themed one.
    auto* plain = new RecordingGraphic(&calls, "face", 0);
    auto* themed = new RecordingGraphic(&calls, "face", 2);
    auto* other = new RecordingGraphic(&calls, "knob", 0);
    viewMan->addGraphic(plain);
    viewMan->addGraphic(themed);
    viewMan->addGraphic(other);
    // addGraphic appends, so the last one added is the tail.
    EXPECT_EQ(viewMan->graphicsTail, other);
    EXPECT_EQ(viewMan->findGraphic("face"), plain);
    viewMan->currentThemeIndex = 2;
    // Theme 2 prefers a graphic of that theme; "knob" has none there and falls back to theme 0.
    EXPECT_EQ(viewMan->findGraphic("face"), themed);
    EXPECT_EQ(viewMan->findGraphic("knob"), other) << "falls back to the built-in skin";
    // Searching one theme explicitly does no fallback.
    EXPECT_EQ(viewMan->findGraphicInPath("knob", 2), nullptr);
    // Reset so later lookups use theme 0 again.
    viewMan->currentThemeIndex = 0;
}

TEST_F(ViewManTest, SelectPageWithdrawsTheOldPageOnlyWhenItChanges)
{
    auto* listener = new PageListener(viewMan);
    // Adopted into the control tree so the page broadcasts reach it.
    adopt(listener);
    viewMan->selectPage("#page1");
    viewMan->selectPage("#page1");
    viewMan->selectPage("#page2");
    // Each select sends 1 with the new name; only a change first sends 0 with the old name, so
    // reselecting "#page1" sends no withdrawal.
    EXPECT_EQ(listener->pages, (std::vector<std::string>{"1:#page1", "1:#page1", "0:#page1", "1:#page2"}));
    EXPECT_STREQ(viewMan->getPageName(), "#page2");
}

TEST_F(ViewManTest, FeedbackGoesToTheFirstControlOfTheDisplayChain)
{
    // With no display chain the value is only stored under id 1; ids never published and negative
    // ids give null.
    viewMan->publishFeedback(1, 7); // no chain: only stored
    EXPECT_EQ(viewMan->getFeedbackRecord(1)->value, 7);
    EXPECT_EQ(viewMan->getFeedbackRecord(2), nullptr);
    EXPECT_EQ(viewMan->getFeedbackRecord(-1), nullptr);

    auto* display = new PageListener(viewMan);
    adopt(display);
    viewMan->displayChain = display;
    viewMan->publishFeedback(0, 3);
    ASSERT_EQ(display->feedback.size(), 1u);
    EXPECT_EQ(display->feedback[0].first, 0);
    // Delivery carries the id as value and the stored record as data.
    EXPECT_EQ(display->feedback[0].second, viewMan->getFeedbackRecord(0));
    viewMan->publishFeedback(5, 1);
    // Publishing id 5 does not reach the display; the count stays at one.
    EXPECT_EQ(display->feedback.size(), 1u);
    // Cleared so the view manager no longer points at the display once it is freed.
    viewMan->displayChain = nullptr;
}

TEST_F(ViewManTest, PathSlotsAndFolderFiles)
{
    LogCapture log;
    // An unset slot gives null, and opening it only logs "path is NULL".
    EXPECT_EQ(viewMan->getFolder(3), nullptr);
    EXPECT_EQ(viewMan->openFolderFile(3, false), nullptr);
    EXPECT_TRUE(LogCapture::has("path is NULL"));

    const std::string file = folderRoot.file("EditorSetup.txt");
    viewMan->setFolder(k_pathEditorSetup, file.c_str());
    EXPECT_EQ(std::string(viewMan->getFolder(k_pathEditorSetup)), file);
    // Opening for reading fails while the file does not exist; opening for writing creates it, and
    // after that reading succeeds.
    EXPECT_EQ(viewMan->openFolderFile(k_pathEditorSetup, false), nullptr) << "missing file";
    FILE* written = viewMan->openFolderFile(k_pathEditorSetup, true);
    ASSERT_NE(written, nullptr);
    std::fputs("CONTROL type='Pane'\n", written);
    std::fclose(written);
    FILE* read = viewMan->openFolderFile(k_pathEditorSetup, false);
    ASSERT_NE(read, nullptr);
    std::fclose(read);
    EXPECT_TRUE(LogCapture::has("path is " + file));

    // Slots outside 0..9 hold nothing.
    viewMan->setFolder(10, "x");
    viewMan->setFolder(-1, "x");
    EXPECT_EQ(viewMan->getFolder(10), nullptr);
    viewMan->setFolder(k_pathEditorSetup, nullptr);
    EXPECT_EQ(viewMan->getFolder(k_pathEditorSetup), nullptr);
}

TEST_F(ViewManTest, FileNamePartFollowsTheLastSeparator)
{
    struct Case
    {
        const char* path;
        const char* part;
    } cases[] = {
        {"a/b/c.txt", "c.txt"},
        {"a\\b\\c.txt", "c.txt"},
        {"a/b\\c.txt", "c.txt"},
        {"c.txt", "c.txt"},
        {"a/b/", ""},
        {"", ""},
    };
    // Both slash kinds count as separators; a trailing separator or an empty path gives an empty
    // part.
    for (const Case& c : cases) EXPECT_STREQ(viewMan->getFileNamePart(c.path), c.part) << c.path;
}

TEST_F(ViewManTest, KnownSkinsAreListedOnceAndTheLastMatchWins)
{
    EXPECT_EQ(viewMan->addSkin("/s/Scripts/EditorSetup.txt", "Built-in", 0, 1), 1);
    viewMan->addSkin("/s/Themes/Dark/EditorSetup.txt", "Dark", 1, 0);
    viewMan->addSkin("/other/EditorSetup.txt", "Copy", 0, 0);
    // A path already listed is not added again and keeps its first name, so only three skins exist
    // and index 3 is null.
    viewMan->addSkin("/s/Scripts/EditorSetup.txt", "Again", 0, 0);
    EXPECT_STREQ(viewMan->getSkin(0)->name, "Built-in");
    EXPECT_STREQ(viewMan->getSkin(2)->name, "Copy");
    EXPECT_EQ(viewMan->getSkin(3), nullptr);
    EXPECT_EQ(viewMan->getSkin(-1), nullptr);

    // Built-in skins match by file name, themes by the whole path.
    viewMan->currentSetupPath = "/s/Scripts/EditorSetup.txt";
    // findSkin returns the last match: "Copy" shares the file name EditorSetup.txt, so it wins
    // over the earlier entries for both paths.
    EXPECT_STREQ(viewMan->findSkin()->name, "Copy");
    viewMan->currentSetupPath = "/s/Themes/Dark/EditorSetup.txt";
    EXPECT_STREQ(viewMan->findSkin()->name, "Copy") << "the built-in skins match the file name as well";
    viewMan->currentSetupPath = "/x/Themes/Dark/Other.txt";
    // A different file name matches no skin.
    EXPECT_EQ(viewMan->findSkin(), nullptr);
}

TEST_F(ViewManTest, MidiLearnCommandsSetMidiC)
{
    const int32_t midiC = fake->indexOf("PCore", "MidiC");
    // Returns the two integers of the latest write to MidiC, or -99 twice when there has been
    // none.
    auto lastCommand = [&] {
        auto calls = fake->setCallsOf(midiC);
        return calls.empty() ? std::pair<int32_t, int32_t>{-99, -99}
                             : std::pair<int32_t, int32_t>{calls.back().asInt(0), calls.back().asInt(1)};
    };

    viewMan->midiLearn(7);
    // Learning sends the parameter with 1 and makes it the selection.
    EXPECT_EQ(lastCommand(), (std::pair<int32_t, int32_t>{7, 1}));
    EXPECT_TRUE(viewMan->isInMidiLearnSelection(7));

    for (int32_t p = 10; p < 17; ++p) viewMan->addMidiLearn(p);
    EXPECT_EQ(viewMan->getMidiLearnSelectionCount(), 8);
    viewMan->addMidiLearn(99);
    // The selection holds at most 8 parameters; a ninth is sent with 3 but not kept.
    EXPECT_EQ(lastCommand(), (std::pair<int32_t, int32_t>{99, 3})) << "a ninth is still sent";
    EXPECT_FALSE(viewMan->isInMidiLearnSelection(99)) << "but not kept";
    EXPECT_TRUE(viewMan->isInMidiLearnSelection(16));

    viewMan->midiUnlearn(7);
    EXPECT_EQ(lastCommand(), (std::pair<int32_t, int32_t>{7, 0}));
    // Unlearning sends 0 and empties the whole selection.
    EXPECT_EQ(viewMan->getMidiLearnSelectionCount(), 0);
    viewMan->setMidiLearnSelection(3);
    viewMan->cancelMidiLearn();
    // Cancel sends -1 with 1 and clears the selection.
    EXPECT_EQ(lastCommand(), (std::pair<int32_t, int32_t>{-1, 1}));
    EXPECT_FALSE(viewMan->isInMidiLearnSelection(3));
    viewMan->clearAllMidiAssigns();
    EXPECT_EQ(lastCommand(), (std::pair<int32_t, int32_t>{0, 4}));

    // Without MidiC the commands do nothing at all.
    Editor* bare = openEditor(pluginInfo, false);
    bare->viewMan->setMidiLearnSelection(5);
    bare->viewMan->midiUnlearn(5);
    bare->viewMan->addMidiLearn(6);
    // Without MidiC the local selection can still be set, but unlearn does not clear it, add does
    // not extend it, and nothing is written.
    EXPECT_TRUE(bare->viewMan->isInMidiLearnSelection(5));
    EXPECT_FALSE(bare->viewMan->isInMidiLearnSelection(6));
    EXPECT_TRUE(bare->fake->setCalls.empty());
}

TEST_F(ViewManTest, KeyInjectionReadsModifiersBeforeTheCode)
{
    struct Case
    {
        const char* text;
        int32_t code;
        int32_t modifiers;
    } cases[] = {
        {"x", 'x', 0}, {"^@x", 'x', 9}, {"@^x", 'x', 9}, {"@u", 'u', 8}, {"^^A", 'A', 1}, {"@@", 0, 0},
    };
    for (const Case& c : cases) {
        viewMan->keyEvents.clear();
        // Set before each injection to check that an injected key clears it.
        viewMan->eventInProgress = true;
        // Copied because the message takes a writable pointer.
        std::string text = c.text;
        viewMan->receiveMessage(nullptr, k_msgKeyInjection, 0, text.data());
        if (c.code == 0) {
            EXPECT_TRUE(viewMan->keyEvents.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(viewMan->keyEvents.size(), 1u) << c.text;
        EXPECT_EQ(viewMan->keyEvents[0].code, c.code) << c.text;
        EXPECT_EQ(viewMan->keyEvents[0].modifiers, c.modifiers) << c.text;
        EXPECT_FALSE(viewMan->eventInProgress);
    }
    viewMan->keyEvents.clear();
    // Null data makes no event.
    viewMan->receiveMessage(nullptr, k_msgKeyInjection, 0, nullptr);
    EXPECT_TRUE(viewMan->keyEvents.empty());

    int32_t answer = 0;
    // The query writes 1 into the integer it is given.
    viewMan->receiveMessage(nullptr, k_msgViewManQuery, 0, &answer);
    EXPECT_EQ(answer, 1);
}

TEST_F(ViewManTest, AudioPreferenceReportsAreStored)
{
    LogCapture log;
    // "name:value" is split at the colon and stored under AudioPrefs with id 0 and type 3.
    viewMan->receiveCom("COM_AUDIO_PREF_STATE_REPORT", "MultiCore:YES");
    ASSERT_EQ(viewMan->storedPreferences.size(), 1u);
    const auto& stored = viewMan->storedPreferences[0];
    EXPECT_EQ(stored.section, "AudioPrefs");
    EXPECT_EQ(stored.name, "MultiCore");
    EXPECT_EQ(stored.value, "YES");
    EXPECT_EQ(stored.id, 0);
    EXPECT_EQ(stored.type, 3);
    // The engine's value is the file's or the default, no change of the
    // user's: it is not written over what another copy stored.
    EXPECT_FALSE(stored.store);
    EXPECT_TRUE(LogCapture::has("QV_ViewMan::receiveCom COM_AUDIO_PREF_STATE_REPORT MultiCore:YES"));

    // Without a colon the text is logged as unparsed and nothing is stored.
    viewMan->receiveCom("COM_AUDIO_PREF_STATE_REPORT", "MultiCore");
    EXPECT_EQ(viewMan->storedPreferences.size(), 1u);
    EXPECT_TRUE(LogCapture::has("QV_ViewMan::receiveCom faild to parse COM_AUDIO_PREF_STATE_REPORT MultiCore"));

    viewMan->receiveCom("SOMETHING_ELSE", "a:b");
    // Unknown ids and null texts store nothing and queue no box.
    viewMan->receiveCom(nullptr, nullptr);
    EXPECT_EQ(viewMan->storedPreferences.size(), 1u);
    EXPECT_TRUE(viewMan->getMessageBoxQueue().empty());
}

TEST_F(ViewManTest, LatencyEmergencyQueuesItsBoxAndStoresThePreference)
{
    // One emergency both queues a message box and stores BaseLatencyBuffer16 as YES.
    viewMan->receiveCom("COM_LATENCY_EMERGENCY", "reset");
    ASSERT_EQ(viewMan->getMessageBoxQueue().size(), 1u);
    QV_View_BaseModalMessageBox* box = viewMan->getMessageBoxQueue().front();
    EXPECT_STREQ(box->getHeadline(), "Base Latency Reset");
    EXPECT_STREQ(box->getConfirmLabel(), "OK");
    EXPECT_STREQ(box->getAbortLabel(), "Cancel");
    EXPECT_STREQ(box->getDisagreeLabel(), "No");
    EXPECT_FALSE(box->options->hasAbortButton);
    EXPECT_NE(std::string(box->getSetupText()).find("ModalMessageConfirmButton"), std::string::npos);
    ASSERT_EQ(viewMan->storedPreferences.size(), 1u);
    EXPECT_EQ(viewMan->storedPreferences[0].name, "BaseLatencyBuffer16");
    EXPECT_EQ(viewMan->storedPreferences[0].value, "YES");

    LogCapture log;
    box->onDisagreeButtonClicked();
    // Disagreeing leaves the box open; only confirming finishes it.
    EXPECT_FALSE(box->isFinished());
    box->onConfirmButtonClicked();
    EXPECT_TRUE(box->isFinished());
    EXPECT_TRUE(LogCapture::has("onDisagreeButtonClicked"));
    EXPECT_TRUE(LogCapture::has("onConfirmButtonClicked"));
    // The queue's boxes go with the editor (the sanitizer build checks).
}

TEST_F(ViewManTest, MidiLearnPaneIsFoundByName)
{
    EXPECT_FALSE(viewMan->isMidiLearnPaneOpen());
    QV_ViewControl* pane = addControl("MidiLearnPane", {0, 0, 200, 200});
    pane->setName("MidiLearnPane");
    // The check depends on a control in the tree being named MidiLearnPane.
    EXPECT_TRUE(viewMan->isMidiLearnPaneOpen());
}

TEST_F(ViewManTest, ModalBlockerCoversTheFirstChildOfTheRootPane)
{
    // With no child under the root pane there is nothing to cover.
    EXPECT_EQ(viewMan->showModalBlocker(), nullptr) << "nothing to cover yet";
    QV_ViewControl* skin = addControl("Pane", {0, 0, 600, 400});
    QV_ViewControl* blocker = viewMan->showModalBlocker();
    ASSERT_NE(blocker, nullptr);
    EXPECT_STREQ(blocker->getName(), "ModalMessageBlockerPane");
    // The blocker takes the first child's width and height.
    EXPECT_EQ(blocker->getBounds()->width, skin->getBounds()->width);
    EXPECT_EQ(blocker->getBounds()->height, skin->getBounds()->height);
    EXPECT_EQ(blocker->getLevel(), 40);
    EXPECT_FALSE(blocker->isListed());
    EXPECT_FALSE(blocker->isMutable());
    EXPECT_TRUE(blocker->isContainer());
    // When it was given a parent, that parent is the root pane and a second call returns the same
    // blocker; without a parent the test owns it and frees it.
    if (blocker->parent) {
        EXPECT_EQ(blocker->parent, root());
        EXPECT_EQ(viewMan->showModalBlocker(), blocker) << "made once";
    } else {
        delete blocker; // the tree operations are not there yet
    }
}

TEST_F(ViewManTest, PreferencesPaneIsLoadedWhenMissing)
{
    LogCapture log;
    viewMan->openPreferencesPane();
    // With no pane named preferencesPane, opening logs the root's name and that loading failed.
    EXPECT_TRUE(LogCapture::has("rootControl.name rootPane"));
    EXPECT_TRUE(LogCapture::has("preferencesPane still not loaded!!"));

    // Cleared so the checks below see only the second call's lines.
    LogCapture::clear();
    QV_ViewControl* pane = addControl("Pane", {0, 0, 100, 100});
    pane->setName("preferencesPane");
    // A pane that exists but is hidden is enough to make the second call skip loading.
    pane->visible = false;
    viewMan->openPreferencesPane();
    EXPECT_FALSE(LogCapture::has("rootControl.name"));
    EXPECT_FALSE(LogCapture::has("still not loaded"));
}

TEST_F(ViewManTest, FormattersSeeTheFocusControlAndParameterRecords)
{
    // The view manager serves as both the formatters' context and the engine link.
    QV_ValueFormatContext* context = viewMan;
    QV_ViewManLink* link = viewMan;
    EXPECT_EQ(context->getFocusControl(), nullptr);
    QV_ViewControl* knob = addControl("Knob", {0, 0, 28, 28});
    viewMan->setFocusControl(knob);
    EXPECT_EQ(link->getFocusControl(), knob);
    // A knob made here has no fine-display flag.
    EXPECT_EQ(context->getFocusControl()->getFlagWord() & k_focusFineDisplay, 0u);

    const int32_t level = fake->indexOf("TMod", "Flt");
    ASSERT_NE(context->getParameterInfo(level), nullptr);
    EXPECT_STREQ(context->getParameterInfo(level)->shortName, "Flt");
    // Indices outside the parameter list give null.
    EXPECT_EQ(context->getParameterInfo(-1), nullptr);
    EXPECT_EQ(context->getParameterInfo(1000), nullptr);
    ASSERT_NE(context->getModuleInfo(0), nullptr);
    EXPECT_STREQ(context->getModuleInfo(0)->shortName, "PCore");

    // Messenger texts reach the view manager through the engine's link.
    link->receiveCom("COM_AUDIO_PREF_STATE_REPORT", "Buffer:512");
    ASSERT_EQ(viewMan->storedPreferences.size(), 1u);
    EXPECT_EQ(viewMan->storedPreferences[0].value, "512");
    // Cleared so the view manager no longer points at the knob once it is freed.
    viewMan->setFocusControl(nullptr);
}

TEST_F(ViewManTest, TeardownFreesEverythingTheEditorHolds)
{
    // For the sanitizer build: skins, path texts, queued boxes, graphics,
    // colours and every top-level control go with the editor.
    std::vector<RecordingGraphic::Call> calls;
    viewMan->addGraphic(new RecordingGraphic(&calls, "a"));
    viewMan->addGraphic(new RecordingGraphic(&calls, "b"));
    viewMan->addSkin("/s/a.txt", "a", 0, 0);
    viewMan->addSkin("/s/b.txt", "b", 1, 0);
    viewMan->setFolder(k_pathScripts, "/s/");
    // Setting the slot twice replaces the first path text, which must then be freed.
    viewMan->setFolder(k_pathScripts, "/t/");
    viewMan->queueMessageBox(new QV_View_BaseLatencyEmergencyMessageBox(viewMan));
    // A null box is not queued, so the queue still holds one box.
    viewMan->queueMessageBox(nullptr);
    QV_ViewControl* second = viewMan->createControl("Pane", nullptr);
    viewMan->registerControl(second, false);
    // A knob under a second top-level pane, so teardown must also walk siblings of the root.
    addControl("Knob", {0, 0, 28, 28}, second);
    EXPECT_EQ(viewMan->getMessageBoxQueue().size(), 1u);
    closeEditor(editor);
    // Every view manager is gone once the editor closes.
    EXPECT_EQ(QV_ViewMan::getLiveCount(), 0);
}
