#include "render/QV_Shape.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"

namespace {

constexpr float kNoLimit = std::numeric_limits<float>::infinity();

// The descriptor list of the descriptor-style shape asked last. Its records
// point into that shape, so the shape drops it when it goes (GUI thread only).
struct DescriptorCache
{
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    int32_t count = 0;
    const QV_Shape* owner = nullptr;
};

DescriptorCache& descriptorCache()
{
    static DescriptorCache cache;
    return cache;
}

float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// ---------------------------------------------------------------------------

QV_Shape::QV_Shape(QV_GuiOwner* owner, int32_t graphicKind) : QV_Graphic(owner, graphicKind)
{
    messageMask |= static_cast<int32_t>(k_shapeFlag);
    bitmap = 2;
    for (QV_Colour*& slot : colourSlots) slot = nullptr;
}

QV_Shape::~QV_Shape()
{
    DescriptorCache& cache = descriptorCache();
    if (cache.owner == this) {
        cache.owner = nullptr;
        cache.count = 0;
    }
}

const QV_Shape* QV_Shape::getCachedDescriptorOwner() { return descriptorCache().owner; }

QV_PropertyDescriptor* QV_Shape::cachedDescriptors(int32_t* count)
{
    DescriptorCache& cache = descriptorCache();
    if (cache.owner != this) {
        cache.count = std::clamp(getPropertyDescriptors(cache.list), 0, k_maxPropertyDescriptors);
        cache.owner = this;
    }
    *count = cache.count;
    return cache.list;
}

void QV_Shape::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgColourChanged && data) {
        const int32_t used = std::min(getNumColourSlots(), k_numColourSlots);
        for (int32_t i = 0; i < used; ++i)
            if (colourSlots[i] && colourSlots[i] == data) {
                announceChange();
                break;
            }
    }
    QV_Graphic::receiveMessage(sender, message, value, data);
}

void QV_Shape::announceChange() { sendMessage(k_guiFlagControl, k_msgGraphicChanged, 0, this); }

void QV_Shape::setColourSlot(int32_t slot, QV_Colour* colour)
{
    if (slot < 0 || slot >= k_numColourSlots) return;
    colourSlots[slot] = colour;
    announceChange();
}

QV_Colour* QV_Shape::getColourSlot(int32_t slot) const
{
    if (slot < 0 || slot >= k_numColourSlots) return nullptr;
    return colourSlots[slot];
}

const QV_ShapeParameter* QV_Shape::getParameterTable(int32_t* count) const
{
    if (count) *count = 0;
    return nullptr;
}

float* QV_Shape::getParameterField(int32_t) { return nullptr; }

const int32_t* QV_Shape::getWriteOrder() const { return nullptr; }

const char* QV_Shape::getFeedbackTag() const { return "RRParam"; }

bool QV_Shape::idSelectsParameter() const { return false; }

int32_t QV_Shape::getNumParameters()
{
    int32_t count = 0;
    if (getParameterTable(&count)) return count;
    cachedDescriptors(&count);
    return count;
}

const char* QV_Shape::getParameterName(int32_t index)
{
    int32_t count = 0;
    if (const QV_ShapeParameter* table = getParameterTable(&count))
        return index >= 0 && index < count ? table[index].name : "huh?";
    const QV_PropertyDescriptor* list = cachedDescriptors(&count);
    return index >= 0 && index < count ? list[index].name : "none";
}

void QV_Shape::nudgeParameter(int32_t index, float delta)
{
    int32_t count = 0;
    const QV_ShapeParameter* table = getParameterTable(&count);
    if (!table) {
        QV_PropertyDescriptor* list = cachedDescriptors(&count);
        if (index < 0 || index >= count) return;
        QV_PropertyDescriptor& d = list[index];
        if (d.type != QV_PROPERTY_FLOAT || !d.value) return;
        float* v = static_cast<float*>(d.value);
        *v = clampTo(*v + delta * d.step, d.minimum, d.maximum);
        return;
    }

    QV_FeedbackRecord* record = viewMan ? viewMan->getFeedbackRecord(1) : nullptr;
    if (record) {
        record->source = this;
        copyNameBounded(record->tag, sizeof(record->tag), getFeedbackTag());
    }
    if (index >= 0 && index < count) {
        const QV_ShapeParameter& p = table[index];
        float* v = getParameterField(index);
        if (v) {
            float x = clampTo(*v + delta * p.scale, p.minimum, p.maximum);
            if (p.lowerBound >= 0)
                if (const float* low = getParameterField(p.lowerBound)) x = std::max(x, *low);
            if (p.upperBound >= 0)
                if (const float* high = getParameterField(p.upperBound)) x = std::min(x, *high);
            *v = x;
            if (record) QV_STD::Snprintf(record->text, sizeof(record->text), "%s: %.2f", p.feedbackLabel, x);
        }
    }
    if (viewMan) viewMan->publishFeedback(1, 0);
    announceChange();
}

