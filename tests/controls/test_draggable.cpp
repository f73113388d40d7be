// The draggable tile: clicks passed through to the control beneath, drags
// carried from one tile to another (cut and zero-filled), its hover outline,
// and the command menu whose value falls back to 0 through the deferred-call
// queue, also when the tick count wraps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "WidgetFixture.h"
#include "controls/QV_View_Draggable.h"
#include "view/QV_ViewMan.h"

using namespace qv_test;

namespace {

// A control that records the input it gets.
class Recorder : public QV_ViewControl
{
public:
    // Each argument to initControl is zero, null or false, so the recorder gets its rectangle and
    // nothing else; it only stands under a tile to show which input passes through.
    explicit Recorder(QV_ViewMan* vm, const QV_Rect& r) : QV_ViewControl(vm, r)
    {
        initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    // Returning true reports the press as handled. Each handler appends one word, so a test can
    // compare the exact sequence of input that reached this control.
    bool mouseDown(const QV_Point&, int32_t) override
    {
        events.push_back("down");
        return true;
    }
    void mouseUp(const QV_Point&, int32_t) override { events.push_back("up"); }
    void mouseDoubleClick(const QV_Point&, int32_t) override { events.push_back("double"); }
    std::vector<std::string> events;
};

class DraggableTest : public WidgetFixture
{
protected:
    // Adds a parameter "Many" with range 0 to 80 and one name per value. Each name is longer than
    // 15 characters and all names share the same first 15 ("command number "), so the menu test
    // can see both the cap on entry count and the cut to each text.
    std::vector<FakeParameter> extraParameters() const override
    {
        auto list = WidgetFixture::extraParameters();
        std::vector<std::string> names;
        // The loop runs i from 0 to 80 inclusive, which gives 81 names and so one for every value
        // in the range 0..80.
        for (int i = 0; i <= 80; ++i) names.push_back("command number " + std::to_string(i) + " long");
        list.push_back({"WMod", "Many", "Many Commands", k_int, 0, 80, 0, k_automatable, names});
        return list;
    }
    QV_View_Draggable* makeTile(const QV_Rect& r, int32_t type, const char* data = nullptr)
    {
        // The dynamic_cast checks that the "Dragable" type really yields a draggable tile. On
        // failure the EXPECT records it and the helper returns nullptr instead of using a wrong
        // type.
        auto* tile = dynamic_cast<QV_View_Draggable*>(addControl("Dragable", r));
        EXPECT_NE(tile, nullptr);
        if (!tile) return nullptr;
        // Leaving edit mode makes clicks and drags reach the tile's runtime handlers. The timer
        // chain update is requested once the control exists.
        tile->setEditMode(false);
        viewMan->requestTimerChainUpdate();
        tile->dragDropType = type;
        if (data) {
            EXPECT_TRUE(bind(tile, "DragData", data));
        }
        return tile;
    }
    void setText(const char* parameter, const std::string& text)
    {
        // The block is as long as the parameter's maxValue and is pre-filled with 'Z'. Any byte
        // past the text therefore stays non-zero, which makes a later zero fill visible; for
        // Text8, setText("") leaves eight 'Z' bytes.
        std::vector<char> block(size_t(info(parameter)->maxValue), 'Z');
        std::memcpy(block.data(), text.data(), std::min(text.size(), block.size()));
        fake->setParameterFromView(param(parameter), block.data());
        // Records are cleared so this priming write never shows up in setCallsOf or lastBlock.
        fake->clearRecords();
    }
    std::vector<uint8_t> lastBlock(const char* parameter)
    {
        const auto calls = fake->setCallsOf(param(parameter));
        // Gives the bytes of the most recent write to the parameter, or an empty vector when
        // nothing was written since the last clear.
        return calls.empty() ? std::vector<uint8_t>{} : calls.back().bytes;
    }
    // A drag from one tile dropped on another, as the view manager runs it.
    void dragOnto(QV_View_Draggable* from, QV_View_Draggable* to)
    {
        uint32_t size = 0;
        // The source is asked for data of its own type, and the same type is passed to drop. A
        // mismatch can only come from the receiver's own dragDropType.
        void* data = from->getDragData(&size, uint32_t(from->dragDropType));
        to->drop({0, 0}, 0, from->dragDropType, size, data);
        // dragLeave follows every drop, as it would when the pointer leaves after releasing, so
        // hover state is reset.
        to->dragLeave();
    }
};

TEST_F(DraggableTest, ClicksPassThroughOnlyWhenAsked)
{
    auto* below = new Recorder(viewMan, {100, 100, 40, 40});
    adopt(below);
    below->setEditMode(false);
    QV_View_Draggable* tile = makeTile({100, 100, 26, 12}, QV_View_Draggable::k_dragText, "Text8");
    // With double-click detection on, doubleClick can deliver a "double" event to the recorder.
    viewMan->detectDoubleClicks = true;
    click(110, 105);
    EXPECT_TRUE(below->events.empty()) << "click-through is off";

    tile->clickThrough = 1;
    // The clock is moved on between clicks so each click stays apart from the one before.
    advanceTicks(1000);
    click(110, 105);
    EXPECT_EQ(below->events, (std::vector<std::string>{"down", "up"}));
    below->events.clear();
    advanceTicks(1000);
    doubleClick(110, 105);
    // Only the presence of "double" is checked, because other events may come with it.
    EXPECT_NE(std::find(below->events.begin(), below->events.end(), "double"), below->events.end());
}

TEST_F(DraggableTest, DropsCopyTheBlockCutAndZeroFilled)
{
    QV_View_Draggable* longTile = makeTile({10, 10, 26, 12}, QV_View_Draggable::k_dragText, "Text64");
    QV_View_Draggable* shortTile = makeTile({50, 10, 26, 12}, QV_View_Draggable::k_dragText, "Text8");
    // The terminator is written into the block, and the rest of the 64 bytes stay 'Z'.
    setText("Text64", std::string("hello world, a long text") + '\0');
    setText("Text8", "");

    dragOnto(longTile, shortTile);
    // The receiver holds 8 bytes, so only the first 8 bytes of the 64-byte block arrive: "hello
    // wo", with no terminator.
    EXPECT_EQ(lastBlock("Text8"), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o'}))
        << "cut to the receiver's size";
    // Once the drop is done, no tile is left registered as the current drag source.
    EXPECT_EQ(QV_View_Draggable::currentDragSource, nullptr);

    // Fewer bytes than the receiver holds: the rest is zero, not stale.
    setText("Text64", "");
    // Three bytes with no terminator. After setText("Text64", "") the block was 64 'Z's, so any
    // 'Z' in the result would be a stale byte.
    const char three[3] = {'a', 'b', 'c'};
    longTile->drop({0, 0}, 0, QV_View_Draggable::k_dragText, 3, const_cast<char*>(three));
    std::vector<uint8_t> expected(64, 0);
    expected[0] = 'a', expected[1] = 'b', expected[2] = 'c';
    EXPECT_EQ(lastBlock("Text64"), expected);
}

TEST_F(DraggableTest, DropsOfAnotherKindOrOntoItselfChangeNothing)
{
    QV_View_Draggable* a = makeTile({10, 10, 26, 12}, QV_View_Draggable::k_dragText, "Text8");
    QV_View_Draggable* b = makeTile({50, 10, 26, 12}, QV_View_Draggable::k_dragMidiFile, "Text64");
    QV_View_Draggable* unbound = makeTile({90, 10, 26, 12}, QV_View_Draggable::k_dragText);
    setText("Text8", "abc");
    fake->clearRecords();
    // Three cases that must write nothing: a tile onto itself, a text drag onto a tile of the
    // midi-file kind, and a drop onto a tile with no bound data.
    dragOnto(a, a);
    dragOnto(a, b);
    dragOnto(a, unbound);
    EXPECT_TRUE(fake->setCalls.empty());
    EXPECT_EQ(QV_View_Draggable::currentDragSource, nullptr) << "any drop on a tile ends the drag";
    // size starts at 99 so the check shows that getDragData sets it to 0 even when it returns
    // null.
    uint32_t size = 99;
    EXPECT_EQ(unbound->getDragData(&size, 3), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST_F(DraggableTest, OutlineShowsOnlyForItsOwnKind)
{
    QV_View_Draggable* tile = makeTile({10, 10, 26, 12}, QV_View_Draggable::k_dragText, "Text8");
    // A drag of another kind must not set the hover outline; only the tile's own dragDropType
    // does.
    tile->dragEnter({15, 15}, 0, QV_View_Draggable::k_dragPresetPaths);
    EXPECT_FALSE(tile->dragHover);
    // For its own kind, dragEnter returns non-null and turns the outline on, and dragLeave turns
    // it off.
    EXPECT_NE(tile->dragEnter({15, 15}, 0, QV_View_Draggable::k_dragText), nullptr);
    EXPECT_TRUE(tile->dragHover);
    tile->dragLeave();
    EXPECT_FALSE(tile->dragHover);
}

TEST_F(DraggableTest, ChosenCommandFallsBackToZeroAfterATenthOfASecond)
{
    // Near 2^31 a signed compare of the due time would fire at once; at the
    // 32-bit wrap it would never fire.
    const struct
    {
        // Tick count at which the click happens.
        uint32_t start;
        const char* what;
    } starts[] = {{1000, "ordinary"}, {0x7fffffd0u, "signed boundary"}, {0xffffffd0u, "32-bit wrap"}};
    for (const auto& s : starts) {
        // A new tile is made for each start, and it is deleted at the end of the loop, so no
        // queued call carries over.
        QV_View_Draggable* tile = makeTile({10, 10, 26, 12}, QV_View_Draggable::k_dragText);
        ASSERT_TRUE(bind(tile, "Commands", "Menu"));
        // The unsigned subtraction wraps when needed, so the clock lands exactly on s.start from
        // wherever it stands.
        advanceTicks(s.start - QV_STD::getTickCount());
        menus.wanted = "none";
        click(15, 15, 0, 3);
        std::vector<std::string> texts;
        for (const auto& e : menus.entries()) texts.push_back(e.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"Resonance", "none", "Drive"})) << s.what;
        // The pick is sent to the host once, as 2.0, right away.
        EXPECT_EQ(hostValues(param("Menu")), std::vector<float>{2.0f}) << s.what;
        pumpIdle(3); // 75 ms
        // After 75 ms the fallback has not fired yet.
        EXPECT_EQ(hostValues(param("Menu")), std::vector<float>{2.0f}) << s.what;
        pumpIdle(2);
        // After 125 ms the fallback has fired exactly once, sending 0.
        EXPECT_EQ(hostValues(param("Menu")), (std::vector<float>{2.0f, 0.0f})) << s.what;
        // Firing removes the call, so the tile's queue is empty again.
        EXPECT_EQ(tile->functorQueue.size(), 0u);
        tile->deleteControl();
        clearRecords();
    }
}

TEST_F(DraggableTest, CommandMenuKeepsToSixtyThreeShortTexts)
{
    QV_View_Draggable* tile = makeTile({10, 10, 26, 12}, QV_View_Draggable::k_dragText);
    ASSERT_TRUE(bind(tile, "Commands", "Many"));
    click(15, 15, 0, 3);
    const auto entries = menus.entries();
    // 81 names are offered but only 63 entries appear.
    ASSERT_EQ(entries.size(), 63u);
    EXPECT_EQ(entries[0].text, "command number ");
    EXPECT_EQ(entries[62].text, "command number ");
    // The tile keeps a text at index 63 as well, already cut to the same 15 characters.
    EXPECT_EQ(std::string(tile->commandTexts[63]), "command number ");
}

TEST(FunctorQueue, RunsDueCallsInOrderAcrossTheWrap)
{
    std::vector<int> ran;
    // The functor holds only a pointer and an id, so running it appends the id to the shared
    // vector.
    struct Note
    {
        std::vector<int>* ran;
        int id;
        void operator()() const { ran->push_back(id); }
    };
    QV_FunctorQueue queue;
    // Calls are added out of order, and the one due after the wrap is added second.
    queue.add(Note{&ran, 1}, 0xfffffff0u);
    queue.add(Note{&ran, 2}, 0x00000010u); // after the wrap
    queue.add(Note{&ran, 3}, 0xfffffff8u);
    // At 0xfffffff7 only call 1 is due; call 3 is one tick ahead.
    queue.run(0xfffffff7u);
    EXPECT_EQ(ran, std::vector<int>{1});
    // At 5, call 3 (0xfffffff8, 13 ticks earlier across the wrap) is due. Call 2 (0x10) is still
    // 11 ticks ahead, so due time decides the order, not insertion.
    queue.run(0x00000005u);
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    queue.run(0x00000010u);
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(queue.size(), 0u);
}

} // namespace
