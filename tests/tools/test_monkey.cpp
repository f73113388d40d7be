// A monkey on each edition's default skin: the editor opened headless over
// its real engine gets a long seeded random run of what a user does (presses,
// drags, double and right clicks with menus answered at random, the wheel,
// keys, page and layer tabs, the MIDI-learn overlay, GUI scale changes, the
// editor closed and opened again), drawn after every step while the engine
// renders between steps and a "host" automates now and then. It fails on a
// crash or a sanitizer report (the process ends), on a step that takes over
// two seconds of processor time (three times that under the sanitizers), or on a parameter left out of its range or not finite, and
// says the seed and step to replay.
//
// Budget: QV_MONKEY_SECONDS per edition (default 60 under the address
// sanitizer, 10 otherwise), QV_MONKEY_STEPS (a fixed count instead),
// QV_MONKEY_SEED (the sequence; the same seed gives the same steps);
// QV_MONKEY_VERBOSE prints every step and its time.
// scripts/monkey.sh runs long budgets with fresh seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <ctime>
#include <string>
#include <vector>

#include "EngineViewInterface.h"
#include "SkinEditors.h"
#include "Snapshot.h"
#include "engine/QV_AudioMan.h"
#include "module/params_Info.h"
#include "params/QV_ParaMan.h"
#include "platform/window/QV_DialogProvider.h"
#include "platform/window/QV_HeadlessHostWindow.h"
#include "platform/window/QV_KeyMap.h"
#include "platform/window/QV_MenuPresenter.h"
#include "platform/window/QV_ShellOpen.h"
#include "support/HostBlock.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_ViewControl.h"
#include "view/QV_WindowsWindow.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double k_defaultSeconds = 60.0;
// The sanitizers make every step about three times slower; a step that hangs
// or turns quadratic still goes far past the bound.
constexpr double k_slowdown = 3.0;
#else
constexpr double k_defaultSeconds = 10.0;
constexpr double k_slowdown = 1.0;
#endif
constexpr double k_stepLimitSeconds = 2.0 * k_slowdown;
// Opening waits for the image loader as a host's idle calls would; it is
// held to a looser bound than a step of input.
constexpr double k_openLimitSeconds = 15.0;

double environmentNumber(const char* name, double fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end && *end == 0 && std::isfinite(value) ? value : fallback;
}

// Menus answered at random: dismissed, or any entry of the menu or its submenus.
class RandomMenus : public QV_MenuPresenter
{
public:
    explicit RandomMenus(std::mt19937_64& random) : rng(random) { install(this); }
    ~RandomMenus() override { install(nullptr); }
    int32_t track(const QV_PopupMenu& menu, int32_t, int32_t, QV_HostWindow*) override
    {
        std::vector<const QV_PopupMenu::Entry*> items;
        for (const auto& entries : menu.menus)
            for (const auto& entry : entries)
                if (entry.command > 0 && !entry.separator) items.push_back(&entry);
        if (items.empty() || rng() % 4 == 0) {
            chosen += " (menu dismissed)";
            return 0;
        }
        const QV_PopupMenu::Entry* item = items[rng() % items.size()];
        chosen += " (menu: \"" + item->text + "\")";
        return item->command;
    }
    // The entries chosen since the last look, for the step's description.
    std::string chosen;

private:
    std::mt19937_64& rng;
};

// Dialogs stay open until the monkey answers them at a later step: cancel,
// or OK with a short text.
class RandomDialogs : public QV_DialogProvider
{
public:
    explicit RandomDialogs(std::mt19937_64& random) : rng(random) { install(this); }
    ~RandomDialogs() override { install(nullptr); }
    bool show(QV_Dialog& dialog) override
    {
        dialog.shownBy = this;
        open = &dialog;
        return true;
    }
    void closed(QV_Dialog& dialog) override
    {
        if (open == &dialog) open = nullptr;
    }
    int32_t askPresetExists(QV_HostWindow*) override { return static_cast<int32_t>(rng() % 3); }
    void answerOpen()
    {
        if (!open) return;
        static const char* const k_texts[] = {"Monkey", "", "a/b", "..", "Monkey Preset 2", "x"};
        QV_Dialog* d = open;
        d->fields[0] = k_texts[rng() % std::size(k_texts)];
        d->answer(rng() % 2 == 0);
    }
    QV_Dialog* open = nullptr;

private:
    std::mt19937_64& rng;
};

