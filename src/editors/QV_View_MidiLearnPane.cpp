#include "editors/QV_View_MidiLearnPane.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

#include "controls/QV_ContextPlacement.h"
#include "controls/QV_View_Button.h"
#include "controls/QV_View_LayerSelector.h"
#include "core/QV_STD.h"
#include "editors/QV_View_ControlLink.h"
#include "params/MidiAssignMap.h"
#include "render/QV_BlendMode.h"
#include "render/QV_Context.h"
#include "view/QV_ViewControl_Tree.h"
#include "view/QV_ViewMan.h"

namespace {

// Menu item kinds of the base that the learn popup uses.
constexpr int32_t k_kindMidiLearn = 26;
constexpr int32_t k_kindMidiUnlearn = 27;
constexpr int32_t k_contextMenuTag = 0x7fffffff;

// Shown, and so is every container above it.
bool shownWithParents(const QV_ViewControl* c)
{
    for (; c; c = c->getParentControl())
        if (!c->isVisible(false)) return false;
    return true;
}

// The starting points of the poll counters: several overlays (one per open
// editor) should not all poll on the same tick.
std::minstd_rand& pollGenerator()
{
    static std::minstd_rand generator{std::random_device{}()};
    return generator;
}

bool isType(const QV_ViewControl* control, const char* typeName)
{
    const ControlTypeInfo* type = control ? control->getControlTypeInfo() : nullptr;
    return type && std::strcmp(type->typeName, typeName) == 0;
}

bool passesThroughToSelector(QV_ViewControl* control)
{
    if (!isType(control, "LayerSelector")) return false;
    auto* selector = dynamic_cast<QV_View_LayerSelector*>(control);
    return selector && selector->isThroughMidiLearn();
}

// Layer selectors that let presses through, and racks, stay usable under the
// overlay (a learnable control is never passed through).
bool passesThrough(QV_ViewControl* control)
{
    if (!control || control->isMidiLearnable()) return false;
    return passesThroughToSelector(control) || isType(control, "Rack");
}

// Controls whose several parameters one controller drives together.
bool learnsAllAtOnce(QV_ViewControl* control)
{
    return dynamic_cast<QV_View_ControlLink*>(control) || dynamic_cast<QV_View_Button*>(control);
}

bool sameRects(const std::vector<QV_Rect>& a, const std::vector<QV_Rect>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height)
            return false;
    return true;
}

QV_ViewControl* findFromRoot(QV_ViewControl* control, const char* name)
{
    QV_ViewMan* vm = control->getViewManager();
    QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
    return rootPane ? dynamic_cast<QV_ViewControl*>(rootPane->findByName(name)) : nullptr;
}

} // namespace

const ControlTypeInfo QV_View_MidiLearnPane::typeInfo = {"MidiLearnPane", 200, 200, 0, &QV_View_MidiLearnPane::create,
                                                         nullptr,         0};

QV_ViewControl* QV_View_MidiLearnPane::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_MidiLearnPane(viewMan, bounds);
}

void QV_View_MidiLearnPane::seedPollCounter(uint32_t seed) { pollGenerator().seed(seed); }

