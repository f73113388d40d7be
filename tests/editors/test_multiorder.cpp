// The wave order strip with a wave-set editor as its client: selecting,
// moving, morphing and copying waves, the thumbnails fetched one per tick,
// linking and unlinking the client.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GuiLogCapture.h"
#include "PngDump.h"
#include "WaveFixture.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"

using namespace qv_test;

namespace {

// Each test starts from the same state: an editor linked as the strip's client and switched to the
// sample form, holding the waves from sendWaves. Enough idle ticks have been pumped that no
// thumbnail is flagged, and the host records are cleared, so what a test then sees came from its
// own steps.
class MultiOrderTest : public WaveFixture
{
protected:
    // The strip (100, 300, 392, 20): slot k rests at x 103.5 + 24.125 k,
    // 22.25 wide, y 300.5 .. 319.5.
    static int32_t slotX(int32_t k) { return static_cast<int32_t>(114.6f + 24.125f * static_cast<float>(k)); }
    // The middle row of the slots' 300.5 .. 319.5 span.
    static constexpr int32_t k_slotY = 310;

    void SetUp() override
    {
        WaveFixture::SetUp();
        editor = makeEditor();
        strip = dynamic_cast<QV_View_MultiOrder*>(addControl("MultiOrder", {100, 300, 392, 20}));
        ASSERT_NE(strip, nullptr);
        strip->setEditMode(false);
        // Rebuilds the idle chain, as holdTicks also does after each timer toggle; the thumbnail
        // fetching these tests watch runs on those ticks.
        viewMan->updateTimerChain();
        // Links the editor by its name; ClientIsAWaveSetEditorFoundByName shows that an unknown
        // name leaves no client.
        strip->setProperty("clientmultipoint", 1, editor->getName());
        ASSERT_EQ(strip->getClient(), editor);
        // Mode value 2 selects the sample form, whose samples are what the thumbnails are compared
        // against through wave() and thumbOf().
        setMode(editor, 2);
        sendWaves();
        // Sixteen thumbnails are fetched one per tick, so 40 ticks leave every one fetched with
        // room to spare.
        pumpIdle(40);
        ASSERT_EQ(strip->numFlagged, 0);
        // Forgets SetUp's sends so that counts such as sends("Smp").size() start at zero.
        fake->clearRecords();
    }
    // The host sends the sample form: wave w at (w - 8) / 10 throughout,
    // but wave `odd` (if any) at oddValue.
    void sendWaves(int32_t odd = -1, float oddValue = 0.0f)
    {
        QV_WaveSampleBlock block{};
        // With the defaults, wave 0 reads -0.8, wave 8 reads 0 and wave 15 reads 0.7; sendWaves(6,
        // 0.9f) replaces wave 6's -0.2 by 0.9.
        for (int32_t w = 0; w < 16; ++w)
            for (float& v : block.samples[w]) v = w == odd ? oddValue : static_cast<float>(w - 8) / 10.0f;
        hostSends("Smp", block);
    }
    // Every release runs one idle tick; held, the strip fetches nothing
    // until released again, so a test sees what a gesture flagged.
    void holdTicks(bool held)
    {
        // Held means the strip's timer is switched off; updateTimerChain makes the change take
        // effect.
        strip->setTimerActive(!held);
        viewMan->updateTimerChain();
    }
    // Each wave here is constant, so its first sample stands for the whole wave.
    float wave(int32_t w) const { return editor->waves.samples.samples[w][0]; }
    // The thumbnail a wave of constant value v shows.
    static float thumbOf(float v) { return 0.5f - 0.4f * v; }
    // Collects the slots whose refresh flag is still set, that is, the thumbnails still waiting
    // for their fetch.
    std::set<int32_t> flagged() const
    {
        std::set<int32_t> out;
        for (int32_t i = 0; i < 16; ++i)
            if (strip->slots[i].refresh) out.insert(i);
        return out;
    }

