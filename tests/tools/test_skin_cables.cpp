// Cables of the built-in skins stay drawn after the panes and overlays the
// title bar opens above them have come and gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "EngineViewInterface.h"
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

// Every target socket shown now gets a cable from the first shown source its
// selector offers; answers how many did. The engine sets the values, as a
// preset or the host would.
int32_t connectShownSockets(SnapshotEditor& editor)
{
    QV_AGG_ViewMan* vm = editor.getViewMan();
    std::vector<QV_ViewControl*> found;
    std::vector<QV_View_WireOut*> sources;
    vm->getRootPane()->findControlsOfType("Wire Out", found);
    for (QV_ViewControl* c : found)
        if (auto* s = dynamic_cast<QV_View_WireOut*>(c); s && s->isVisible(false)) sources.push_back(s);
    found.clear();
    vm->getRootPane()->findControlsOfType("Wire In", found);
    int32_t connected = 0;
    for (QV_ViewControl* c : found) {
        auto* in = dynamic_cast<QV_View_WireIn*>(c);
        if (!in || !in->isVisible(false) || !in->hasTable()) continue;
        for (const QV_View_WireOut* source : sources) {
            const int32_t v = in->valueNaming(source);
            if (v <= 0) continue;
            const float f = static_cast<float>(v);
            editor.getEditorInterface()->setParameterFromView(in->getParamInfo(QV_View_WireIn::k_wireParam)->ParamID,
                                                              &f);
            ++connected;
            break;
        }
    }
    return connected;
}

// What the window holds now, without drawing anything first.
Pixels windowPixels(SnapshotEditor& editor)
{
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

// Eight device pixels along every segment of a cable's path.
std::vector<Spot> spotsAlong(const QV_Point* path, int32_t count, float scale)
{
    std::vector<Spot> spots;
    for (int32_t i = 0; i + 1 < count; ++i)
        for (int32_t k = 0; k < 8; ++k) {
            const float t = static_cast<float>(k) / 8.0f;
            spots.emplace_back(static_cast<int32_t>((path[i].x + (path[i + 1].x - path[i].x) * t) * scale),
                               static_cast<int32_t>((path[i].y + (path[i + 1].y - path[i].y) * t) * scale));
        }
    return spots;
}

int32_t differingSpots(const Pixels& a, const Pixels& b, const std::vector<Spot>& spots, int32_t width)
{
    int32_t n = 0;
    for (const Spot& s : spots)
        if (a[size_t(s.second) * width + s.first] != b[size_t(s.second) * width + s.first]) ++n;
    return n;
}

// The idle ticks draw what was invalidated, as in a host.
void tickAndDrawDirty(QV_AGG_ViewMan* vm)
{
    for (int i = 0; i < 4; ++i) {
        vm->idle();
        vm->draw(nullptr);
    }
}

// Pixels of the device rectangle r (in editor units at scale s) where a and b differ.
int32_t differencesInside(const Pixels& a, const Pixels& b, int32_t width, const QV_Rect& r, float s)
{
    int32_t n = 0;
    const auto height = static_cast<int32_t>(a.size() / size_t(width));
    for (auto y = std::max(0, static_cast<int32_t>(std::ceil(r.y * s)));
         y < std::min(height, static_cast<int32_t>((r.y + r.height) * s)); ++y)
        for (auto x = std::max(0, static_cast<int32_t>(std::ceil(r.x * s)));
             x < std::min(width, static_cast<int32_t>((r.x + r.width) * s)); ++x)
            if (a[size_t(y) * width + x] != b[size_t(y) * width + x]) ++n;
    return n;
}

int32_t differencesOutside(const Pixels& a, const Pixels& b, int32_t width, const QV_Rect& r, float s)
{
    int32_t all = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) ++all;
    return all - differencesInside(a, b, width, r, s);
}

// Each edition with a socket on the page that holds its cables.
struct CabledPage
{
    const char* code;
    const char* cablesShown;
};
const CabledPage k_cabledPages[] = {{"QVEQ", "Wire@LFO1"}, {"RID9", "WireInEQ1B1FMS"}, {"DEZE", "Wire@LFO1"}};