int32_t QV_Shape::getOutline(QV_Point*, const QV_Rect&, float, float, int32_t) { return 0; }

void QV_Shape::writeSkinLines(FILE* stream)
{
    if (!stream) return;
    QV_Graphic::writeSkinLines(stream);
    char line[256];
    const int32_t used = std::min(getNumColourSlots(), k_numColourSlots);
    for (int32_t i = 0; i < used; ++i)
        if (colourSlots[i]) {
            QV_STD::Sprintf(line, "\nGR_PROPERTY graphic='%s' name='colour' id='%d' value='%s'", name, i,
                            colourSlots[i]->getName());
            std::fputs(line, stream);
        }
    int32_t count = 0;
    const QV_ShapeParameter* table = getParameterTable(&count);
    if (!table) return;
    const int32_t* order = getWriteOrder();
    for (int32_t k = 0; k < count; ++k) {
        const int32_t index = order ? order[k] : k;
        const float* v = getParameterField(index);
        if (!v) continue;
        QV_STD::Sprintf(line, "\nGR_PROPERTY graphic='%s' name='%s' id='%d' value='%.2f'", name, table[index].key,
                        table[index].id, *v);
        std::fputs(line, stream);
    }
}

void QV_Shape::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (!propertyName || !valueText) return;
    QV_Graphic::setProperty(propertyName, id, valueText);
    if (std::strcmp(propertyName, "colour") == 0) {
        // Setup text is outside input: ids beyond the 16 slots are ignored.
        if (id >= 0 && id < k_numColourSlots) colourSlots[id] = viewMan ? viewMan->findColour(valueText) : nullptr;
        return;
    }
    int32_t count = 0;
    const QV_ShapeParameter* table = getParameterTable(&count);
    if (!table) return;
    const bool byId = idSelectsParameter();
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].key, propertyName) != 0) continue;
        if (byId && table[i].id != id) continue;
        if (float* v = getParameterField(i)) QV_STD::SScanf(valueText, "%f", v);
        return;
    }
}

// ---------------------------------------------------------------------------
// Rotate tri

QV_ShapeRotateTri::QV_ShapeRotateTri(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_Shape(owner, graphicKind), minAngle(-150.0f), maxAngle(150.0f), innerRadius(50.0f), outerRadius(70.0f),
      arrowAngle(60.0f)
{}

const char* QV_ShapeRotateTri::getTypeName() const { return "rotate tri"; }

int32_t QV_ShapeRotateTri::getNumColourSlots() const { return 1; }

int32_t QV_ShapeRotateTri::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t n = QV_Shape::getPropertyDescriptors(list);
    if (!list || n + 5 > k_maxPropertyDescriptors) return n;
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "minAngle", &minAngle, -360, 360, -150, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "maxAngle", &maxAngle, -360, 360, -150, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "innerRadius", &innerRadius, 0, 100, 50, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "outerRadius", &outerRadius, 0, 100, 70, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "arrowAngle", &arrowAngle, 1, 120, 60, 1);
    return n;
}

// ---------------------------------------------------------------------------
// Tick ring

QV_ShapeTickRing::QV_ShapeTickRing(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_Shape(owner, graphicKind), minAngle(-150.0f), maxAngle(150.0f), numTicks(5.0f), numDivs(0.0f),
      innerRadius(50.0f), outerRadius(70.0f), tickWidth(2.0f), divWidth(1.0f), divLen(0.0f), shape(0.0f)
{
    char text[32];
    QV_STD::Sprintf(text, "Tick Ring #%d", instanceNumber);
    setName(text);
}

const char* QV_ShapeTickRing::getTypeName() const { return "tick ring"; }

int32_t QV_ShapeTickRing::getNumColourSlots() const { return 1; }

int32_t QV_ShapeTickRing::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t n = QV_Shape::getPropertyDescriptors(list);
    if (!list || n + 10 > k_maxPropertyDescriptors) return n;
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "minAngle", &minAngle, -360, 360, -150, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "maxAngle", &maxAngle, -360, 360, -150, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "numTicks", &numTicks, 2, 100, 5, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "numDivs", &numDivs, 0, 10, 0, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "innerRadius", &innerRadius, 0, 100, 50, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "outerRadius", &outerRadius, 0, 100, 70, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "tickWidth", &tickWidth, 0.1f, 10, 2, 0.1f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "divWidth", &divWidth, 1, 100, 90, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "divLen", &divLen, 0, 100, 50, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "shape", &shape, 0, 1, 0, 1);
    return n;
}