    QV_View_Multipoint* editor = nullptr;
    QV_View_MultiOrder* strip = nullptr;
};

TEST_F(MultiOrderTest, SlotsSettleWithTheirWavesThumbnails)
{
    for (int32_t k = 0; k < 16; ++k) {
        // At rest, slot k sits at k / 16 of the strip, and its thumbnail matches thumbOf of its
        // wave: for example, wave 0 at -0.8 shows 0.5 + 0.32 = 0.82.
        EXPECT_FLOAT_EQ(strip->slots[k].position, static_cast<float>(k) / 16.0f) << k;
        EXPECT_NEAR(strip->slots[k].thumb[7], thumbOf(wave(k)), 1e-6f) << k;
    }
    // A click selects in three places at once: the strip, the editor's current wave and the host's
    // WSel parameter.
    click(slotX(6), k_slotY);
    EXPECT_EQ(strip->selected, 6);
    EXPECT_EQ(editor->getCurrentWave(), 6);
    ASSERT_FALSE(hostValues(param("WSel")).empty());
    EXPECT_FLOAT_EQ(hostValues(param("WSel")).back(), 6.0f);
}

TEST_F(MultiOrderTest, CtrlDragMovesTheWaveAndTheThumbnails)
{
    // Sample 0 of every thumbnail before the move, used to check that the thumbnails travel with
    // their waves at once, before any fetch.
    float before[16];
    for (int32_t k = 0; k < 16; ++k) before[k] = strip->slots[k].thumb[0];
    press(slotX(2), k_slotY, k_ctrl);
    drag(slotX(5), k_slotY, k_ctrl);
    EXPECT_EQ(strip->dropIndex, 5);
    // The others close up and leave the gap at 5.
    EXPECT_FLOAT_EQ(strip->slots[3].target, 2.0f / 16.0f);
    // Slot 6 lies beyond the gap and keeps its own target of 6 / 16.
    EXPECT_FLOAT_EQ(strip->slots[6].target, 6.0f / 16.0f);
    release(slotX(5), k_slotY, k_ctrl);

    // Wave 2's -0.6 now sits in slot 5, and slots 2 to 4 each took the wave above (slot 2 holds
    // wave 3's -0.5). Slot 6 is untouched.
    EXPECT_FLOAT_EQ(wave(5), -0.6f);
    EXPECT_FLOAT_EQ(wave(2), -0.5f);
    EXPECT_FLOAT_EQ(wave(4), -0.3f);
    EXPECT_FLOAT_EQ(wave(6), -0.2f);
    EXPECT_EQ(strip->selected, 5);
    EXPECT_EQ(editor->getCurrentWave(), 5);
    EXPECT_FLOAT_EQ(strip->slots[5].thumb[0], before[2]);
    for (int32_t k = 2; k < 5; ++k) EXPECT_FLOAT_EQ(strip->slots[k].thumb[0], before[k + 1]) << k;
    // The whole move reaches the host as a single sample block.
    EXPECT_EQ(sends("Smp").size(), 1u);
    // After these ticks every thumbnail matches its wave, and every slot has slid back to rest at
    // k / 16.
    pumpIdle(30);
    for (int32_t k = 0; k < 16; ++k) {
        EXPECT_NEAR(strip->slots[k].thumb[0], thumbOf(wave(k)), 1e-6f) << k;
        EXPECT_FLOAT_EQ(strip->slots[k].position, static_cast<float>(k) / 16.0f) << k;
    }
}

TEST_F(MultiOrderTest, AltRangeMorphsAndRefreshesOneThumbnailPerTick)
{
    // Wave 6 at 0.9 breaks the straight line, so the morph visibly rewrites it.
    sendWaves(6, 0.9f);
    pumpIdle(20);
    // The Alt range below starts from this selected slot.
    click(slotX(3), k_slotY);
    // Held ticks keep the flags that the gesture sets, so the checks below can see them.
    holdTicks(true);
    press(slotX(3), k_slotY, k_alt);
    drag(slotX(9), k_slotY, k_alt);
    release(slotX(9), k_slotY, k_alt);
    holdTicks(false);
    // The end of the drag becomes the current wave.
    EXPECT_EQ(editor->getCurrentWave(), 9);
    // Waves 4 to 8 become a straight line from wave 3 (-0.5) to wave 9 (0.1) in steps of 0.1, so
    // wave 6 goes from 0.9 to -0.2.
    for (int32_t k = 4; k <= 8; ++k) EXPECT_NEAR(wave(k), -0.5f + 0.6f * static_cast<float>(k - 3) / 6.0f, 1e-6f);
    EXPECT_EQ(flagged(), (std::set<int32_t>{4, 5, 6, 7, 8}));
    // Wave 6 (0.9 before) still shows its old thumbnail until its tick.
    for (int32_t tick = 0; tick < 5; ++tick) {
        EXPECT_NEAR(strip->slots[6].thumb[0], thumbOf(tick <= 2 ? 0.9f : wave(6)), 1e-6f) << tick;
        // Each tick fetches the lowest flagged slot, so after tick t slots 4 .. 4 + t are done.
        // Slot 6 is fetched on tick 2, which is why its old thumbnail is still expected at the
        // start of that tick.
        pumpIdle(1);
        for (int32_t k = 4; k <= 8; ++k) {
            const bool done = k <= 4 + tick;
            EXPECT_EQ(!strip->slots[k].refresh, done) << "tick " << tick << " slot " << k;
        }
        EXPECT_NEAR(strip->slots[4 + tick].thumb[0], thumbOf(wave(4 + tick)), 1e-6f) << tick;
    }
    // All five thumbnails are fetched and nothing remains flagged.
    EXPECT_EQ(strip->numFlagged, 0);
    // The highlighted range shrinks back to the selection.
    EXPECT_NE(strip->trail, 9);
    pumpIdle(20);
    // Within 20 more ticks the trail has moved to the selected slot 9.
    EXPECT_EQ(strip->trail, 9);
}

TEST_F(MultiOrderTest, MenuCommandsAgainstTheSelectedWave)
{
    struct Case
    {
        const char* text;
        std::set<int32_t> flagged;
        std::vector<std::pair<int32_t, float>> waves;
    };
    // Slot 1 selected, slot 6 right-pressed; wave w at (w - 8) / 10 but
    // wave 3 at 0.9.
    const Case cases[] = {
        // The waves in between shift too, so their thumbnails are fetched again.
        {"exchange", {1, 2, 3, 4, 5, 6}, {{1, -0.6f}, {2, 0.9f}, {5, -0.2f}, {6, -0.7f}, {7, -0.1f}}},
        {"duplicate", {6}, {{1, -0.7f}, {3, 0.9f}, {6, -0.7f}, {5, -0.3f}}},
        {"morph", {2, 3, 4, 5}, {{1, -0.7f}, {2, -0.6f}, {3, -0.5f}, {5, -0.3f}, {6, -0.2f}}},
    };
    for (const Case& c : cases) {
        // Each case starts from freshly sent waves, so no command sees another command's result.
        sendWaves(3, 0.9f);
        pumpIdle(20);
        click(slotX(1), k_slotY);
        // The menu helper picks this entry when the right click opens the strip's menu.
        menus.wanted = c.text;
        holdTicks(true);
        rightClick(slotX(6), k_slotY);
        holdTicks(false);
        // Exactly the slots whose wave changed are flagged.
        EXPECT_EQ(flagged(), c.flagged) << c.text;
        // Exchange puts wave 1's -0.7 in slot 6 while slots 2 to 5 take the wave above (slot 2 now
        // holds 0.9). Duplicate copies -0.7 into slot 6 only. Morph fills slots 2 to 5 from -0.7
        // toward -0.2 in steps of 0.1, overwriting the 0.9 in slot 3.
        for (const auto& w : c.waves) EXPECT_NEAR(wave(w.first), w.second, 1e-6f) << c.text << " wave " << w.first;
        // A right press away from the selection leaves the selection on slot 1, whichever command
        // ran.
        EXPECT_EQ(strip->selected, 1) << c.text;
    }
    EXPECT_EQ(strip->trail, 6); // "morph" marks the range from the pressed slot
}

TEST_F(MultiOrderTest, CtrlAltCopiesAndRightPressOnTheSelectionSelects)
{
    click(slotX(2), k_slotY);
    // With slot 2 selected, Ctrl+Alt on slot 7 copies wave 2's -0.6 onto it without moving the
    // selection.
    press(slotX(7), k_slotY, k_ctrl | k_alt);
    release(slotX(7), k_slotY, k_ctrl | k_alt);
    EXPECT_FLOAT_EQ(wave(7), -0.6f);
    EXPECT_EQ(strip->selected, 2);

    // The editor is set to wave 0 directly, so the next check shows the strip writing its
    // selection back.
    editor->waves.currentWave = 0;
    // A right press on the selected slot opens no menu and selects that slot again.
    rightClick(slotX(2), k_slotY);
    EXPECT_EQ(menus.shows, 0);
    EXPECT_EQ(strip->selected, 2);
    EXPECT_EQ(editor->getCurrentWave(), 2);
}

TEST_F(MultiOrderTest, EditorsOwnEditsFlagTheChangedThumbnails)
{
    const std::set<int32_t> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    struct Case
    {
        const char* text; // an editor menu entry, or "" for the strip's Ctrl+Alt copy onto slot 7
        int32_t mode;
        std::set<int32_t> flagged;
    };
    const Case cases[] = {
        {"blur", 2, {4}},          {"sharpen", 2, {4}},       {"maximize", 2, {4}},
        {"Paste waveset", 2, all}, {"all smooth", 0, {4}},    {"distribute all", 0, {4}},
        {"clear", 0, {4}},         {"paste waveset", 0, all}, {"", 2, {7}},
    };
    // Selects wave 4, so the editor's commands act on it.
    click(slotX(4), k_slotY);
    menus.wanted = "copy waveset";
    // Copies the waveset once, and both paste cases below paste it back; (200, 120) lies inside
    // the editor, which takes the right click.
    rightClick(200, 120);
    for (const Case& c : cases) {
        // Mode 2 offers the sample commands and mode 0 the point commands.
        setMode(editor, c.mode);
        sendWaves(4, 0.9f);
        // Each case starts unflagged, with wave 4 at 0.9 as a distinct wave for the commands to
        // work on.
        pumpIdle(40);
        ASSERT_EQ(strip->numFlagged, 0) << c.text;
        holdTicks(true);
        if (*c.text) {
            menus.wanted = c.text;
            rightClick(200, 120);
        } else {
            press(slotX(7), k_slotY, k_ctrl | k_alt);
            release(slotX(7), k_slotY, k_ctrl | k_alt);
        }
        // Commands on the current wave flag only slot 4, either paste flags all 16, and the
        // strip's copy flags slot 7.
        EXPECT_EQ(flagged(), c.flagged) << c.text;
        holdTicks(false);
    }
    // The fetched thumbnail shows the copied wave.
    pumpIdle(20);
    // The last case copied wave 4's 0.9 onto slot 7, so its thumbnail reads 0.5 - 0.36 = 0.14.
    EXPECT_NEAR(strip->slots[7].thumb[3], thumbOf(0.9f), 1e-6f);
}

TEST_F(MultiOrderTest, WithoutClientThumbnailsStayFlat)
{
    // A second strip, never linked, sits below the first at y 400 .. 420.
    auto* alone = dynamic_cast<QV_View_MultiOrder*>(addControl("MultiOrder", {100, 400, 392, 20}));
    ASSERT_NE(alone, nullptr);
    alone->setEditMode(false);
    viewMan->updateTimerChain();
    pumpIdle(30);
    click(slotX(4), 410);
    // Selection works without a client.
    EXPECT_EQ(alone->selected, 4);
    pumpIdle(5);
    // With no client nothing is fetched, and every thumbnail stays at 0.5, which is what thumbOf
    // gives for a silent wave.
    for (const auto& slot : alone->slots)
        for (float v : slot.thumb) EXPECT_EQ(v, 0.5f);
}

TEST_F(MultiOrderTest, ClientIsAWaveSetEditorFoundByName)
{
    // Captures log output so the WOOOPS message of a failed link can be checked.
    GuiLogCapture log;
    QV_ViewControl* knob = addControl("Knob", {10, 10, 28, 28});
    ASSERT_NE(knob, nullptr);
    const struct
    {
        const char* name;
        bool linked;
    } cases[] = {{knob->getName(), false}, {"No Such Control", false}, {editor->getName(), true}};
    // The cases run in order from SetUp's linked state. A name that is not a wave-set editor (the
    // knob comes first) drops the existing link on both sides, and the editor's name links them
    // again.
    for (const auto& c : cases) {
        LogCapture::clear();
        strip->setProperty("clientmultipoint", 1, c.name);
        EXPECT_EQ(strip->getClient() != nullptr, c.linked) << c.name;
        EXPECT_EQ(LogCapture::has("WOOOPS..."), !c.linked) << c.name;
        EXPECT_EQ(editor->getOrderView() == strip, c.linked) << c.name;
    }

    // The setup line names the client while there is one.
    auto lines = [&] {
        // The property lines go through a temporary file and are read back as one string.
        std::FILE* file = std::tmpfile();
        strip->writePropertyLines(file);
        std::string text;
        std::rewind(file);
        for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
        std::fclose(file);
        return text;
    };
    const std::string line = std::string("PROPERTY control='") + strip->getName() +
                             "' name='clientmultipoint' id='1' value='" + editor->getName() + "'";
    EXPECT_NE(lines().find(line), std::string::npos);

    // The attach menu lists wave-set editors only, and links the one chosen.
    strip->attachClient(nullptr);
    // With no client, the clientmultipoint line is left out altogether.
    EXPECT_EQ(lines().find("clientmultipoint"), std::string::npos);
    // This first menu only gathers the offers; the knob is not among them.
    strip->createMenu({110, 310}, true);
    std::vector<std::string> offered;
    for (const auto& entry : menus.submenu("Attach MultiPoint")) offered.push_back(entry.text);
    EXPECT_EQ(offered, std::vector<std::string>{editor->getName()});
    menus.wanted = editor->getName();
    // With the editor's name wanted, the second menu links it on both sides.
    strip->createMenu({110, 310}, true);
    EXPECT_EQ(strip->getClient(), editor);
    EXPECT_EQ(editor->getOrderView(), strip);
}

TEST_F(MultiOrderTest, GoingPartnersAreForgotten)
{
    // An editor announcing that it is going leaves the strip without a client.
    editor->sendMessage(0, k_msgControlGoing, 0, nullptr);
    EXPECT_EQ(strip->getClient(), nullptr);
    strip->attachClient(editor);
    // A strip announcing that it is going clears the editor's order view.
    strip->sendMessage(0, k_msgControlGoing, 0, nullptr);
    EXPECT_EQ(editor->getOrderView(), nullptr);
    // Neither calls the other afterwards.
    click(slotX(3), k_slotY);
    editor->selectWave(5);
    pumpIdle(3);
}

} // namespace