// The cable layer lies above the page and below what opens over it: with
// the preferences, the MIDI map or a browser open, the pane looks exactly
// as it does without cables, while the cables beside it still show. Both
// the whole redraw and the idle ticks' partial ones are looked at.
TEST(SkinCables, LieAboveThePageAndBelowThePanesOpenedOverIt)
{
    const std::pair<const char*, const char*> panes[] = {{"PrefsButton", "preferencesPane"},
                                                         {"MidiMapButton", "MidiMapPane"},
                                                         {"BrowserButton", "PresetBrowserPane"},
                                                         {"TuningSaver", "TuningBrowserPane"}};
    for (const CabledPage& c : k_cabledPages)
        for (const float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(scale));
            qv_test::TempFolderRoot folders("qv_skin_cables_panes_");
            SnapshotEditor editor;
            std::string error;
            ASSERT_TRUE(editor.open(skinOptionsFor(c.code, scale), error)) << error;
            QV_AGG_ViewMan* vm = editor.getViewMan();
            ASSERT_TRUE(revealControl(vm, c.cablesShown, false));
            const int32_t width = editor.getContext()->getWidth();
            int32_t opened = 0;
            for (const auto& [button, paneName] : panes) {
                auto* b = findInSkin<QV_ViewControl>(vm, button);
                if (!b || !b->isVisible(false)) continue;
                SCOPED_TRACE(paneName);
                const auto press = [&](float dx) {
                    // Window pixels; moved a little each time, so that no
                    // press counts as a double click.
                    const QV_Point at{(centreOf(b).x + dx) * scale, centreOf(b).y * scale};
                    vm->handleMouseDown(at, 0);
                    vm->handleMouseUp(at);
                    tickAndDrawDirty(vm);
                };
                // Open over the bare page, then closed again.
                press(0);
                auto* pane = findInSkin<QV_ViewControl>(vm, paneName);
                ASSERT_NE(pane, nullptr);
                ASSERT_TRUE(pane->isVisible(false));
                // The pane inside its border: a partial redraw may leave the
                // border's outer pixel row as the page had it, cables or not.
                const QV_Rect area{pane->bounds.x + 1, pane->bounds.y + 1, pane->bounds.width - 2,
                                   pane->bounds.height - 2};
                const Pixels bareOpen = picture(editor);
                press(1);
                ASSERT_FALSE(pane->isVisible(false));
                const Pixels bareClosed = picture(editor);

                ASSERT_GT(connectShownSockets(editor), 0);
                const Pixels cabledClosed = picture(editor);
                ASSERT_GT(differencesInside(cabledClosed, bareOpen, width, area, scale), 0);

                // Opened over the cables: the idle ticks' partial redraw,
                // then the whole one.
                press(2);
                ASSERT_TRUE(pane->isVisible(false));
                EXPECT_EQ(differencesInside(windowPixels(editor), bareOpen, width, area, scale), 0) << "partial";
                const Pixels cabledOpen = picture(editor);
                EXPECT_EQ(differencesInside(cabledOpen, bareOpen, width, area, scale), 0) << "whole";
                // Cables reaching beyond the pane still show there.
                const QV_Rect& covered = pane->bounds;
                if (differencesOutside(cabledClosed, bareClosed, width, covered, scale) > 0) {
                    EXPECT_GT(differencesOutside(cabledOpen, bareOpen, width, covered, scale), 0);
                }
                // Closed: the cables are back as they were.
                press(3);
                EXPECT_EQ(differencesInside(windowPixels(editor), cabledClosed, width, area, scale), 0) << "partial";
                EXPECT_EQ(differencesInside(picture(editor), cabledClosed, width, area, scale), 0) << "whole";
                ++opened;
                // Bare again for the next pane.
                std::vector<QV_ViewControl*> ins;
                vm->getRootPane()->findControlsOfType("Wire In", ins);
                for (QV_ViewControl* in : ins) {
                    const float zero = 0;
                    if (in->getParamInfo(QV_View_WireIn::k_wireParam))
                        editor.getEditorInterface()->setParameterFromView(
                            in->getParamInfo(QV_View_WireIn::k_wireParam)->ParamID, &zero);
                }
                tickAndDrawDirty(vm);
            }
            EXPECT_GE(opened, 2) << "the preferences and the MIDI map at least";
        }
}

// A cable shows only while both its sockets do: a page switched away hides
// the cables of its sockets, including the stretch over the panes shown on
// every page, and switching back shows them again.
TEST(SkinCables, ShowOnlyWhileBothTheirSocketsAreShown)
{
    for (const CabledPage& c : k_cabledPages)
        for (const float scale : {1.0f, 2.0f}) {
            SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(scale));
            qv_test::TempFolderRoot folders("qv_skin_cables_pages_");
            SnapshotEditor editor;
            std::string error;
            ASSERT_TRUE(editor.open(skinOptionsFor(c.code, scale), error)) << error;
            QV_AGG_ViewMan* vm = editor.getViewMan();
            auto* pages = findInSkin<QV_ViewControl>(vm, "PagePane");
            ASSERT_NE(pages, nullptr);
            ASSERT_TRUE(revealControl(vm, c.cablesShown, false));
            const int32_t cablesPage = pages->getCurrentLayer();
            const Pixels bare = picture(editor);
            ASSERT_GT(connectShownSockets(editor), 0);
            tickAndDrawDirty(vm);
            const Pixels cabled = picture(editor);
            const int32_t width = editor.getContext()->getWidth();
            // Spots along every cable, where it shows on its own page.
            std::vector<Spot> spots;
            std::vector<QV_ViewControl*> ins;
            vm->getRootPane()->findControlsOfType("Wire In", ins);
            for (QV_ViewControl* in : ins) {
                auto* socket = dynamic_cast<QV_View_WireIn*>(in);
                if (!socket || !socket->getSource()) continue;
                int32_t count = 0;
                const QV_Point* path = socket->getPath(&count);
                for (const Spot& spot : spotsAlong(path, count, scale))
                    if (cabled[size_t(spot.second) * width + spot.first] !=
                        bare[size_t(spot.second) * width + spot.first])
                        spots.push_back(spot);
            }
            ASSERT_GT(spots.size(), 20u);
            for (int32_t layer = 0; layer < pages->getNumLayers(); ++layer) {
                if (layer == cablesPage) continue;
                SCOPED_TRACE(pages->getLayerName(layer));
                pages->setLayer(layer);
                tickAndDrawDirty(vm);
                const Pixels partial = windowPixels(editor);
                // The page as it is now (its values may show the cables'
                // selectors) with nothing of the top layer drawn.
                vm->suspendTopLayer(true);
                const Pixels withoutCables = windowPixels(editor);
                vm->suspendTopLayer(false);
                EXPECT_EQ(differingSpots(partial, withoutCables, spots, width), 0) << "partial";
                EXPECT_EQ(differingSpots(windowPixels(editor), withoutCables, spots, width), 0) << "whole";
                pages->setLayer(cablesPage);
                tickAndDrawDirty(vm);
                EXPECT_EQ(differingSpots(windowPixels(editor), cabled, spots, width), 0) << "back, partial";
            }
        }
}