// The steps are timed in this thread's processor time, so that a machine
// busy with other work (tests run side by side) does not make a step look slow.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool recordLaunch(const std::vector<std::string>&) { return true; }

class Monkey
{
public:
    Monkey(const char* edition, uint64_t seed, std::string skinFolder)
        : code(edition), rng(seed), menus(rng), dialogs(rng)
    {
        options = skinOptionsFor(edition);
        options.skinFolder = std::move(skinFolder);
    }

    // Runs until the budget is spent; false with the failure in message.
    bool run(double seconds, int64_t steps, std::string& message)
    {
        if (!open(message)) return false;
        qv_test::startHostEngine(*engine(), 48000.0);
        const auto start = std::chrono::steady_clock::now();
        for (step = 0;; ++step) {
            if (steps > 0 ? step >= steps
                          : std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
                break;
            const double before = cpuSeconds();
            double limit = k_stepLimitSeconds;
            if (!act(limit, message)) return false;
            draw();
            render();
            const double took = cpuSeconds() - before;
            if (verbose) std::printf("step %lld: %.3f s %s\n", static_cast<long long>(step), took, lastAction.c_str());
            if (took > slowest) {
                slowest = took;
                slowestAction = lastAction;
            }
            if (took > limit) {
                message = "step took " + std::to_string(took) + " s of processor time (" + lastAction + ")";
                return false;
            }
            if (!parametersSound(message)) return false;
        }
        return true;
    }

    int64_t step = 0;
    std::string lastAction;
    double slowest = 0;
    std::string slowestAction;
    bool verbose = std::getenv("QV_MONKEY_VERBOSE") != nullptr;

private:
    QV_AudioMan* engine() { return editor.getEditorInterface()->getAudioMan(); }
    QV_AGG_ViewMan* vm() { return editor.getViewMan(); }
    QV_HeadlessHostWindow* window() { return static_cast<QV_HeadlessHostWindow*>(editor.getWindow()->getHostWindow()); }

    bool open(std::string& message)
    {
        std::string error;
        if (!editor.open(options, error)) {
            message = "the editor did not open: " + error;
            return false;
        }
        return true;
    }

    int32_t below(int32_t n) { return n > 0 ? static_cast<int32_t>(rng() % static_cast<uint64_t>(n)) : 0; }
    int32_t anyX() { return below(window()->getWidth() + 20) - 10; }
    int32_t anyY() { return below(window()->getHeight() + 20) - 10; }
    uint32_t anyModifiers()
    {
        static const uint32_t k_states[] = {0, 0, 0, 0, 1, 4, 8, 5};
        return k_states[below(std::size(k_states))];
    }

    void pump()
    {
        window()->processEvents();
        editor.getWindow()->processEvents();
    }

    // A point inside a visible control of that type (its window point), if any.
    bool pointOnType(const char* type, int32_t& x, int32_t& y)
    {
        std::vector<QV_ViewControl*> found;
        vm()->getRootPane()->findControlsOfType(type, found);
        found.erase(std::remove_if(found.begin(), found.end(), [](QV_ViewControl* c) { return !c->isVisible(); }),
                    found.end());
        if (found.empty()) return false;
        const QV_ViewControl* c = found[below(static_cast<int32_t>(found.size()))];
        const QV_Rect r = c->bounds; // editor coordinates
        const float s = vm()->getScale();
        x = static_cast<int32_t>((r.x + below(std::max(1, static_cast<int32_t>(r.width)))) * s);
        y = static_cast<int32_t>((r.y + below(std::max(1, static_cast<int32_t>(r.height)))) * s);
        return true;
    }

    bool act(double& limit, std::string& message)
    {
        QV_HeadlessHostWindow* w = window();
        const int32_t roll = below(100);
        int32_t x = anyX(), y = anyY();
        const uint32_t state = anyModifiers();
        if (roll < 22) {
            lastAction = "click " + std::to_string(x) + "," + std::to_string(y) + " state " + std::to_string(state);
            w->press(x, y, 1, state);
            pump();
            w->release(x, y, 1, state);
        } else if (roll < 38) {
            lastAction = "drag from " + std::to_string(x) + "," + std::to_string(y);
            w->press(x, y, 1, state);
            pump();
            for (int32_t n = 1 + below(6); n > 0; --n) {
                x += below(81) - 40;
                y += below(81) - 40;
                w->move(x, y, state | QV_WindowState::k_button1);
                pump();
            }
            w->release(x, y, 1, state);
        } else if (roll < 46) {
            lastAction = "double click " + std::to_string(x) + "," + std::to_string(y);
            for (int n = 0; n < 2; ++n) {
                w->press(x, y, 1, 0);
                pump();
                w->release(x, y, 1, 0);
                pump();
            }
        } else if (roll < 54) {
            lastAction = "right click " + std::to_string(x) + "," + std::to_string(y);
            w->press(x, y, 3, state);
            pump();
            w->release(x, y, 3, state);
        } else if (roll < 63) {
            lastAction = "wheel " + std::to_string(x) + "," + std::to_string(y);
            w->press(x, y, below(2) ? 4u : 5u, state);
        } else if (roll < 70) {
            static const uint32_t k_keys[] = {0xff09, 0xff0d, 0xff1b, 0xffff, 0xff08, 0xff51, 0xff52, 0xff53,
                                              0xff54, 0xff55, 0xff56, 0xff50, 0xff57, 'a',    'z',    'c',
                                              'v',    'x',    'e',    '1',    '0',    ' ',    '-',    0xffbe};
            const uint32_t key = k_keys[below(std::size(k_keys))];
            lastAction = "key " + std::to_string(key) + " state " + std::to_string(state);
            w->key(key, state);
        } else if (roll < 80) {
            // Pages and layers: a press on a tab or selector of what is shown.
            static const char* const k_types[] = {"Layer Selector", "Display", "Button On-Off", "Radio Buttons"};
            const char* type = k_types[below(std::size(k_types))];
            if (!pointOnType(type, x, y)) return true;
            lastAction = std::string("press on a ") + type + " at " + std::to_string(x) + "," + std::to_string(y);
            w->press(x, y, 1, 0);
            pump();
            w->release(x, y, 1, 0);
        } else if (roll < 83) {
            lastAction = "MIDI learn";
            auto* button = dynamic_cast<QV_ViewControl*>(vm()->getRootPane()->findByName("MidiLearnButton"));
            if (!button) return true;
            const QV_Rect r = button->bounds;
            const float s = vm()->getScale();
            x = static_cast<int32_t>((r.x + r.width / 2) * s);
            y = static_cast<int32_t>((r.y + r.height / 2) * s);
            w->press(x, y, 1, 0);
            pump();
            w->release(x, y, 1, 0);
        } else if (roll < 86) {
            static const float k_scales[] = {1.0f, 1.5f, 2.0f};
            const float scale = k_scales[below(3)];
            lastAction = "GUI scale " + std::to_string(scale);
            qv_test::EngineViewInterface* vi = editor.getEditorInterface();
            if (params_Info* p = vi->findParameter("PCore", "GScale")) {
                const float stepValue = std::round((scale - 1.0f) * 10.0f);
                vi->setParameterFromView(p->ParamID, &stepValue);
            }
            vm()->setGuiScale(scale);
        } else if (roll < 87) {
            lastAction = "editor closed and opened";
            editor.closeEditor();
            limit = k_openLimitSeconds;
            if (!open(message)) return false;
        } else if (roll < 91) {
            lastAction = "dialog answered";
            dialogs.answerOpen();
        } else {
            // The host automates a parameter it may automate, now and then
            // past its ends (a host's value is its own).
            qv_test::EngineViewInterface* vi = editor.getEditorInterface();
            const int32_t count = vi->getNumParameters(true);
            if (count <= 0) return true;
            const params_Info* p = vi->getParameterInfo(below(count), true);
            if (!p) return true;
            const float span = p->maxValue - p->minValue;
            std::uniform_real_distribution<float> pick(p->minValue - 0.1f * span, p->maxValue + 0.1f * span);
            const float value = pick(rng);
            lastAction = std::string("host sets ") + p->shortName + " to " + std::to_string(value);
            engine()->setParameter(p->ParamID, value, false);
        }
        pump();
        lastAction += menus.chosen;
        menus.chosen.clear();
        return true;
    }

    void draw()
    {
        // What a host's idle call does: events, the editor's tick, a
        // redraw of what changed; every tenth step the whole editor.
        qv_test::EngineViewInterface* vi = editor.getEditorInterface();
        if (!vi->resizes.empty()) {
            // The host follows the editor's size, as a frame's resize answer does.
            const auto [width, height] = vi->resizes.back();
            vi->resizes.clear();
            if (width > 0 && height > 0) editor.getWindow()->setSize(width, height);
        }
        editor.getWindow()->idle();
        vm()->idle();
        if (step % 10 == 0) vm()->redrawAll();
        vi->hostEdits.clear();
        vi->touches.clear();
    }

    void render()
    {
        for (float& v : in) v = std::uniform_real_distribution<float>(-0.5f, 0.5f)(rng);
        qv_test::renderHostBlock(*engine(), in.data(), in.data(), left.data(), right.data(), 256, 120.0);
    }

    bool parametersSound(std::string& message)
    {
        QV_AudioMan* e = engine();
        QV_ParaMan* pm = e->getParaMan();
        for (int32_t id = 0; id < pm->getNumParams(); ++id) {
            const params_Info* p = pm->getParamInfo(id);
            if (!p) continue;
            const int32_t kind = paramKind(p->type);
            if (kind != k_int && kind != k_float && kind != k_floatTable) continue;
            const float v = e->getParameterValue(id, false);
            const float slack = 1e-4f * std::max(1.0f, std::fabs(p->maxValue - p->minValue));
            if (!std::isfinite(v) || v < p->minValue - slack || v > p->maxValue + slack) {
                message = std::string("parameter ") + p->shortName + " (" + p->name + ") is " + std::to_string(v) +
                          ", outside " + std::to_string(p->minValue) + ".." + std::to_string(p->maxValue) + " after " +
                          lastAction;
                return false;
            }
        }
        return true;
    }

    std::string code;
    std::mt19937_64 rng;
    RandomMenus menus;
    RandomDialogs dialogs;
    SnapshotOptions options;
    SnapshotEditor editor;
    std::vector<float> in = std::vector<float>(256), left = std::vector<float>(256), right = std::vector<float>(256);
};

class MonkeyTest : public ::testing::TestWithParam<const char*>
{};

TEST_P(MonkeyTest, RandomUserInputNeverBreaksTheEditorOrTheParameters)
{
    qv_test::TempFolderRoot folders("qv_monkey_");
    // The skin editor may save the skin: a copy of the built-in skins takes it.
    const std::string skins = folders.makeFolder("skins");
    std::error_code copied;
    std::filesystem::copy(QV_SKINS_DIR, skins, std::filesystem::copy_options::recursive, copied);
    ASSERT_FALSE(copied) << copied.message();
    QV_ShellOpen::setLauncher(recordLaunch);

    const double seconds = environmentNumber("QV_MONKEY_SECONDS", k_defaultSeconds);
    const int64_t steps = static_cast<int64_t>(environmentNumber("QV_MONKEY_STEPS", 0));
    // A fixed seed for each edition by default, so that a run is the same everywhere.
    const double fixedSeed = GetParam()[0] == 'Q' ? 1101 : GetParam()[0] == 'R' ? 2202 : 3303;
    const uint64_t seed = static_cast<uint64_t>(environmentNumber("QV_MONKEY_SEED", fixedSeed));
    std::string message;
    Monkey monkey(GetParam(), seed, skins);
    const bool ok = monkey.run(seconds, steps, message);
    QV_ShellOpen::setLauncher(nullptr);
    EXPECT_TRUE(ok) << GetParam() << ": " << message << "\nreplay: QV_MONKEY_SEED=" << seed
                    << " QV_MONKEY_STEPS=" << monkey.step + 1 << " (the last action: " << monkey.lastAction << ")";
    std::printf("%s: %lld steps, seed %llu; the slowest %.3f s (%s)\n", GetParam(), static_cast<long long>(monkey.step),
                static_cast<unsigned long long>(seed), monkey.slowest, monkey.slowestAction.c_str());
}

INSTANTIATE_TEST_SUITE_P(Editions, MonkeyTest, ::testing::Values("QVEQ", "RID9", "DEZE"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
