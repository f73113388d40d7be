#include "controls/QV_CompositeView.h"

#include <cstring>

#include "render/QV_Context.h"

const char QV_CompositeView::blendModeNames[12][32] = {"selected",   "normal",     "multiply", "screen",
                                                       "overlay",    "darken",     "lighten",  "colourdodge",
                                                       "colourburn", "difference", "colour",   ""};
const char QV_CompositeView::maskModeNames[k_numMaskModes + 1][32] = {"normal",    "masked",  "behind", "mask only",
                                                                      "intersect", "cut out", ""};
const char QV_CompositeView::effectNames[k_numEffects + 1][32] = {"none", "shadow", "blur", "sharpen", "noise",
                                                                  "tint", "HSV",    "bump", ""};
const char QV_CompositeView::enableFlagNames[k_numEnableFlags][32] = {
    "enable_baseplane_shadow", "enable_diffuse",    "enable_specular",
    "enable_opacity",          "enable_reflection", "enable_cast_object_shadow"};
const QV_CompositeView::EffectInfo QV_CompositeView::effectInfo[k_numEffects] = {
    {"none", 0, {}},
    {"shadow", 4, {"size", "offset-x", "offset-y", "alpha"}},
    {"blur", 2, {"blur", "direction"}},
    {"sharpen", 1, {"sharpen"}},
    {"noise", 1, {"strength"}},
    {"tint", 3, {"hue", "saturation", "value"}},
    {"HSV", 3, {"hue", "saturation", "value"}},
    {"bump", 3, {"blur", "curve", "alpha"}},
};

const ControlTypeInfo QV_CompositeView::typeInfo = {"CompositeView",           128,     128, 0,
                                                    &QV_CompositeView::create, nullptr, 0};

QV_CompositeView::QV_CompositeView(QV_ViewMan* viewMan, const QV_Rect& bounds)
    : QV_ViewControl(viewMan, bounds), compositeContext(nullptr), layerContext(nullptr), scratchContext(nullptr),
      maskContext(nullptr), bumpBuffer(nullptr), bumpBufferSize(0), layers{}, compositeGraphicName{},
      compositeGraphic(nullptr), shadow(false), forwardingMouse(false), drawn(false)
{}

QV_CompositeView::~QV_CompositeView() { unbindInspector(); }

QV_ViewControl* QV_CompositeView::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_CompositeView(viewMan, bounds);
}

void QV_CompositeView::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    QV_ViewControl::receiveMessage(sender, message, value, data);
}
const ControlTypeInfo* QV_CompositeView::getControlTypeInfo() const { return &typeInfo; }
bool QV_CompositeView::mouseDown(const QV_Point& point, int32_t modifiers)
{
    return QV_ViewControl::mouseDown(point, modifiers);
}
void QV_CompositeView::mouseDrag(const QV_Point&, int32_t) {}
void QV_CompositeView::mouseUp(const QV_Point&, int32_t) {}
void QV_CompositeView::mouseDoubleClick(const QV_Point&, int32_t) {}
void QV_CompositeView::setParameterValue(int32_t, const void*) {}
bool QV_CompositeView::handleKeyDown(int32_t, int32_t) { return false; }
void QV_CompositeView::timer() {}
void QV_CompositeView::draw(QV_Context*) {}
void QV_CompositeView::drawTree(QV_Context* context, const QV_Rect& dirty, bool drawIt, bool overlay, bool withSiblings)
{
    QV_ViewControl::drawTree(context, dirty, drawIt, overlay, withSiblings);
}
QV_Context* QV_CompositeView::getOffscreenContext() { return compositeContext; }
void QV_CompositeView::boundsChanged() {}
void QV_CompositeView::addChildControl(QV_ViewControl* child, int32_t layerMask, bool relative)
{
    QV_ViewControl::addChildControl(child, layerMask, relative);
}
void QV_CompositeView::setLayer(int32_t layer) { currentLayer = static_cast<uint8_t>(layer); }
const char* QV_CompositeView::getLayerName(int32_t layer) { return layers[layer & 31].name; }
void QV_CompositeView::addLayer() {}
void QV_CompositeView::renderLayer(int32_t) {}
void QV_CompositeView::applyLayerEffects(int32_t) {}
void QV_CompositeView::compose() {}
void QV_CompositeView::renderCone(float, float) {}
QV_ViewControl* QV_CompositeView::duplicate(bool withSiblings, QV_ViewControl* newParent)
{
    return clone(withSiblings, newParent, 0.0f, 0.0f);
}
void QV_CompositeView::attachCompositeGraphic() {}
void QV_CompositeView::detachCompositeGraphic() { compositeGraphic = nullptr; }
QV_CompositeView::LayerRecord* QV_CompositeView::getLayerRecord(int32_t layer)
{
    return layer >= 0 && layer < k_maxLayers ? &layers[layer] : nullptr;
}
int32_t QV_CompositeView::findName(const char (*table)[32], const char* wanted)
{
    if (!wanted) return -1;
    for (int32_t i = 0; table[i][0]; ++i)
        if (std::strcmp(table[i], wanted) == 0) return i;
    return -1;
}
void QV_CompositeView::resizeContexts(int32_t, int32_t) {}
void QV_CompositeView::initLayers() {}

QV_CompositeGraphic::QV_CompositeGraphic(QV_GuiOwner* owner, int32_t kind) : QV_Graphic(owner, kind), view(nullptr) {}
QV_CompositeGraphic::~QV_CompositeGraphic()
{
    if (view) view->detachCompositeGraphic();
}
const char* QV_CompositeGraphic::getTypeName() const { return "comp"; }
void QV_CompositeGraphic::drawFrame(QV_Context*, const QV_Rect&, float, float, float, QV_Colour*, QV_Colour*) {}
void QV_CompositeGraphic::setView(QV_CompositeView* newView) { view = newView; }