QV_View_MidiLearnPane::QV_View_MidiLearnPane(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_View_Pane(viewMan, rect), clickThroughAlpha(k_startAlpha), covered(), passThroughTarget(nullptr),
      redrawCountdown(0), lastWriteCount(-1), pollCounter(static_cast<int32_t>(pollGenerator()() % 50u)),
      hidGeneralLink(false), maskImage(nullptr), backgroundImage(nullptr), maskedImage(nullptr), bandMask(nullptr),
      alongRows(nullptr), alongColumns(nullptr), savedBoxes(), savedPixels(), maskedCutOuts(), maskedLevel(0),
      maskedValid(false), showMasked(false), imagePixels(0), imageAlpha(-1.0f), imageScale(0.0f), imageBounds{},
      imageColour(0), imageCutOuts(), rebuild(true), cutOutColour()
{
    char paneName[k_guiNameSize];
    QV_STD::Snprintf(paneName, sizeof(paneName), "MidiLearnPane %d", instanceNumber);
    setName(paneName);
    creator = &QV_View_MidiLearnPane::create;
    // The pane's set-up already made the "LayerMem" port and the four
    // colour slots; the overlay only adds the timer.
    level = k_zLayer;
    setTimerActive(true);
}

QV_View_MidiLearnPane::~QV_View_MidiLearnPane() { freeImages(); }

const ControlTypeInfo* QV_View_MidiLearnPane::getControlTypeInfo() const { return &typeInfo; }

void QV_View_MidiLearnPane::freeImages()
{
    delete maskImage;
    delete backgroundImage;
    delete maskedImage;
    delete bandMask;
    delete alongRows;
    delete alongColumns;
    maskImage = nullptr;
    backgroundImage = nullptr;
    maskedImage = nullptr;
    bandMask = alongRows = alongColumns = nullptr;
    savedBoxes.clear();
    savedPixels.clear();
    maskedValid = false;
    showMasked = false;
}

const QV_Context* QV_View_MidiLearnPane::getBackgroundPicture() const
{
    return showMasked && maskedImage ? maskedImage : backgroundImage;
}

void QV_View_MidiLearnPane::setClickThroughAlpha(float alpha)
{
    clickThroughAlpha = alpha;
    invalidate();
}

// ---------------------------------------------------------------------------
// Finding what lies beneath
// ---------------------------------------------------------------------------

QV_ViewControl* QV_View_MidiLearnPane::getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best)
{
    return QV_View_Pane::getControlInPoint(point, relative, best);
}

bool QV_View_MidiLearnPane::isVisible(bool forHitTest) const
{
    if (forHitTest && clickThrough && !isInEditMode()) return false;
    return QV_View_Pane::isVisible(forHitTest);
}

QV_ViewControl* QV_View_MidiLearnPane::findControlBeneath(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
    if (!rootPane) return nullptr;
    const uint8_t was = clickThrough;
    setClickThrough(true);
    QV_ViewControl* found = rootPane->getControlInPoint(point, false, nullptr);
    clickThrough = was;
    return found == this ? nullptr : found;
}

void QV_View_MidiLearnPane::collectCoveredControls()
{
    covered.clear();
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
    if (!rootPane) return;
    const uint8_t was = clickThrough;
    setClickThrough(true);
    collectControlsOnTop(rootPane, covered, getZLayer() - 1);
    clickThrough = was;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void QV_View_MidiLearnPane::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgMidiAssignChanged) {
        QV_STD::debugPrint("QV_View_MidiLearnPane::receiveMessage QV_Message_MidiAssignChanged will redraw");
        redrawCountdown = k_assignChangedTicks;
        return;
    }
    if (message == k_msgControlGoing && sender) {
        covered.erase(std::remove(covered.begin(), covered.end(), static_cast<QV_ViewControl*>(sender)), covered.end());
        if (passThroughTarget == sender) passThroughTarget = nullptr;
    }
    QV_View_Pane::receiveMessage(sender, message, value, data);
}

void QV_View_MidiLearnPane::receiveCom(const char* subject, const char* text)
{
    if (!subject || !text) return;
    QV_STD::debugPrint("QV_View_MidiLearnPane::receiveCom: %s %s", subject, text);
    if (std::strcmp(subject, "MIDI_ASSIGN_MAP_CHANGED") != 0) return;
    char* end = nullptr;
    errno = 0;
    const long count = std::strtol(text, &end, 10);
    if (end == text || errno != 0 || count < INT_MIN || count > INT_MAX) {
        QV_STD::debugPrint("format error.. will not do anything");
        return;
    }
    takeWriteCount(static_cast<int32_t>(count));
}

void QV_View_MidiLearnPane::takeWriteCount(int32_t count)
{
    if (count == lastWriteCount) return;
    if (QV_ViewMan* vm = getViewManager()) vm->reloadMidiAssignments();
    lastWriteCount = count;
    invalidate();
}

// ---------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------

