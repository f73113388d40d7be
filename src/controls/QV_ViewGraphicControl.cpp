/*
 * Draws an edited image onto a background and lets the user adjust the effects applied to the
 * image. draw renders the background colour and graphic into an offscreen composition context
 * sized to the bounds. It renders the "EditImage" graphic into a second context of that graphic's
 * size, applies blur, brightness and contrast, gamma and noise to it, and scales it centred onto
 * the composition with the chosen blend mode and scale algorithm. The composition is then copied
 * into the window context. Both contexts are created on first draw and owned until destruction. A
 * right-click menu chooses the effect value the mouse wheel changes, the blend mode and the scale
 * algorithm, and the blend mode is saved as a setup property.
 */
#include "controls/QV_ViewGraphicControl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_BlendMode.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Graphic.h"
#include "render/QV_Noise.h"
#include "view/QV_ViewMan.h"

namespace {
// Slot names passed to initControl: colour 0 fills the background, graphic 0 is drawn over it, and
// graphic 1 is the image the effects work on.
const char k_graphicControlColourSlots[1][32] = {"Background"};
const char k_graphicControlGraphicSlots[2][32] = {"GraphicControlBackground", "EditImage"};
// Low 16 bits of every item this control adds; the high half holds 50 plus a parameter index, 100
// plus a blend mode, or 200 plus a scale algorithm.
constexpr int32_t k_menuCommand = 5;
constexpr int32_t k_checkable = 0x20000;
constexpr int32_t k_checked = 0x60000;
constexpr int32_t k_alignCentre = 21;

// Indices into both values and k_parameters, so this order must match the order of that table.
enum {
    k_scale,
    k_blur,
    k_contrast,
    k_brightness,
    k_gamma,
    k_perlinAlpha,
    k_perlinBeta,
    k_perlinN,
    k_worleySeed,
    k_worleyZoom
};
} // namespace

// Each row gives the name and the range and step that mouseWheel uses for that value.
const QV_ViewGraphicControl::Parameter QV_ViewGraphicControl::k_parameters[k_numParameters] = {
    {"scale", 0.1f, 5, 0.1f},     {"blur", 1, 5, 0.01f},  {"contrast", -1, 1, 0.01f},
    {"brightness", -1, 1, 0.01f}, {"gamma", 0, 3, 0.01f}, {"perlinAlpha", 0, 3, 0.01f},
    {"perlinBeta", 0, 3, 0.01f},  {"perlinN", 0, 8, 1},   {"WorleySeed", 1, 2, 0.01f},
    {"WorleyZoom", 1, 20, 1},
};

const char* const QV_ViewGraphicControl::k_scaleAlgorithmNames[k_numScaleAlgorithms] = {
    "Nearest Neighbour", "Bilinear", "Cubic", "Catrom", "Mitchell", "Cubic 2pass", "Catrom 2pass", "Mitchell 2pass"};

const ControlTypeInfo QV_ViewGraphicControl::typeInfo = {
    "GraphicControl", 128, 128, 23 << 8, &QV_ViewGraphicControl::create, nullptr, 0};

QV_ViewControl* QV_ViewGraphicControl::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_ViewGraphicControl(viewMan, bounds);
}

// The starting values are the ones draw treats as no effect: blur 1, contrast and brightness 0,
// gamma 1, perlinN 0 and WorleySeed 1.
QV_ViewGraphicControl::QV_ViewGraphicControl(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), values{1, 1, 0, 0, 1, 2, 2, 0, 1, 1}, selected(0), blendMode(QV_BLEND_NORMAL),
      scaleAlgorithm(2), composition(nullptr), image(nullptr)
{
    char controlName[k_guiNameSize];
    QV_STD::Snprintf(controlName, sizeof(controlName), "GraphicControl %d", instanceNumber);
    setName(controlName);
    creator = &QV_ViewGraphicControl::create;
    initControl(0, 0, nullptr, 0, nullptr, 1, k_graphicControlColourSlots, 2, k_graphicControlGraphicSlots, false);
    // Both contexts are still null here, so nothing is resized; draw creates them when it first
    // needs them.
    boundsChanged();
}

QV_ViewGraphicControl::~QV_ViewGraphicControl()
{
    // The control owns both offscreen contexts.
    delete composition;
    delete image;
}

