/*
 * Implements the Surface control, which paints only an optional background graphic across its
 * parent's whole area and holds an off-screen context the size of that parent. The context is
 * created only when addOffScreenContext is called, is re-placed whenever the bounds change, and
 * belongs to the surface, which deletes it when replacing it or on destruction. Three properties
 * are exposed for editing: the blend mode, the compositing kind and whether the off-screen image
 * stays cached.
 */
#include "controls/QV_View_Surface.h"

#include "controls/QV_ContextPlacement.h"

#include "core/QV_STD.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_BlendMode.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"

namespace {

// The single graphic slot, index 0, which draw() reads as the background.
const char k_surfaceGraphics[1][32] = {"SurfaceBackground"};
// Display names for the compositing property, indexed by the k_switchBlendMode, k_offscreenBuffer
// and k_liveDrawing values of the enum.
const char k_compositingNames[4][32] = {"switch blendmode", "offscreen buffer", "live drawing", ""};

} // namespace

const ControlTypeInfo QV_View_Surface::typeInfo = {"Surface", 32, 32, 0, &QV_View_Surface::create, nullptr, 0};

QV_ViewControl* QV_View_Surface::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Surface(viewMan, bounds);
}

QV_View_Surface::QV_View_Surface(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), offscreen(nullptr), compositing(k_switchBlendMode), blendMode(0), done(0), keep(1)
{
    // Registers the surface flag that panes test for, no ports and no colours, and the one
    // background graphic name.
    initControl(k_surfaceFlag, 0, nullptr, 0, nullptr, 0, nullptr, 1, k_surfaceGraphics, false);
    char surfaceName[k_guiNameSize];
    QV_STD::Snprintf(surfaceName, sizeof(surfaceName), "Surface %d", instanceNumber);
    setName(surfaceName);
    creator = &QV_View_Surface::create;
}

QV_View_Surface::~QV_View_Surface() { delete offscreen; }

const ControlTypeInfo* QV_View_Surface::getControlTypeInfo() const { return &typeInfo; }

QV_Rect QV_View_Surface::getPaintBounds()
{
    QV_ViewControl* parent = getParentControl();
    return parent ? parent->bounds : bounds;
}

void QV_View_Surface::draw(QV_Context* context)
{
    QV_Graphic* graphic = getGraphic(0);
    if (!context || !graphic) return;
    // Paints over getPaintBounds, which is the parent's rectangle, so the background covers the
    // whole parent rather than the surface's own bounds.
    graphic->drawFrame(context, getPaintBounds(), 0.0f, 0.0f, 1.0f, nullptr, nullptr);
}

QV_Context* QV_View_Surface::getOffscreenContext() { return offscreen; }

void QV_View_Surface::addOffScreenContext()
{
    QV_ViewControl* parent = getParentControl();
    if (!parent) {
        QV_STD::debugPrint("QV_View_Surface::addOffScreenContext() with parent NULL");
        return;
    }
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    // The new context is created before the old one is deleted, so a failed creation leaves the
    // existing image in place.
    QV_Context* made = vm->createOffscreenContext(parent->bounds);
    if (!made) return;
    delete offscreen;
    offscreen = made;
    // Positions the image over the parent's bounds at this control's GUI scale.
    qvPlaceImage(offscreen, parent->bounds, qvGuiScaleOf(this));
}

void QV_View_Surface::boundsChanged()
{
    QV_ViewControl* parent = getParentControl();
    // Without an image there is nothing to re-place, and without a parent there is no target
    // rectangle.
    if (!offscreen || !parent) return;
    qvPlaceImage(offscreen, parent->bounds, qvGuiScaleOf(this));
}

int32_t QV_View_Surface::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    const int32_t base = QV_ViewControl::getPropertyDescriptors(list);
    // A null list means the caller is only counting entries, so it gets the total and can size the
    // array before calling again.
    if (!list) return base + 3;
    QV_PropertyDescriptor* d = list + base;
    d[0] = makePropertyDescriptor(QV_PROPERTY_INT, "BlendMode", &blendMode, 0, 10, 0, 1, g_blendModeNames);
    d[1] = makePropertyDescriptor(QV_PROPERTY_INT, "compositing", &compositing, 0, 2, 0, 1, k_compositingNames);
    d[2] = makePropertyDescriptor(QV_PROPERTY_FLAG, "keepOffscreenCached", &keep, 0, 1, 1, 1);
    return base + 3;
}