// An edition whose skin gives its cables a page of their own, and a source
// socket on that page. Six-band's sockets sit beside their controls instead.
struct CablesPage
{
    const char* code;
    const char* socket;
};

class RestingCables : public ::testing::TestWithParam<CablesPage>
{};

// A page of cables stays readable however it is patched: with every input
// taking each source in turn, no resting cable draws over a label of the
// page. Checked in pixels at both ends of the GUI scale.
TEST_P(RestingCables, LeaveEveryLabelOfTheirPageClear)
{
    const CablesPage& page = GetParam();
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        qv_test::TempFolderRoot folders("qv_skin_cables_rest_");
        SnapshotEditor editor;
        std::string error;
        ASSERT_TRUE(editor.open(skinOptionsFor(page.code, scale), error)) << error;
        QV_AGG_ViewMan* vm = editor.getViewMan();
        ASSERT_TRUE(revealControl(vm, page.socket, false));
        qv_test::EngineViewInterface* vi = editor.getEditorInterface();

        std::vector<QV_ViewControl*> found;
        std::vector<QV_View_WireOut*> sources;
        std::vector<QV_View_WireIn*> inputs;
        std::vector<QV_ViewControl*> labels;
        vm->getRootPane()->findControlsOfType("Wire Out", found);
        for (QV_ViewControl* c : found)
            if (auto* s = dynamic_cast<QV_View_WireOut*>(c); s && s->isVisible(false)) sources.push_back(s);
        found.clear();
        vm->getRootPane()->findControlsOfType("Wire In", found);
        for (QV_ViewControl* c : found)
            if (auto* in = dynamic_cast<QV_View_WireIn*>(c); in && in->isVisible(false) && in->hasTable())
                inputs.push_back(in);
        found.clear();
        vm->getRootPane()->findControlsOfType("Label", found);
        for (QV_ViewControl* c : found)
            if (c->isVisible(false)) labels.push_back(c);
        ASSERT_GT(sources.size(), 10u);
        ASSERT_GT(inputs.size(), 20u);

        const auto setAll = [&](const QV_View_WireOut* source) {
            const char* wanted = source ? source->getName() + std::strlen("Wire@") : nullptr;
            int32_t connected = 0;
            for (QV_View_WireIn* in : inputs) {
                float v = 0;
                for (int32_t k = 1; wanted && k < 256 && in->valueText(k); ++k)
                    if (std::strcmp(in->valueText(k), wanted) == 0) v = static_cast<float>(k);
                vi->setParameterFromView(in->getParamInfo(QV_View_WireIn::k_wireParam)->ParamID, &v);
                if (v > 0) ++connected;
            }
            idleTicks(vm);
            editor.drawAll();
            return connected;
        };
        const auto labelPixels = [&](const QV_ViewControl* label) {
            Pixels out;
            QV_AGG_Context* window = editor.getContext();
            const QV_Rect r = label->bounds;
            for (auto y = static_cast<int32_t>(r.y * scale); y < static_cast<int32_t>((r.y + r.height) * scale); ++y)
                for (auto x = static_cast<int32_t>(r.x * scale); x < static_cast<int32_t>((r.x + r.width) * scale);
                     ++x) {
                    uint32_t p = 0;
                    window->getPixel(&p, x, y);
                    out.push_back(p);
                }
            return out;
        };
        setAll(nullptr);
        std::vector<Pixels> bare;
        for (const QV_ViewControl* label : labels) bare.push_back(labelPixels(label));
        for (const QV_View_WireOut* source : sources) {
            SCOPED_TRACE(source->getName());
            if (setAll(source) == 0) continue;
            for (size_t i = 0; i < labels.size(); ++i)
                EXPECT_TRUE(labelPixels(labels[i]) == bare[i]) << labels[i]->getName() << " is crossed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SkinCables, RestingCables,
                         ::testing::Values(CablesPage{"DEZE", "Wire@LFO1"}, CablesPage{"QVEQ", "Wire@LFO1"}),
                         [](const ::testing::TestParamInfo<CablesPage>& info) { return std::string(info.param.code); });

} // namespace
