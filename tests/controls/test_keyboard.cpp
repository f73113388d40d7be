// The on-screen keyboards: layout from the key images, notes and velocities
// under the pointer, glissando, the note-off mode, the older keyboard's
// toggling clicks, held-key drawing, and the guards on what the engine sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RecordingGraphic.h"
#include "WidgetFixture.h"
#include "controls/QV_View_Keyboard.h"
#include "render/QV_AGG_Context.h"
#include "support/LogCapture.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

class KeyboardTest : public WidgetFixture
{
public:
    // Six KMod parameters are added. Two are meters the timer reads, for the sounding note and its
    // velocity. Key and Vel are written by the keyboard itself. KeyP is a 16-byte held-key block,
    // and KeyS is an 8-byte one used to test short blocks.
    std::vector<FakeParameter> extraParameters() const override
    {
        auto list = WidgetFixture::extraParameters();
        list.push_back({"KMod", "KeyM", "Key Meter", k_meter, 0, 127, 60, 0});
        list.push_back({"KMod", "VelM", "Vel Meter", k_meter, 0, 127, 64, 0});
        list.push_back({"KMod", "Key", "Key", k_int, 0, 127, 0});
        list.push_back({"KMod", "Vel", "Vel", k_int, 0, 127, 0});
        list.push_back({"KMod", "KeyP", "Keys", k_complexBinary, 0, 16, 0, 0});
        list.push_back({"KMod", "KeyS", "Short Keys", k_complexBinary, 0, 8, 0, 0});
        return list;
    }

protected:
    int32_t kparam(const char* shortName) const { return fake->indexOf("KMod", shortName); }

    // A V2 keyboard at (10, 300), 648 x 100, outside edit mode: with the
    // images below, white keys 18 wide, black keys 10, octaves 126, black
    // keys 65 high.
    QV_View_KeyboardV2* makeV2(float backgroundWidth = 648)
    {
        auto* keys = dynamic_cast<QV_View_KeyboardV2*>(addControl("KeyboardV2", {10, 300, 648, 100}));
        EXPECT_NE(keys, nullptr);
        if (!keys) return nullptr;
        keys->setEditMode(false);
        setImage(keys, QV_View_KeyboardBase::k_slotBackground, "bg", backgroundWidth, 100);
        setImage(keys, QV_View_KeyboardBase::k_slotTopKey, "key_wp", 18, 100);
        // Each pitch class gets its own image, 10 x 65 for black keys and 18 x 100 for white ones.
        // The slot is k_slotFirstKey plus the pitch class.
        for (int32_t pc = 0; pc < 12; ++pc) {
            const bool black = QV_View_KeyboardBase::isBlackKey(pc);
            setImage(keys, QV_View_KeyboardBase::k_slotFirstKey + pc, imageNames[size_t(pc)], black ? 10.0f : 18.0f,
                     black ? 65.0f : 100.0f);
        }
        // Ports are bound only after the images are set.
        bindPorts(keys);
        return keys;
    }
    // The older keyboard at (10, 300), 720 x 108: white keys 20, octaves 140,
    // black keys 70 high.
    QV_View_Keyboard* makeOld()
    {
        auto* keys = dynamic_cast<QV_View_Keyboard*>(addControl("Keyboard", {10, 300, 720, 108}));
        EXPECT_NE(keys, nullptr);
        if (!keys) return nullptr;
        keys->setEditMode(false);
        bindPorts(keys);
        return keys;
    }
    void bindPorts(QV_ViewControl* keys)
    {
        viewMan->updateTimerChain(); // out of edit mode: the timer runs
        EXPECT_TRUE(bind(keys, "KeyMeter", "KeyM", "KMod"));
        EXPECT_TRUE(bind(keys, "VelMeter", "VelM", "KMod"));
        EXPECT_TRUE(bind(keys, "InternalKey", "Key", "KMod"));
        EXPECT_TRUE(bind(keys, "InternalVel", "Vel", "KMod"));
        EXPECT_TRUE(bind(keys, "KeyPressed", "KeyP", "KMod"));
        // The records are cleared so that notesSent and gestures hold only what the test itself
        // causes.
        clearRecords();
    }
    void setImage(QV_ViewControl* keys, int32_t slot, const std::string& name, float w, float h)
    {
        // The fixture owns the images, so the keyboard can keep pointers to them for the whole
        // test. Every draw of one is recorded into drawn under its name.
        images.push_back(std::make_unique<RecordingGraphic>(&drawn, name.c_str()));
        images.back()->width = w;
        images.back()->height = h;
        keys->setGraphic(images.back().get(), slot);
    }
    // The engine reports these notes held.
    void holdNotes(const std::vector<int>& notes)
    {
        uint8_t bits[16] = {};
        // Note n is bit n % 8 of byte n / 8. For example, 60 is byte 7 bit 4, and 36 is byte 4 bit
        // 4.
        for (int n : notes) bits[n / 8] |= uint8_t(1u << (n % 8));
        fake->setParameterFromView(kparam("KeyP"), bits);
    }
    // What reached the host on the key and velocity ports: "n/v" per note sent.
    std::vector<std::string> notesSent() const
    {
        // Each velocity call is paired with the last key value sent before it. A velocity sent
        // before any key would pair with an empty key.
        std::vector<std::string> out;
        std::string key;
        for (const auto& call : fake->setCalls) {
            if (call.index == kparam("Key")) key = std::to_string(static_cast<int>(call.asFloat()));
            if (call.index == kparam("Vel"))
                out.push_back(key + "/" + std::to_string(static_cast<int>(call.asFloat())));
        }
        return out;
    }
    void drawInto(QV_ViewControl* keys)
    {
        // The 760 x 420 context covers the whole keyboard (10..658 by 300..400). drawn is cleared
        // first, so only this draw is inspected.
        std::unique_ptr<QV_AGG_Context> context(viewMan->createOffscreenContext({0, 0, 760, 420}));
        drawn.clear();
        keys->draw(context.get());
    }