namespace {

TEST_F(MultiOrderTest, FramesShowTheSelectionAndTheTrail)
{
    // A strip with no client at the origin, drawn into its own offscreen context.
    auto* shown = dynamic_cast<QV_View_MultiOrder*>(addControl("MultiOrder", {0, 0, 392, 20}));
    ASSERT_NE(shown, nullptr);
    // Puts each slot at its target, so drawing needs no animation ticks.
    for (int32_t k = 0; k < 16; ++k) shown->slots[k].position = shown->slots[k].target;
    shown->boundsChanged();
    shown->selected = 5;
    shown->trail = 3;
    // Slot 8's changed thumbnail does not alter its grey frame at x 200.
    shown->slots[8].thumb[10] = 0.9f;
    std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 400, 30}));
    ASSERT_NE(context, nullptr);
    context->clear();
    shown->draw(context.get());
    dumpContext(*context, "multiorder");
    auto rgb = [&](int32_t x, int32_t y) {
        uint32_t raw = 0;
        context->getPixel(&raw, x, y);
        // getPixel packs red in the low byte, then green, then blue.
        return std::vector<uint32_t>{raw & 0xff, (raw >> 8) & 0xff, (raw >> 16) & 0xff};
    };
    auto named = [&](const char* name) {
        QV_Colour c;
        c.evaluateAt(viewMan->findColour(name), 0.0f);
        // The named colour is evaluated at 0 and its channels rounded to bytes, so it compares
        // directly with pixels.
        auto byte = [](float v) { return static_cast<uint32_t>(std::lround(v * 255.0f)); };
        return std::vector<uint32_t>{byte(c.red), byte(c.green), byte(c.blue)};
    };
    // Without skin colours the frames take the named fallbacks. Slot k
    // spans x 3.5 + 24.125 k .. + 22.25; the top edge lies on row 0.
    EXPECT_EQ(rgb(130, 0), named("orange")); // selected
    // x 110 falls in slot 4 and x 80 in slot 3, so the trail from slot 3 up to the selected slot 5
    // is framed yellow, while slot 8 (x 200) and slot 2 (x 60) outside it are grey.
    EXPECT_EQ(rgb(110, 0), named("yellow")); // in the trail
    EXPECT_EQ(rgb(80, 0), named("yellow"));
    EXPECT_EQ(rgb(200, 0), named("grey"));
    EXPECT_EQ(rgb(60, 0), named("grey"));
}

} // namespace
