// The engine's timer thread stores the preferences an editor could not store
// (their file held by another process) once the file is free, with the
// editor open or closed; the engine's end names a value it never could.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/QV_STD.h"
#include "files/QV_PreferencesView.h"
#include "platform/os/QV_OsFiles.h"
#include "support/EditionHost.h"
#include "support/HeldFile.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

bool waitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The edition's preference file under the test's folder root, once it exists.
std::string preferenceFile()
{
    const char* root = std::getenv("QV_FOLDER_ROOT");
    if (!root) return {};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename().string().find(".Preferences.txt") != std::string::npos)
            return entry.path().string();
    return {};
}

bool fileHas(const std::string& path, const std::string& piece)
{
    return qv_test::readTextFile(path).find(piece) != std::string::npos;
}

} // namespace

TEST(PreferenceRetries, TheEnginesTimerStoresWhatAnEditorCouldNot)
{
    QV_STD::debugLogReset();
    qv_test::LogCapture log;
    auto host = std::make_unique<qv_test::EditionHost>(EQ_AudioMan::k_codeQVEQ);
    const QV_PluginInfo info = *host->engine.getPluginInfo();
    // The editor's store of the edition.
    QV_PreferencesView* store = QV_PreferencesView::getInstance(info.pluginName);
    ASSERT_NE(store, nullptr);
    store->setPreference("AllViews", "DefaultUISize", "110%", 0, 1, &info, true, false);
    const std::string path = preferenceFile();
    ASSERT_FALSE(path.empty());

    for (const bool editorCloses : {false, true}) {
        SCOPED_TRACE(editorCloses ? "editor closed" : "editor open");
        const std::string value = editorCloses ? "130%" : "120%";
        {
            qv_test::HeldFile other(path, qv_test::HeldFile::k_exclusive, 60000);
            ASSERT_TRUE(other.held());
            QV_OsFiles::WaitBudget briefly(50);
            store->setPreference("AllViews", "DefaultUISize", value.c_str(), 0, 1, &info, true, false);
            ASSERT_TRUE(store->hasUnstoredChanges());
            if (editorCloses) QV_PreferencesView::destroy(store);
            std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the timer's tries meet the hold
            EXPECT_FALSE(fileHas(path, "DefaultUISize:" + value));
        }
        EXPECT_TRUE(waitFor([&] { return fileHas(path, "DefaultUISize:" + value); })) << qv_test::readTextFile(path);
    }

    // Held until the engine ends: one more try, then named as never stored.
    store = QV_PreferencesView::getInstance(info.pluginName);
    qv_test::HeldFile other(path, qv_test::HeldFile::k_exclusive, 60000);
    ASSERT_TRUE(other.held());
    {
        QV_OsFiles::WaitBudget briefly(50);
        store->setPreference("AllViews", "DefaultUISize", "150%", 0, 1, &info, true, false);
    }
    QV_PreferencesView::destroy(store);
    EXPECT_EQ(log.count("never stored"), 0);
    host.reset();
    EXPECT_EQ(log.count("never stored"), 1) << log.text();
    EXPECT_TRUE(fileHas(path, "DefaultUISize:130%"));
}