    const std::vector<std::string> imageNames = {"key_cp",  "key_csp", "key_dp",  "key_dsp", "key_ep",  "key_fp",
                                                 "key_fsp", "key_gp",  "key_gsp", "key_ap",  "key_asp", "key_hp"};
    std::vector<RecordingGraphic::Call> drawn;
    std::vector<std::unique_ptr<RecordingGraphic>> images;
};

TEST_F(KeyboardTest, KeyCountComesFromTheBackgroundInWhiteKeys)
{
    const struct
    {
        float backgroundWidth;
        int32_t keys;
        bool warned;
    } cases[] = {{36 * 18, 61, false}, {30 * 18, 49, true}, {22 * 18, 37, false}};
    for (const auto& c : cases) {
        LogCapture log;
        QV_View_KeyboardV2* keys = makeV2(c.backgroundWidth);
        ASSERT_NE(keys, nullptr);
        EXPECT_EQ(keys->keyCount, c.keys) << c.backgroundWidth;
        EXPECT_EQ(log.has("not good: numberOfWhiteKeysDefinedByBGGraphic"), c.warned) << c.backgroundWidth;
        EXPECT_TRUE(log.has("calculated: this is a " + std::to_string(c.keys) + " key keyboard"));
        EXPECT_FLOAT_EQ(keys->whiteWidth, 18.0f);
        EXPECT_FLOAT_EQ(keys->octaveWidth, 126.0f);
        // The left edge of C# is 0.13 of an octave minus 5: 0.13 × 126 − 5 = 11.38.
        EXPECT_FLOAT_EQ(keys->keyLeft[1], 0.13f * 126.0f - 5.0f);
        EXPECT_FLOAT_EQ(keys->blackHeight, 65.0f);
    }
}

TEST_F(KeyboardTest, TopKeyImageWithoutWidthLeavesTheLayout)
{
    QV_View_KeyboardV2* keys = makeV2();
    ASSERT_NE(keys, nullptr);
    LogCapture log;
    // A top-key image of width 0 is refused with a log line, and the layout made earlier is kept.
    // The click at relative (5, 90) still plays C 36 at velocity 114.
    setImage(keys, QV_View_KeyboardBase::k_slotTopKey, "key_wp", 0, 100);
    EXPECT_TRUE(log.has("key_wp has no size"));
    EXPECT_EQ(keys->keyCount, 61);
    EXPECT_FLOAT_EQ(keys->whiteWidth, 18.0f);
    click(15, 390);
    EXPECT_EQ(notesSent().back(), "36/114") << "the keys still play";
}

TEST_F(KeyboardTest, NotesUnderThePointer)
{
    QV_View_KeyboardV2* keys = makeV2();
    ASSERT_NE(keys, nullptr);
    const struct
    {
        float x, y; // relative to the keyboard
        int32_t note;
    } cases[] = {
        {5, 90, 36},                      // C, lower region
        {17, 20, 37},                     // upper region, on C#
        {5, 20, 36},                      // upper region, C left of C#
        {126 + 3 * 18 + 5, 90, 53},       // F of the second octave
        {126 * 5 + 5, 20, 96},            // the lone top key, also in the upper region
        {0.87f * 126 + 4.9f, 30, 46},     // A#
        {0.87f * 126 + 5.5f + 2, 30, 47}, // right of A#: B
    };
    // Points are shifted by the keyboard's origin (10, 300). Above y 65, black keys are tried
    // first. A# spans 0.87 × 126 − 5 = 104.62 to 114.62, so 114.52 hits it and 117.12 falls on B.
    // The top key at 5 × 126 is note 36 + 60 = 96.
    for (const auto& c : cases) EXPECT_EQ(keys->noteAt({10 + c.x, 300 + c.y}), c.note) << c.x << "," << c.y;
}