// ---------------------------------------------------------------------------
// Lolli rect

namespace {
const QV_ShapeParameter kLolliParams[] = {
    {"border", "border", 0, "border", 0.01f, 0.0f, 1.0f, -1, -1},
    {"radius", "radius", 0, "radius", 0.01f, 0.0f, 1.0f, -1, -1},
    {"shadowSize", "shadowSize", 0, "shadowSize", 0.01f, 0.0f, 1.0f, -1, -1},
    {"shadowAlpha", "shadowAlpha", 0, "shadowAlpha", 0.01f, 0.0f, 1.0f, -1, -1},
};
} // namespace

QV_LolliRect::QV_LolliRect(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_Shape(owner, graphicKind), border(0.1f), radius(0.1f), shadowSize(0.0f), shadowAlpha(1.0f)
{
    char text[32];
    QV_STD::Sprintf(text, "Lolli Rect #%d", instanceNumber);
    setName(text);
}

const char* QV_LolliRect::getTypeName() const { return "lolli rect"; }

int32_t QV_LolliRect::getNumColourSlots() const { return 4; }

const QV_ShapeParameter* QV_LolliRect::getParameterTable(int32_t* count) const
{
    if (count) *count = 4;
    return kLolliParams;
}

float* QV_LolliRect::getParameterField(int32_t index)
{
    switch (index) {
    case 0: return &border;
    case 1: return &radius;
    case 2: return &shadowSize;
    case 3: return &shadowAlpha;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Circ

namespace {
const QV_ShapeParameter kCircParams[] = {
    {"AS0", "angles", 0, "minAngleStart", 1.0f, -360.0f, 360.0f, -1, -1},
    {"AE0", "angles", 1, "minAngleArc", 1.0f, -359.0f, 359.0f, -1, -1},
    {"RI0", "radius", 0, "minRadiusInner", 0.02f, 0.0f, kNoLimit, -1, 3},
    {"RO0", "radius", 1, "minRadiusOuter", 0.02f, -kNoLimit, 0.499f, 2, -1},
    {"AS1", "angles", 2, "maxAngleStart", 1.0f, -360.0f, 360.0f, -1, -1},
    {"AE1", "angles", 3, "maxAngleArc", 1.0f, -359.0f, 359.0f, -1, -1},
    {"RI1", "radius", 2, "maxRadiusInner", 0.02f, 0.0f, kNoLimit, -1, 7},
    {"RO1", "radius", 3, "maxRadiusOuter", 0.02f, -kNoLimit, 0.499f, 6, -1},
};
// angles 0..3, then radius 0..3.
const int32_t kCircWriteOrder[] = {0, 1, 4, 5, 2, 3, 6, 7};
} // namespace

QV_ShapeCirc::QV_ShapeCirc(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_Shape(owner, graphicKind), params{-135.0f, 1.0f, 0.4f, 0.4f, -135.0f, 270.0f, 0.45f, 0.45f}, centreX(0.5f),
      centreY(0.5f)
{
    char text[32];
    QV_STD::Sprintf(text, "Circ #%d", instanceNumber);
    setName(text);
    if (viewMan)
        for (int32_t i = 0; i < 9; ++i) {
            QV_STD::Sprintf(text, "defaultCirc%d", i + 1);
            colourSlots[i] = viewMan->findColour(text);
        }
}

const char* QV_ShapeCirc::getTypeName() const { return "circ"; }

int32_t QV_ShapeCirc::getNumColourSlots() const { return 9; }

const QV_ShapeParameter* QV_ShapeCirc::getParameterTable(int32_t* count) const
{
    if (count) *count = 8;
    return kCircParams;
}

float* QV_ShapeCirc::getParameterField(int32_t index) { return index >= 0 && index < 8 ? &params[index] : nullptr; }

const int32_t* QV_ShapeCirc::getWriteOrder() const { return kCircWriteOrder; }

const char* QV_ShapeCirc::getFeedbackTag() const { return "CircParam"; }

bool QV_ShapeCirc::idSelectsParameter() const { return true; }

// ---------------------------------------------------------------------------
// Rounded rect

namespace {
const QV_ShapeParameter kRoundRectParams[] = {
    {"border", "border", 0, "border", 0.01f, 0.0f, 1.0f, -1, -1},
    {"radius", "radius", 0, "radius", 0.01f, 0.0f, 1.0f, -1, -1},
};
} // namespace

QV_RoundRect::QV_RoundRect(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_Shape(owner, graphicKind), border(0.1f), radius(0.1f)
{
    char text[32];
    QV_STD::Sprintf(text, "Rounded Rect #%d", instanceNumber);
    setName(text);
}

const char* QV_RoundRect::getTypeName() const { return "rounded rect"; }

int32_t QV_RoundRect::getNumColourSlots() const { return 2; }

const QV_ShapeParameter* QV_RoundRect::getParameterTable(int32_t* count) const
{
    if (count) *count = 2;
    return kRoundRectParams;
}

float* QV_RoundRect::getParameterField(int32_t index)
{
    return index == 0 ? &border : (index == 1 ? &radius : nullptr);
}

// ---------------------------------------------------------------------------
// Star

namespace {
const QV_ShapeParameter kStarParams[] = {
    {"minAngle", "minAngle", 0, "minAngle", 1.0f, -360.0f, 360.0f, -1, -1},
    {"maxAngle", "maxAngle", 0, "maxAngle", 1.0f, -360.0f, 360.0f, -1, -1},
    {"numEdges", "numEdges", 0, "numEdges", 1.0f, 3.0f, 23.0f, -1, -1},
    {"cornerRadius", "cornerRadius", 0, "cornerRadius", 1.0f, 0.0f, 50.0f, -1, -1},
    {"edgeBow", "edgeBow", 0, "edgeBow", 1.0f, 0.0f, 100.0f, -1, -1},
    {"outline", "outlineWidth", 0, "outline", 1.0f, 0.0f, 100.0f, -1, -1},
};
} // namespace

QV_ShapeStar::QV_ShapeStar(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_Shape(owner, graphicKind), minAngle(0.0f), maxAngle(0.0f), numEdges(5.0f), cornerRadius(0.0f), edgeBow(0.0f),
      outlineWidth(0.0f)
{
    char text[32];
    QV_STD::Sprintf(text, "Star Shape #%d", instanceNumber);
    setName(text);
}

const char* QV_ShapeStar::getTypeName() const { return "star shape"; }

int32_t QV_ShapeStar::getNumColourSlots() const { return 2; }

const QV_ShapeParameter* QV_ShapeStar::getParameterTable(int32_t* count) const
{
    if (count) *count = 6;
    return kStarParams;
}

float* QV_ShapeStar::getParameterField(int32_t index)
{
    switch (index) {
    case 0: return &minAngle;
    case 1: return &maxAngle;
    case 2: return &numEdges;
    case 3: return &cornerRadius;
    case 4: return &edgeBow;
    case 5: return &outlineWidth;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Captioned rect

namespace {
const QV_ShapeParameter kCaptionParams[] = {
    {"border", "border", 0, "border", 0.01f, 0.0f, 1.0f, -1, -1},
    {"radius", "radius", 0, "radius", 0.01f, 0.0f, 1.0f, -1, -1},
    {"caption", "caption", 0, "caption", 1.0f, 5.0f, 100.0f, -1, -1},
};
} // namespace

QV_CaptionRect::QV_CaptionRect(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_Shape(owner, graphicKind), border(0.1f), radius(0.1f), caption(12.0f)
{
    char text[32];
    QV_STD::Sprintf(text, "Captioned Rect #%d", instanceNumber);
    setName(text);
}

const char* QV_CaptionRect::getTypeName() const { return "captioned rect"; }

int32_t QV_CaptionRect::getNumColourSlots() const { return 4; }

const QV_ShapeParameter* QV_CaptionRect::getParameterTable(int32_t* count) const
{
    if (count) *count = 3;
    return kCaptionParams;
}

float* QV_CaptionRect::getParameterField(int32_t index)
{
    switch (index) {
    case 0: return &border;
    case 1: return &radius;
    case 2: return &caption;
    default: return nullptr;
    }
}
