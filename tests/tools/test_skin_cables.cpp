// Cables of the built-in skins stay drawn after the panes and overlays the
// title bar opens above them have come and gone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SkinEditors.h"
#include "Snapshot.h"
#include "editors/QV_View_Wires.h"
#include "render/QV_AGG_Context.h"
#include "support/TempFolder.h"
#include "view/QV_AGG_ViewMan.h"

namespace {

using Pixels = std::vector<uint32_t>;
using Spot = std::pair<int32_t, int32_t>;

QV_Point centreOf(const QV_ViewControl* c)
{
    return {std::floor(c->bounds.x + c->bounds.width / 2), std::floor(c->bounds.y + c->bounds.height / 2)};
}

Pixels picture(SnapshotEditor& editor)
{
    editor.drawAll();
    QV_AGG_Context* window = editor.getContext();
    Pixels out;
    for (int32_t y = 0; y < window->getHeight(); ++y)
        for (int32_t x = 0; x < window->getWidth(); ++x) {
            uint32_t p = 0;
            window->getPixel(&p, x, y);
            out.push_back(p);
        }
    return out;
}

// The points of a path where the editor's picture differs from the picture
// taken before the cable was there.
std::vector<Spot> changedAlong(SnapshotEditor& editor, const Pixels& before, const QV_Point* path, int32_t count)
{
    const int32_t width = editor.getContext()->getWidth();
    const Pixels now = picture(editor);
    std::vector<Spot> spots;
    // Eight spots along every segment: a thinned path has few points.
    for (int32_t i = 0; i + 1 < count; ++i)
        for (int32_t k = 0; k < 8; ++k) {
            const float t = static_cast<float>(k) / 8.0f;
            const auto x = static_cast<int32_t>(path[i].x + (path[i + 1].x - path[i].x) * t);
            const auto y = static_cast<int32_t>(path[i].y + (path[i + 1].y - path[i].y) * t);
            const size_t at = static_cast<size_t>(y) * width + x;
            if (at < now.size() && now[at] != before[at]) spots.emplace_back(x, y);
        }
    return spots;
}

int32_t sameAt(SnapshotEditor& editor, const Pixels& then, const std::vector<Spot>& spots)
{
    const int32_t width = editor.getContext()->getWidth();
    const Pixels now = picture(editor);
    int32_t n = 0;
    for (const Spot& s : spots) {
        const size_t at = static_cast<size_t>(s.second) * width + s.first;
        if (now[at] == then[at]) ++n;
    }
    return n;
}

// A free target socket on screen whose selector offers the source.
QV_View_WireIn* freeTargetFor(QV_AGG_ViewMan* vm, const QV_View_WireOut* source, const QV_View_WireIn* taken)
{
    const char* wanted = source->getName() + std::strlen("Wire@");
    std::vector<QV_ViewControl*> sockets;
    vm->getRootPane()->findControlsOfType("Wire In", sockets);
    for (QV_ViewControl* c : sockets) {
        auto* target = dynamic_cast<QV_View_WireIn*>(c);
        if (!target || target == taken || !target->isVisible(false) || !target->hasTable() || target->getSource())
            continue;
        for (int32_t v = 1; v < 256 && target->valueText(v); ++v)
            if (std::strcmp(target->valueText(v), wanted) == 0) return target;
    }
    return nullptr;
}

void idleTicks(QV_AGG_ViewMan* vm)
{
    for (int i = 0; i < 4; ++i) vm->idle();
}

TEST(SkinCables, StayDrawnAfterEveryPaneOfTheTitleBarOpensAndClosesAndNewOnesDraw)
{
    struct Case
    {
        const char* code;
        const char* cablesShown; // a source socket whose page holds the cables
    };
    for (const Case& c : {Case{"QVEQ", "Wire@LFO1"}, Case{"RID9", "Wire@EnvFollow1"}, Case{"DEZE", "Wire@LFO1"}}) {
        SCOPED_TRACE(c.code);
        qv_test::TempFolderRoot folders("qv_skin_cables_");
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(c.code), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        ASSERT_TRUE(revealControl(vm, c.cablesShown, false));
        std::vector<QV_ViewControl*> outs;
        vm->getRootPane()->findControlsOfType("Wire Out", outs);
        std::vector<std::pair<QV_View_WireOut*, QV_View_WireIn*>> pairs;
        for (QV_ViewControl* o : outs) {
            auto* source = dynamic_cast<QV_View_WireOut*>(o);
            if (!source || !source->isVisible(false)) continue;
            if (QV_View_WireIn* target = freeTargetFor(vm, source, pairs.empty() ? nullptr : pairs[0].second)) {
                pairs.emplace_back(source, target);
                if (pairs.size() == 2) break;
            }
        }
        ASSERT_EQ(pairs.size(), 2u) << "two sources with a free socket each";
        const Pixels bare = picture(editor);

        {
            const QV_Point from = centreOf(pairs[0].first), to = centreOf(pairs[0].second);
            vm->handleMouseDown(from, 0);
            vm->handleMouseDrag({(from.x + to.x) / 2, (from.y + to.y) / 2});
            vm->handleMouseUp(to);
        }
        ASSERT_EQ(pairs[0].second->getSource(), pairs[0].first);
        int32_t count = 0;
        const QV_Point* cable = pairs[0].second->getPath(&count);
        const std::vector<Spot> first = changedAlong(editor, bare, cable, count);
        ASSERT_GT(first.size(), 5u) << "the cable shows";
        const Pixels withCable = picture(editor);

        int32_t opened = 0;
        const std::pair<const char*, const char*> panes[] = {{"PrefsButton", "preferencesPane"},
                                                             {"MidiMapButton", "MidiMapPane"},
                                                             {"MidiLearnButton", "MidiLearnPane"},
                                                             {"BrowserButton", "PresetBrowserPane"}};
        for (const auto& [button, paneName] : panes) {
            auto* b = findInSkin<QV_ViewControl>(vm, button);
            if (!b) continue;
            SCOPED_TRACE(button);
            ++opened;
            for (int press = 0; press < 2; ++press) {
                // Two spots, so that the second press is no double click.
                const QV_Point at{centreOf(b).x + static_cast<float>(press), centreOf(b).y};
                vm->handleMouseDown(at, 0);
                vm->handleMouseUp(at);
                idleTicks(vm);
                editor.drawAll();
                auto* pane = findInSkin<QV_ViewControl>(vm, paneName);
                ASSERT_NE(pane, nullptr);
                EXPECT_EQ(pane->isVisible(false), press == 0);
            }
            EXPECT_EQ(sameAt(editor, withCable, first), static_cast<int32_t>(first.size()));
        }
        EXPECT_GE(opened, 3) << "preferences, MIDI map and MIDI learn at least";

        // A cable being dragged shows while the mouse is still down.
        const QV_Point from = centreOf(pairs[1].first), to = centreOf(pairs[1].second);
        const QV_Point start{pairs[1].first->bounds.x + pairs[1].first->bounds.width / 2,
                             pairs[1].first->bounds.y + pairs[1].first->bounds.height / 2};
        vm->handleMouseDown(from, 0);
        vm->handleMouseDrag(to);
        QV_Point dragged[256];
        const int32_t n = buildCablePath(start, to, dragged);
        EXPECT_GT(changedAlong(editor, bare, dragged, n).size(), 5u) << "the dragged cable shows";
        vm->handleMouseUp(to);
        ASSERT_EQ(pairs[1].second->getSource(), pairs[1].first);
        int32_t m = 0;
        const QV_Point* path = pairs[1].second->getPath(&m);
        EXPECT_GT(changedAlong(editor, bare, path, m).size(), 5u) << "the new cable shows";
    }
}

} // namespace