TEST_F(KeyboardTest, VelocityFollowsTheHeightAndNeverReleases)
{
    QV_View_KeyboardV2* v2 = makeV2();
    QV_View_Keyboard* old = dynamic_cast<QV_View_Keyboard*>(addControl("Keyboard", {10, 100, 720, 108}));
    ASSERT_TRUE(v2 && old);
    const struct
    {
        QV_View_KeyboardBase* keys;
        float y; // relative
        int32_t note;
        int32_t velocity;
    } cases[] = {
        {v2, 100, 36, 127},                    // lower edge of a white key: loudest
        {v2, 0, 36, 1},                        // top edge: softest, not a release
        {v2, 65, 37, 127},                     // lower edge of a black key
        {v2, 50, 36, 63},   {old, 0, 36, 127}, // the old keyboard is loud at the top, never 128
        {old, 108, 36, 1},  {old, 70, 37, 1},
    };
    // The V2 velocity is trunc(127 × y / key height), never below 1. For example, y 90 gives 114,
    // 50 gives 63, and 65 on a black key gives 127. The old keyboard uses 128 − trunc(127 × y /
    // 108), capped at 127, so the top gives 127 and the bottom 1.
    for (const auto& c : cases) {
        const QV_Point p{c.keys->bounds.x + 5, c.keys->bounds.y + c.y};
        const int32_t v = c.keys == v2 ? v2->velocityAt(p, c.note) : old->velocityAt(p, c.note);
        EXPECT_EQ(v, c.velocity) << (c.keys == v2 ? "V2 " : "old ") << c.y;
    }
}

TEST_F(KeyboardTest, PressDragAndReleasePlayAGlissando)
{
    QV_View_KeyboardV2* keys = makeV2();
    ASSERT_NE(keys, nullptr);
    // Relative x 5 is C 36. A drag to x 23 reaches the second white key, D 38. x 24 stays on D,
    // and x 41 reaches E 40. Each change sends the old note off before the new note at velocity
    // 114, which comes from y 90.
    press(15, 390);
    drag(33, 390);
    drag(34, 390); // the same key: nothing new
    drag(51, 390);
    release(51, 390);
    EXPECT_EQ(notesSent(), (std::vector<std::string>{"0/0", "36/114", "36/0", "38/114", "38/0", "40/114"}));
    EXPECT_EQ(keys->internalKey, 40.0f);
    EXPECT_EQ(keys->internalVel, 114.0f) << "without the note-off mode the note goes on";

    clearRecords();
    // Relative x 690 lies beyond the 648-pixel width.
    drag(700, 390); // outside the keyboard: no note
    EXPECT_TRUE(notesSent().empty());
}

TEST_F(KeyboardTest, NoteOffModeReleasesWithTheButtonAndIsAMenuToggle)
{
    QV_View_KeyboardV2* keys = makeV2();
    ASSERT_NE(keys, nullptr);
    // The entry is a toggle. The first menu switches controlMode to 1, so the release now sends
    // 36/0. The second menu answers the same entry: it is shown checked and switches the mode back
    // to 0.
    menus.wanted = "NoteOffOnMouseUp";
    keys->createMenu({20, 320}, true);
    EXPECT_EQ(keys->controlMode, 1);
    ASSERT_NE(menus.find("vertical"), nullptr);
    clearRecords();
    press(15, 390);
    release(15, 390);
    EXPECT_EQ(notesSent(), (std::vector<std::string>{"0/0", "36/114", "36/0"}));

    keys->createMenu({20, 320}, true);
    const auto* entry = menus.find("NoteOffOnMouseUp");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->checked);
    EXPECT_EQ(keys->controlMode, 0);
}

TEST_F(KeyboardTest, PressOnAHeldKeyReleasesOnlyThatKey)
{
    QV_View_KeyboardV2* keys = makeV2();
    ASSERT_NE(keys, nullptr);
    click(15, 390); // 36 on
    holdNotes({36, 60});
    clearRecords();
    // Relative x 257 is two octaves plus one white key's width (5 + 252), so note 60. Because the
    // engine reports 60 held, the press only sends its note-off. The note 36 played earlier is
    // left alone.
    click(15 + 126 * 2, 390); // 60, held by the engine (another source)
    EXPECT_EQ(notesSent(), (std::vector<std::string>{"60/0"}));
}