const ControlTypeInfo* QV_ViewGraphicControl::getControlTypeInfo() const { return &typeInfo; }

QV_Context* QV_ViewGraphicControl::makeContext(int32_t w, int32_t h)
{
    QV_ViewMan* vm = getViewManager();
    QV_Context* made = vm ? vm->createOffscreenContext({0, 0, static_cast<float>(w), static_cast<float>(h)}) : nullptr;
    // Without a view manager, or when offscreen creation fails, a plain context of the same size
    // is used, so draw always has a target.
    if (!made) {
        made = new QV_Context();
        made->resize(w, h);
    }
    return made;
}

void QV_ViewGraphicControl::boundsChanged()
{
    if (composition) {
        // The composition follows the control's bounds.
        composition->resize(static_cast<int32_t>(bounds.width), static_cast<int32_t>(bounds.height));
        invalidate();
    }
    QV_Graphic* editImage = numGraphics > 1 ? graphics[1] : nullptr;
    if (image && editImage) {
        // The image context follows the edit graphic's size rather than the bounds, because the
        // effects run at the image's own size before scaling.
        image->resize(static_cast<int32_t>(editImage->getWidth()), static_cast<int32_t>(editImage->getHeight()));
        invalidate();
    }
}

bool QV_ViewGraphicControl::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    // Without modifier bit 2, a click only asks for a redraw and is not consumed.
    if (!(modifiers & 2) || !vm) {
        invalidate();
        return false;
    }
    // Menu value 0 separates this menu from createMenu's 0x7FFFFFFF, so performMenu can tell which
    // menu sent a command.
    vm->beginMenu(this, point, 0);
    for (int32_t i = 0; i < k_numParameters; ++i)
        vm->addMenuItem(0, ((50 + i) << 16) | k_menuCommand, k_parameters[i].name, nullptr,
                        i == selected ? k_checked : k_checkable, nullptr);
    const int32_t blendMenu = vm->addSubMenu(0, "Blendmode", nullptr);
    for (int32_t j = 0; j < QV_BLEND_COUNT; ++j)
        vm->addMenuItem(blendMenu, ((100 + j) << 16) | k_menuCommand, g_blendModeNames[j], nullptr,
                        j == blendMode ? k_checked : k_checkable, nullptr);
    const int32_t scaleMenu = vm->addSubMenu(0, "Scale Algorithm", nullptr);
    for (int32_t k = 0; k < k_numScaleAlgorithms; ++k)
        vm->addMenuItem(scaleMenu, ((200 + k) << 16) | k_menuCommand, k_scaleAlgorithmNames[k], nullptr,
                        k == scaleAlgorithm ? k_checked : k_checkable, nullptr);
    return vm->showPopupMenu();
}

bool QV_ViewGraphicControl::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (index == 0) return true;
    if (item && (item->id & 0xffff) == k_menuCommand) {
        const int32_t n = item->id >> 16;
        // Ranges are tested from the top, so item 203 sets algorithm 3, "Catrom", and item 57
        // selects parameter 7, perlinN; std::min keeps a stray high code on the last row.
        if (menuValue == 0 && n >= 50) {
            if (n >= 200)
                scaleAlgorithm = std::min(n - 200, k_numScaleAlgorithms - 1);
            else if (n >= 100)
                blendMode = std::min(n - 100, QV_BLEND_COUNT - 1);
            else
                selected = std::min(n - 50, k_numParameters - 1);
            invalidate();
            return true;
        }
        // A command item arriving in the context menu is swallowed rather than passed to the base.
        if (menuValue == 0x7FFFFFFF) return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

bool QV_ViewGraphicControl::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (open && vm) {
        vm->beginMenu(this, point, 0x7FFFFFFF);
        vm->addMenuItem(0, 0, getName(), nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    if (open && vm) return vm->showPopupMenu();
    return true;
}

void QV_ViewGraphicControl::mouseWheel(int32_t direction, int32_t)
{
    if (selected < 0 || selected >= k_numParameters) return;
    const Parameter& p = k_parameters[selected];
    float& v = values[selected];
    // The wheel moves only the selected value by its step, clamped to its range; scale at 5
    // stepping up stays at 5.
    v = std::clamp(direction >= 0 ? v + p.step : v - p.step, p.minimum, p.maximum);
    QV_STD::debugPrint("%s: %f", p.name, v);
    invalidate();
}

void QV_ViewGraphicControl::writeSetupText(FILE* file)
{
    QV_ViewControl::writeSetupText(file);
    // Mode index 0, or an index outside the table, writes no line.
    if (!file || blendMode <= 0 || blendMode >= QV_BLEND_COUNT) return;
    char line[512];
    QV_STD::Snprintf(line, sizeof(line), "\nPROPERTY control='%s' name='blendMode' id='0' value='%s'", getName(),
                     g_blendModeNames[blendMode]);
    std::fputs(line, file);
}

void QV_ViewGraphicControl::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText || std::strcmp(propertyName, "blendMode") != 0) return;
    // The name must match a table entry exactly, and the first match wins.
    for (int32_t j = 0; j < QV_BLEND_COUNT; ++j)
        if (std::strcmp(valueText, g_blendModeNames[j]) == 0) {
            blendMode = j;
            return;
        }
    // A name outside the table keeps the mode there is.
    QV_STD::debugPrint("unknown blend mode %s", valueText);
}

