// Reading and storing a large preference file (a foreign or damaged one, or
// one that grew over the years): each walks the file once, so the time per
// key should stay flat from 10,000 to 160,000 distinct keys (80,000 are
// about 5 MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/QV_Directory.h"
#include "files/QV_PreferencesView.h"
#include "files/QV_SpecialFolders.h"
#include "platform/os/QV_Os.h"

namespace {

void quiet(const char*) {}

const QV_PluginInfo& info()
{
    static QV_PluginInfo made = [] {
        static char root[] = "/tmp/qv_bench_prefs_XXXXXX";
        if (const char* folder = mkdtemp(root)) setenv("QV_FOLDER_ROOT", folder, 1);
        QV_Os::setDebugOutputSink(quiet);
        QV_PluginInfo i;
        std::memset(&i, 0, sizeof(i));
        std::strcpy(i.makerCode, "tessik");
        std::strcpy(i.componentName, "Vellumcrest");
        std::strcpy(i.pluginName, "Bench EQ");
        return i;
    }();
    return made;
}

// Delivers into a registry, as the editor's view manager does.
struct RegistryStorage : QV_IPreferencesStorage
{
    explicit RegistryStorage(QV_PreferencesView* view) : view(view) {}
    void setPreference(const char* s, const char* n, const char* v, int32_t id, int32_t type, bool store) override
    {
        view->setPreference(s, n, v, id, type, &info(), store, true);
    }
    const char* getPreference(const char* s, const char* n, int32_t id) override
    {
        return view->getPreferenceValue(s, n, id);
    }
    void setAuthor(const char* a) override { QV_PreferencesView::setAuthorText(a); }
    QV_PreferencesView* view;
};

// A preference file of that many distinct keys (about 62 bytes each).
void writeFile(int64_t keys)
{
    std::string text = "V_PROPERTY name='Author' id='0' value=''\n";
    char line[128];
    for (int64_t k = 0; k < keys; ++k) {
        std::snprintf(line, sizeof(line), "V_PROPERTY name='Preference' id='0' value='Bench:Key%06lld:%lld'\n",
                      static_cast<long long>(k), static_cast<long long>(k % 97));
        text += line;
    }
    QV_Directory folder;
    getSpecialFolder(8, 0, folder, QV_String(QV_MAKER_FOLDER), QV_String(info().componentName));
    folder.replaceFile(QV_String("com.tessik.Bench EQ.Preferences.txt"), text.data(),
                       static_cast<uint32_t>(text.size()));
}

void BM_ReadPreferenceFile(benchmark::State& state)
{
    writeFile(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QV_PreferencesView* view = QV_PreferencesView::getInstance("BenchRead");
        RegistryStorage storage(view);
        state.ResumeTiming();
        readPreferences(&info(), &storage);
        state.PauseTiming();
        if (view->getNumPreferences() != state.range(0)) state.SkipWithError("not every key read");
        QV_PreferencesView::destroy(view);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadPreferenceFile)->Arg(10000)->Arg(40000)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);

// One preference the user sets: the store reads the file, takes its values
// and writes it back with that one line changed.
void BM_StorePreferenceFile(benchmark::State& state)
{
    writeFile(state.range(0));
    QV_PreferencesView* view = QV_PreferencesView::getInstance("BenchStore");
    RegistryStorage storage(view);
    readPreferences(&info(), &storage);
    int64_t round = 0;
    for (auto _ : state) {
        view->setPreference("Bench", "Key000042", (++round % 2) ? "on" : "off", 0, 1, &info(), true, false);
        if (view->hasUnstoredChanges()) state.SkipWithError("not stored");
    }
    QV_PreferencesView::destroy(view);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StorePreferenceFile)->Arg(10000)->Arg(40000)->Arg(80000)->Arg(160000)->Unit(benchmark::kMillisecond);

} // namespace