bool QV_View_MidiLearnPane::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    QV_ViewControl* found = findControlBeneath(point);
    if (found) QV_STD::debugPrint("found %s", found->getName());

    if (passesThrough(found)) {
        const bool taken = found->mouseDown(point, modifiers);
        redrawCountdown = k_passThroughTicks;
        passThroughTarget = taken ? found : nullptr;
        return taken;
    }

    if (found && found->isMidiLearnable()) {
        std::vector<params_Info*> learnable;
        found->getLearnableParameters(learnable);
        if (learnable.size() == 1) {
            vm->midiLearnParameter(learnable[0]->ParamID);
        } else if (learnable.empty()) {
            QV_STD::debugPrint("weird control has no learnable params connected?");
        } else if (learnsAllAtOnce(found)) {
            QV_STD::debugPrint("weird control with many learnable params is QV_View_ControlLink...");
            vm->midiLearnParameter(learnable[0]->ParamID);
            for (size_t i = 1; i < learnable.size(); ++i) vm->addMidiLearnParameter(learnable[i]->ParamID);
        } else {
            QV_STD::debugPrint("weird control has many learnable params...");
            // The learn entries of the context menus are left out while the
            // overlay is open, so the overlay lists the parameters itself.
            vm->beginPopupMenu(this, point, 0);
            const int32_t learnMenu = vm->addSubMenu(0, "MidiLearn", nullptr);
            const int32_t unlearnMenu = vm->addSubMenu(0, "MidiUnLearn", nullptr);
            for (size_t i = 0; i < learnable.size(); ++i) {
                const int32_t argument = static_cast<int32_t>(i) << 16;
                vm->addMenuItem(learnMenu, argument | k_kindMidiLearn, learnable[i]->name, nullptr, 0, learnable[i]);
                vm->addMenuItem(unlearnMenu, argument | k_kindMidiUnlearn, learnable[i]->name, nullptr, 0,
                                learnable[i]);
            }
            vm->showPopupMenu();
            invalidate();
            return false;
        }
    } else {
        vm->cancelMidiLearn();
    }
    invalidate();
    return QV_View_Pane::mouseDown(point, modifiers);
}

void QV_View_MidiLearnPane::mouseDoubleClick(const QV_Point& point, int32_t /*modifiers*/)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    QV_ViewControl* found = findControlBeneath(point);
    if (found && found->isMidiLearnable()) {
        std::vector<params_Info*> learnable;
        found->getLearnableParameters(learnable);
        if (learnable.size() == 1) {
            vm->midiUnlearnParameter(learnable[0]->ParamID);
        } else if (learnable.size() > 1 && learnsAllAtOnce(found)) {
            QV_STD::debugPrint(
                "weird control is QV_View_ControlLink, will unlearn all midi assigns of connected controls");
            for (params_Info* p : learnable) vm->midiUnlearnParameter(p->ParamID);
        } else if (learnable.size() > 1) {
            QV_STD::debugPrint("weird control has many learnable params...don't know what to do..");
        }
    }
    vm->cancelMidiLearn();
    invalidate();
}

void QV_View_MidiLearnPane::mouseDrag(const QV_Point& point, int32_t modifiers)
{
    if (!passThroughTarget) return;
    passThroughTarget->mouseDrag(point, modifiers);
    invalidate();
    redrawCountdown = k_passThroughTicks;
}

void QV_View_MidiLearnPane::mouseUp(const QV_Point& /*point*/, int32_t /*modifiers*/) { passThroughTarget = nullptr; }

void QV_View_MidiLearnPane::mouseWheel(int32_t direction, int32_t modifiers)
{
    QV_STD::debugPrint("QV_View_MidiLearnPane::mouseWheel( int amount, UInt32 inModifiers )");
    const QV_Point centre{bounds.x + bounds.width / 2, bounds.y + bounds.height / 2};
    QV_ViewControl* found = findControlBeneath(centre);
    QV_ViewControl* rack = isType(found, "Rack") ? found : findParentRack(found);
    if (!rack) return;
    rack->mouseWheel(direction, modifiers);
    if (QV_ViewMan* vm = getViewManager()) vm->setWheelControl(this);
    invalidate();
    redrawCountdown = k_passThroughTicks;
}