void QV_ViewGraphicControl::draw(QV_Context* context)
{
    if (!context) return;
    const int32_t w = static_cast<int32_t>(bounds.width), h = static_cast<int32_t>(bounds.height);
    if (w <= 0 || h <= 0) return;
    const QV_Rect r{0, 0, static_cast<float>(w), static_cast<float>(h)};
    // The composition is created at the size of the first draw; later size changes reach it
    // through boundsChanged.
    if (!composition) composition = makeContext(w, h);
    QV_Context* A = composition;
    // The blend mode is reset before clearing and filling, so the previous draw's image blend mode
    // cannot affect the background.
    A->setBlendMode(QV_BLEND_NORMAL);
    A->clear();
    if (QV_Colour* background = numColours > 0 ? colours[0] : nullptr) {
        A->setPaintColour(background);
        A->fillRect(r);
    }
    if (QV_Graphic* backGraphic = numGraphics > 0 ? graphics[0] : nullptr) backGraphic->draw(A, r);
    if (QV_Graphic* editImage = numGraphics > 1 ? graphics[1] : nullptr) {
        const int32_t iw = static_cast<int32_t>(editImage->getWidth());
        const int32_t ih = static_cast<int32_t>(editImage->getHeight());
        if (iw > 0 && ih > 0) {
            const QV_Rect r2{0, 0, static_cast<float>(iw), static_cast<float>(ih)};
            if (!image) image = makeContext(iw, ih);
            QV_Context* B = image;
            B->clear();
            editImage->draw(B, r2);
            // Each effect runs only when its value is away from its neutral setting, and they
            // always run in this order: blur, brightness and contrast, gamma, Perlin noise, Worley
            // noise.
            if (values[k_blur] > 1) B->gaussianBlur(values[k_blur]);
            if (values[k_contrast] != 0 || values[k_brightness] != 0)
                B->adjustBrightnessContrast(values[k_brightness], values[k_contrast]);
            if (values[k_gamma] != 1) B->applyGamma(values[k_gamma]);
            if (values[k_perlinN] >= 1)
                fillPerlinNoise(B, 1, 1, values[k_perlinAlpha], values[k_perlinBeta],
                                static_cast<int32_t>(values[k_perlinN]));
            if (values[k_worleySeed] > 1)
                fillWorleyNoise(B, std::bit_cast<uint32_t>(values[k_worleySeed]), values[k_worleyZoom]);
            // For a 100 x 50 image at scale 1.5, the target is 150 x 75; it is then centred in the
            // bounds and snapped to whole pixels.
            QV_Rect target{0, 0, std::floor(values[k_scale] * r2.width + 0.5f),
                           std::floor(values[k_scale] * r2.height + 0.5f)};
            target.alignTo(r, k_alignCentre);
            target.x = std::floor(target.x);
            target.y = std::floor(target.y);
            // The chosen blend mode and algorithm apply only while the image is drawn, and normal
            // mode is restored afterwards.
            A->setBlendMode(blendMode);
            A->setScaleAlgorithm(scaleAlgorithm);
            B->drawContext(A, target, 0);
            A->setBlendMode(QV_BLEND_NORMAL);
        }
    }
    // The finished composition lands at the control's bounds using the window context's own blend
    // mode.
    A->drawContext(context, bounds, context->getBlendMode());
}