TEST_F(KeyboardTest, OldKeyboardClicksToggle)
{
    QV_View_Keyboard* keys = makeOld();
    ASSERT_NE(keys, nullptr);
    // On the old keyboard, relative y 100 out of 108 gives velocity 11. Relative x 5 is C 36.
    click(15, 400); // C: 128 - trunc(100 * 127 / 108) = 11
    EXPECT_EQ(notesSent(), (std::vector<std::string>{"0/0", "36/11"}));
    holdNotes({36});
    clearRecords();
    click(15, 400);
    EXPECT_EQ(notesSent(), (std::vector<std::string>{"36/0"}));
    // The engine reports nothing held, so this click plays C again. Its records are dropped, and C
    // is then reported held.
    holdNotes({});
    click(15, 400);
    clearRecords();
    holdNotes({36});
    clearRecords();
    // Relative x 25 is the second 20-pixel white key, D 38.
    click(35, 400); // D: the C still sounding is released first
    EXPECT_EQ(notesSent(), (std::vector<std::string>{"36/0", "38/11"}));
    EXPECT_TRUE(gestures().empty() || !gestures().back().begin) << "the press is not kept";
}

TEST_F(KeyboardTest, HeldKeysAreDrawnWithVelocityDimming)
{
    QV_View_KeyboardV2* keys = makeV2();
    ASSERT_NE(keys, nullptr);
    // With the effect at 1.0, a held key's opacity is its level. Meters of note 60 and velocity 64
    // give 64/127. Note 96 was never metered, so it draws at level 0.
    keys->setProperty("velocityEffectOnAlpha", 0, "1.0");
    fake->setFloatSilently(kparam("KeyM"), 60);
    fake->setFloatSilently(kparam("VelM"), 64);
    holdNotes({60, 96});
    pumpIdle(1); // the timer reads the meters
    drawInto(keys);
    // Only the background and the two held keys are drawn. Note 60 uses pitch class 0's image,
    // key_cp.
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].graphic, "bg");
    EXPECT_EQ(drawn[1].graphic, "key_cp");
    EXPECT_FLOAT_EQ(drawn[1].opacity, 64.0f / 127.0f);
    EXPECT_EQ(drawn[2].graphic, "key_wp") << "the top key has its own image";
    EXPECT_FLOAT_EQ(drawn[2].opacity, 0.0f) << "never played here: level 0";

    keys->setProperty("velocityEffectOnAlpha", 0, "0");
    drawInto(keys);
    EXPECT_FLOAT_EQ(drawn[1].opacity, 1.0f);
}

TEST_F(KeyboardTest, EngineValuesOutsideTheirRangesAreGuarded)
{
    QV_View_KeyboardV2* keys = makeV2();
    ASSERT_NE(keys, nullptr);
    // A meter note of 300 is clamped to 127. In the next step −5 lands on 0, with level 100/127.
    fake->setFloatSilently(kparam("KeyM"), 300);
    fake->setFloatSilently(kparam("VelM"), 127);
    pumpIdle(1);
    EXPECT_FLOAT_EQ(keys->level[127], 1.0f) << "a meter note beyond 127 lands on 127";
    fake->setFloatSilently(kparam("KeyM"), -5);
    fake->setFloatSilently(kparam("VelM"), 100);
    pumpIdle(1);
    EXPECT_FLOAT_EQ(keys->level[0], 100.0f / 127.0f);

    // A held-key block shorter than 16 bytes is not read.
    ASSERT_TRUE(bind(keys, "KeyPressed", "KeyS", "KMod"));
    const uint8_t bits[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    fake->setParameterFromView(kparam("KeyS"), bits);
    pumpIdle(1);
    for (int n = 0; n < 64; ++n) EXPECT_FALSE(keys->isNoteHeld(n)) << n;
}

TEST_F(KeyboardTest, SetupTextWritesPositionsAndModeAndReadsThemBack)
{
    QV_View_KeyboardV2* keys = makeV2();
    ASSERT_NE(keys, nullptr);
    // gs_pos_norm moves G# at once: keyLeft[8] = 0.72 × 126 − 5. The file is read back from the
    // start after writing.
    keys->setProperty("gs_pos_norm", 0, "0.72");
    keys->setProperty("controlMode", 0, "1");
    keys->setProperty("direction", 0, "1");
    EXPECT_FLOAT_EQ(keys->keyLeft[8], 0.72f * 126.0f - 5.0f) << "the layout follows at once";
    std::FILE* file = std::tmpfile();
    keys->writeSetupText(file);
    std::string text;
    std::rewind(file);
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file);
    const std::string prefix = "\nPROPERTY control='" + std::string(keys->getName()) + "' name=";
    // Positions are written with six decimals, and the untouched C# position keeps its default of
    // 0.13.
    EXPECT_NE(text.find(prefix + "'cs_pos_norm' id='0' value='0.130000'"), std::string::npos) << text;
    EXPECT_NE(text.find(prefix + "'gs_pos_norm' id='0' value='0.720000'"), std::string::npos);
    EXPECT_NE(text.find(prefix + "'controlMode' id='0' value='1'"), std::string::npos) << text;
}

} // namespace