bool QV_View_MidiLearnPane::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (!item || index == 0) return true;
    const bool handled = QV_View_Pane::performMenu(position, menuValue, index, item);
    if (menuValue != k_contextMenuTag) invalidate();
    return handled;
}

// ---------------------------------------------------------------------------
// Timer and visibility
// ---------------------------------------------------------------------------

void QV_View_MidiLearnPane::timer()
{
    QV_View_Pane::timer();
    if (redrawCountdown > 0) {
        rebuild = true;
        --redrawCountdown;
        collectCoveredControls();
        invalidate();
    }
    pollCounter = (pollCounter + 1) % 50;
    if (pollCounter % k_pollTicks == 0 && visible) takeWriteCount(static_cast<int32_t>(MidiAssignMap::getWriteCount()));
}

void QV_View_MidiLearnPane::setVisible(bool show, int32_t layerMask, bool withSiblings)
{
    const bool wasVisible = visible;
    QV_View_Pane::setVisible(show, layerMask, withSiblings);
    // Showing and hiding are acted on once, when the overlay really opens or
    // closes (calls that pass along siblings change nothing here).
    if (wasVisible == visible) return;
    QV_ViewMan* vm = getViewManager();
    if (visible) {
        if (QV_ViewControl* browser = findFromRoot(this, "PresetBrowserOVL"); browser && browser->isVisible())
            browser->setVisible(false, k_allLayers, false);
        if (QV_ViewControl* link = findFromRoot(this, "GeneralLinkOVL"); link && link->isVisible()) {
            link->setVisible(false, k_allLayers, false);
            hidGeneralLink = true;
        }
        // Drawn over everything, however it was shown.
        if (vm) vm->setTopLayerControl(this, true, 0);
        rebuild = true;
        collectCoveredControls();
    } else {
        if (hidGeneralLink)
            if (QV_ViewControl* link = findFromRoot(this, "GeneralLinkOVL")) link->setVisible(true, k_allLayers, false);
        hidGeneralLink = false;
        passThroughTarget = nullptr;
    }
    if (vm) vm->cancelMidiLearn();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

// The mask is softened by one-pole passes with a factor of 0.8 along rows
// and columns. A chain of them settles exactly (to the float of its input
// byte) within 15 steps of a constant input, from any start: a cut-out
// changes the softened mask only within that many rows of its own rows, and
// a band of rows softened on its own, from rest, gives the whole canvas's
// values once its chains have run over as many unchanged rows. Both margins
// are twice that. The rows are whole, so the passes along them are exact.
constexpr int32_t k_maskReach = 32;
constexpr int32_t k_maskRunIn = 32;
constexpr float k_maskSoftening = 0.2f;

QV_View_MidiLearnPane::PixelBox QV_View_MidiLearnPane::pixelBoxOf(const QV_Rect& r) const
{
    // The images map an editor point p to pixel (p - bounds corner) * scale
    // and fill whole pixels from the truncated edges; one more pixel each
    // way is kept in case.
    const float s = imageScale;
    const int32_t w = maskImage->getWidth(), h = maskImage->getHeight();
    const auto edge = [](float v, int32_t hi) {
        if (!(v >= -1.0f)) return -1; // NaN too
        return v > static_cast<float>(hi) + 1 ? hi + 1 : static_cast<int32_t>(v);
    };
    const int32_t x0 = std::max(edge(s * (r.x - bounds.x), w) - 1, 0);
    const int32_t y0 = std::max(edge(s * (r.y - bounds.y), h) - 1, 0);
    const int32_t x1 = std::min(edge(s * (r.x - bounds.x + r.width), w) + 1, w);
    const int32_t y1 = std::min(edge(s * (r.y - bounds.y + r.height), h) + 1, h);
    return PixelBox{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

void QV_View_MidiLearnPane::remakeMaskedRows(int32_t first, int32_t last, bool settled)
{
    const int32_t w = maskImage->getWidth(), h = maskImage->getHeight();
    // Run-in rows above and below, unless the band reaches the edge, where
    // the chains start from rest as on the whole canvas. Rows whose column
    // chains have settled need neither: those passes leave them as they are.
    const int32_t top = settled ? first : first <= k_maskRunIn ? 0 : first - k_maskRunIn;
    const int32_t bottom = settled ? last : std::min(h, last + k_maskRunIn);
    const int32_t rows = bottom - top;
    // Only the mask's alpha (its red) is used, and each channel of a pixel
    // is softened by a chain of its own: four rows' alphas are softened along
    // the rows as the four channels of one row, then four columns' as the
    // channels of one column, with the same steps on each as the whole
    // canvas's passes take on its alpha.
    const int32_t packedRows = (rows + 3) / 4, packedColumns = (w + 3) / 4;
    if (!bandMask) bandMask = new QV_Context();
    if (!alongRows) alongRows = new QV_Context();
    if (!alongColumns) alongColumns = new QV_Context();
    bandMask->resize(w, last - first);
    alongRows->resize(w, packedRows);
    alongColumns->resize(packedColumns, rows);
    if (bandMask->getWidth() != w || bandMask->getHeight() != last - first || alongRows->getHeight() != packedRows ||
        alongColumns->getHeight() != rows)
        return;
    const auto rowOf = [](QV_Context* c, int32_t y) {
        return c->getPixels() + static_cast<size_t>(y) * static_cast<size_t>(c->getStride()) * 4;
    };
    alongRows->clear();
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* from = rowOf(maskImage, top + y);
        uint8_t* to = rowOf(alongRows, y / 4) + y % 4;
        // The alpha a red-to-alpha copy gives: red where the pixel shows.
        for (int32_t x = 0; x < w; ++x) to[x * 4] = from[x * 4 + 3] != 0 ? from[x * 4] : 0;
    }
    // The factors do not change along a pass, so a band's passes use the
    // same ones as the whole canvas's.
    const float k = k_maskSoftening;
    alongRows->smoothGraded(k, k, 0.0f, 0.0f, k, k, 0.0f, 0.0f);
    alongColumns->clear();
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* from = rowOf(alongRows, y / 4) + y % 4;
        uint8_t* to = rowOf(alongColumns, y);
        for (int32_t x = 0; x < w; ++x) to[x] = from[x * 4];
    }
    if (!settled) alongColumns->smoothGraded(0.0f, 0.0f, k, k, 0.0f, 0.0f, k, k);
    for (int32_t y = first; y < last; ++y) {
        const uint8_t* from = rowOf(alongColumns, y - top);
        uint8_t* to = rowOf(bandMask, y - first);
        for (int32_t x = 0; x < w; ++x) to[x * 4 + 3] = from[x];
    }
    for (int32_t y = first; y < last; ++y)
        std::memcpy(rowOf(maskedImage, y), rowOf(backgroundImage, y), static_cast<size_t>(w) * 4);
    maskedImage->maskRowsWith(bandMask, 1.0f, false, first, last - first, 0);
    // A band of the whole picture (a first masking) is not kept.
    if (rows == h) {
        delete bandMask;
        delete alongRows;
        delete alongColumns;
        bandMask = alongRows = alongColumns = nullptr;
    }
}

void QV_View_MidiLearnPane::maskBackground(QV_ViewMan* vm, const std::vector<QV_Rect>& cutOuts, int32_t level)
{
    const int32_t w = maskImage->getWidth(), h = maskImage->getHeight();
    if (w <= 0 || h <= 0 || !maskImage->getPixels() || !backgroundImage->getPixels() || !maskedImage->getPixels())
        return;
    std::vector<std::pair<int32_t, int32_t>> bands;
    const auto addBand = [&](const QV_Rect& r) {
        const PixelBox b = pixelBoxOf(r);
        if (b.width > 0 && b.height > 0)
            bands.emplace_back(std::max(b.y - k_maskReach, 0), std::min(b.y + b.height + k_maskReach, h));
    };
    const bool fresh = !maskedValid;
    if (fresh) {
        // A fresh canvas. Its chains start from rest at the edges, so the
        // rows there are remade like cut-outs' rows.
        if (QV_Colour* white = vm->findColour("white"))
            maskImage->setPaintColour(white);
        else
            maskImage->setColour(1, 1, 1, 1);
        maskImage->clearAndFillRect(bounds);
        savedBoxes.clear();
        savedPixels.clear();
        bands.emplace_back(0, std::min(k_maskReach, h));
        bands.emplace_back(std::max(h - k_maskReach, 0), h);
    } else {
        // The old cut-outs' rows return to plain.
        for (const QV_Rect& r : maskedCutOuts) addBand(r);
    }
    for (const QV_Rect& r : cutOuts) addBand(r);
    // Out with the old cut-outs (the last painted goes first), in with the new.
    size_t end = savedPixels.size();
    for (size_t i = savedBoxes.size(); i-- > 0;) {
        const PixelBox& b = savedBoxes[i];
        end -= static_cast<size_t>(b.width) * b.height;
        const uint32_t* from = savedPixels.data() + end;
        for (int32_t y = 0; y < b.height; ++y, from += b.width)
            std::memcpy(maskImage->getPixels() + (static_cast<size_t>(b.y + y) * maskImage->getStride() + b.x) * 4,
                        from, static_cast<size_t>(b.width) * 4);
    }
    savedBoxes.clear();
    savedPixels.clear();
    cutOutColour.setRgba(level, level, level, 255);
    maskImage->setPaintColour(&cutOutColour);
    for (const QV_Rect& r : cutOuts) {
        const PixelBox b = pixelBoxOf(r);
        savedBoxes.push_back(b);
        for (int32_t y = 0; y < b.height; ++y) {
            const uint8_t* row =
                maskImage->getPixels() + (static_cast<size_t>(b.y + y) * maskImage->getStride() + b.x) * 4;
            const size_t at = savedPixels.size();
            savedPixels.resize(at + static_cast<size_t>(b.width));
            std::memcpy(savedPixels.data() + at, row, static_cast<size_t>(b.width) * 4);
        }
        maskImage->fillRect(r);
    }
    // Bands closer than the run-in are one band: no band's run-in may hold
    // another's changes.
    std::sort(bands.begin(), bands.end());
    // On a fresh canvas every row beyond the bands has settled column chains
    // over white rows all around, so all of them come out alike: the first
    // is made by its row passes alone, the others copied from it.
    int32_t plainRow = -1, nextRow = 0;
    const auto fillPlainRows = [&](int32_t first, int32_t last) {
        if (!fresh || first >= last) return;
        if (plainRow < 0) {
            remakeMaskedRows(first, first + 1, true);
            plainRow = first++;
        }
        const uint8_t* from = maskedImage->getPixels() + static_cast<size_t>(plainRow) * maskedImage->getStride() * 4;
        for (int32_t y = first; y < last; ++y)
            std::memcpy(maskedImage->getPixels() + static_cast<size_t>(y) * maskedImage->getStride() * 4, from,
                        static_cast<size_t>(w) * 4);
    };
    for (size_t i = 0; i < bands.size();) {
        int32_t first = bands[i].first, last = bands[i].second;
        for (++i; i < bands.size() && bands[i].first < last + k_maskRunIn; ++i) last = std::max(last, bands[i].second);
        fillPlainRows(nextRow, first);
        remakeMaskedRows(first, last);
        nextRow = last;
    }
    fillPlainRows(nextRow, h);
    maskedCutOuts = cutOuts;
    maskedLevel = level;
    maskedValid = true;
}

void QV_View_MidiLearnPane::rebuildImages()
{
    rebuild = false;
    QV_ViewMan* vm = getViewManager();
    QV_Colour* background = getColour(k_colourBackground);
    if (!vm || !background) return;
    const float scale = qvGuiScaleOf(this);
    std::vector<QV_Rect> cutOuts;
    if (clickThroughAlpha < 1.0f)
        for (QV_ViewControl* c : covered)
            if (!c->isMidiLearnable() && passesThroughToSelector(c)) cutOuts.push_back(c->bounds);
    const uint32_t colour = background->getPacked();
    const int32_t pixels = static_cast<int32_t>(bounds.width) * static_cast<int32_t>(bounds.height);
    const bool sameImages = maskImage && backgroundImage && maskedImage && pixels == imagePixels &&
                            scale == imageScale && imageBounds.x == bounds.x && imageBounds.y == bounds.y;
    // Redraw ticks ask again and again while pages may change underneath;
    // the pictures are made anew only when what they show changed.
    if (sameImages && imageAlpha == clickThroughAlpha && colour == imageColour && sameRects(cutOuts, imageCutOuts))
        return;
    if (!sameImages) {
        freeImages();
        maskImage = vm->createOffscreenContext(bounds);
        backgroundImage = vm->createOffscreenContext(bounds);
        maskedImage = vm->createOffscreenContext(bounds);
        if (!maskImage || !backgroundImage || !maskedImage) {
            freeImages();
            return;
        }
        qvPlaceImage(maskImage, bounds, scale);
        qvPlaceImage(backgroundImage, bounds, scale);
        qvPlaceImage(maskedImage, bounds, scale);
    }
    imagePixels = pixels;
    imageAlpha = clickThroughAlpha;
    imageScale = scale;
    imageBounds = bounds;
    if (!sameImages || colour != imageColour) {
        backgroundImage->setPaintColour(background);
        backgroundImage->clearAndFillRect(bounds);
        maskedValid = false;
    }
    imageColour = colour;
    // Without a cut-out the mask would be white all over: the background
    // is drawn as it is.
    showMasked = !cutOuts.empty();
    if (showMasked) {
        const auto level = static_cast<int32_t>(std::trunc(std::max(clickThroughAlpha, 0.0f) * 255.0f));
        maskBackground(vm, cutOuts, level);
    }
    imageCutOuts = std::move(cutOuts);
}

void QV_View_MidiLearnPane::drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay,
                                     bool withSiblings)
{
    QV_ViewMan* vm = getViewManager();
    const bool heldBack = vm && vm->topLayerSuppression > 0 && !drawingAsOverlay;
    if (heldBack) drawingAsOverlay = 1;
    QV_View_Pane::drawTree(context, dirty, drawIt, overlay, withSiblings);
    if (heldBack) drawingAsOverlay = 0;
}

