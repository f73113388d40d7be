// The user's preference and MIDI-map files held by another process (a second
// host, or a host that runs each plug-in in a process of its own) while an
// engine starts and its editor opens, through both formats: a reader shares
// the files, a writer is waited for, and a hold longer than the wait costs
// at most this session's view of them, never what the files hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/window/QV_HeadlessHostWindow.h"
#include "support/HeldFile.h"
#include "editor_formats.h"
#include "installed_skin.h"

namespace {

using namespace editortest;
using qv_test::HeldFile;

class FilesHeldElsewhere : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        QV_HostWindow::setFactory(QV_HeadlessHostWindow::factory);
        installSkin(k_editions[1].name);
    }
    void TearDown() override { QV_HostWindow::setFactory(nullptr); }
};

} // namespace

TEST_P(FilesHeldElsewhere, TheUsersPreferencesAndLearnedControllersAreKept)
{
    const Edition& r9 = k_editions[1];
    const std::string prefs = preferenceFile(r9);
    const std::string map = supportFolder() + "/com.tessik." + r9.name + ".midiassign.txt";
    struct Case
    {
        const char* what;
        HeldFile::Mode mode;
        int milliseconds; // 0: until the editor is open, or until it opens
        bool goneBeforeEditor;
        const char* size; // a size per case: only a read of this case's file gives it
        bool readInTime;
    };
    const Case cases[] = {
        {"a reader throughout", HeldFile::k_shared, 0, false, "150%", true},
        {"a writer for a moment", HeldFile::k_exclusive, 400, false, "170%", true},
        {"a busy writer throughout", HeldFile::k_exclusiveOnAndOff, 0, false, "130%", true},
        // The engine reads nothing; the editor then reads the file, and must
        // not store the engine's values as the user's.
        {"a writer for longer than the wait, while the engine starts", HeldFile::k_exclusive, 0, true, "180%", true},
        {"a writer for longer than the wait", HeldFile::k_exclusive, 0, false, "190%", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A controller per case too: the edition's map outlives its
        // instances, and only this case's file names this one.
        const std::string learned =
            "1:" + std::to_string(70 + (&c - cases)) + "=EQ1:B3G#0, normal, 0, Continuous7bit, No";
        const std::string latency = std::string("AudioPrefs:BaseLatencyBuffer16:") + ((&c - cases) % 2 ? "NO" : "YES");
        const std::string stored = std::string("V_PROPERTY name='Author' id='0' value=''\n") +
                                   "V_PROPERTY name='Preference' id='0' value='AllViews:DefaultUISize:" + c.size +
                                   "'\n"
                                   "V_PROPERTY name='Preference' id='1' value='Wire In:WireWeight:thick'\n"
                                   "V_PROPERTY name='Preference' id='0' value='" +
                                   latency + "'\n";
        std::filesystem::create_directories(supportFolder());
        std::ofstream(prefs) << stored;
        std::ofstream(map) << "// Global MidiCC Map\n\n\n" << learned << "\n";

        std::unique_ptr<Format> format = makeFormat(GetParam());
        {
            HeldFile heldPrefs(prefs, c.mode, c.milliseconds ? c.milliseconds : 120000);
            HeldFile heldMap(map, c.mode, c.milliseconds ? c.milliseconds : 120000);
            ASSERT_TRUE(heldPrefs.held() && heldMap.held());
            const OpenEditor editor = format->open(r9, [&] {
                if (!c.goneBeforeEditor) return;
                heldMap.release();
                heldPrefs.release();
            });
            if (c.readInTime) {
                EXPECT_NEAR(editor.scale, std::stof(c.size) / 100.0f, 1e-5) << "the user's size";
            }
        }
        format->closeAll();
        format.reset();

        const std::string prefsNow = readText(prefs);
        for (const std::string& value :
             {std::string("AllViews:DefaultUISize:") + c.size, std::string("Wire In:WireWeight:thick"), latency})
            EXPECT_NE(prefsNow.find(value), std::string::npos) << value << " lost:\n" << prefsNow;
        const std::string mapNow = readText(map);
        EXPECT_NE(mapNow.find(learned), std::string::npos) << "the learned controller lost:\n" << mapNow;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FilesHeldElsewhere, ::testing::Values("vst2", "vst3"));