void QV_View_MidiLearnPane::draw(QV_Context* context)
{
    if (!context) return;
    if (getColour(k_colourBackground)) {
        const int32_t pixels = static_cast<int32_t>(bounds.width) * static_cast<int32_t>(bounds.height);
        const bool moved = imageBounds.x != bounds.x || imageBounds.y != bounds.y || imageScale != qvGuiScaleOf(this);
        if (rebuild || !backgroundImage || pixels != imagePixels || imageAlpha != clickThroughAlpha || moved)
            rebuildImages();
        if (QV_Context* picture = showMasked && maskedImage ? maskedImage : backgroundImage)
            qvBlendImage(picture, context, bounds, QV_BLEND_NORMAL);
    }
    // The marks stay on the overlay: controls beside it (a title bar) are
    // used as they are. They are mostly redrawn unchanged over a changing
    // picture, so their fills are blended again from what they blended last
    // time.
    context->rememberFills(true);
    context->pushClip();
    context->clipTo(bounds);
    for (QV_ViewControl* c : covered) {
        // The list is rebuilt a tick after a page change: controls of the
        // page just hidden are not marked over the new one meanwhile.
        if (!c->isMidiLearnable() || !shownWithParents(c)) continue;
        QV_ViewControl* rack = findParentRack(c);
        if (rack) {
            context->pushClip();
            context->clipTo(rack->bounds);
        }
        c->drawMidiLearnState(context);
        if (rack) context->popClip();
    }
    context->popClip();
    context->rememberFills(false);
}

// ---------------------------------------------------------------------------
// Properties
// ---------------------------------------------------------------------------

int32_t QV_View_MidiLearnPane::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    // The pane's own settings are not offered: the overlay fixes them.
    const int32_t base = QV_ViewControl::getPropertyDescriptors(list);
    if (!list) return base + 1;
    // The default is the pane's own starting alpha: a line is written
    // exactly when the alpha differs from what a fresh pane has, so every
    // value comes back on reload.
    list[base] =
        makePropertyDescriptor(QV_PROPERTY_FLOAT, "clickThroughAlpha", &clickThroughAlpha, 0, 1, k_startAlpha, 0.1f);
    return base + 1;
}
