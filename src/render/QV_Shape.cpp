/*
 * Implements QV_Shape, the base of the skin's editable shapes, and its concrete kinds. A shape
 * exposes its numeric settings either as a descriptor list from getPropertyDescriptors (the dial
 * shapes) or as a fixed QV_ShapeParameter table whose rows are bound to float fields (the table
 * shapes). getNumParameters, getParameterName and nudgeParameter try the table first and fall back
 * to the descriptors. The descriptor list lives in one shared cache that is rebuilt when a
 * different shape asks and dropped by the owning shape's destructor. writeSkinLines and
 * setProperty write and read the GR_PROPERTY lines for colour slots and table rows.
 */
#include "render/QV_Shape.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"

namespace {

// An infinite bound leaves that side of clampTo open.
constexpr float kNoLimit = std::numeric_limits<float>::infinity();

// The descriptor list of the descriptor-style shape asked last. Its records
// point into that shape, so the shape drops it when it goes (GUI thread only).
struct DescriptorCache
{
    QV_PropertyDescriptor list[k_maxPropertyDescriptors];
    int32_t count = 0;
    // The owner is compared by address only; the records point into this shape's fields.
    const QV_Shape* owner = nullptr;
};

DescriptorCache& descriptorCache()
{
    // A function-local static, built on first use.
    static DescriptorCache cache;
    return cache;
}

// For example, clampTo(1.2, 0, 1) gives 1.
float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

// ---------------------------------------------------------------------------

QV_Shape::QV_Shape(QV_GuiOwner* owner, int32_t graphicKind, const char* kindName, int32_t numColourSlots)
    : QV_Graphic(owner, graphicKind), typeName(kindName), usedColourSlots(numColourSlots)
{
    messageMask |= static_cast<int32_t>(k_shapeFlag);
    bitmap = 2;
    for (QV_Colour*& slot : colourSlots) slot = nullptr;
}

QV_Shape::~QV_Shape()
{
    DescriptorCache& cache = descriptorCache();
    // The cache is cleared only when this shape owns it. Otherwise a later shape at the same
    // address would be taken as the owner and reuse records that point into the destroyed one.
    if (cache.owner == this) {
        cache.owner = nullptr;
        cache.count = 0;
    }
}

const QV_Shape* QV_Shape::getCachedDescriptorOwner() { return descriptorCache().owner; }

QV_PropertyDescriptor* QV_Shape::cachedDescriptors(int32_t* count)
{
    DescriptorCache& cache = descriptorCache();
    // Repeated calls from the same shape reuse the list, so it is rebuilt only after another shape
    // has used the cache.
    if (cache.owner != this) {
        // An override's count is clamped, so a negative or oversized answer cannot make callers
        // index past the 100 records.
        cache.count = std::clamp(getPropertyDescriptors(cache.list), 0, k_maxPropertyDescriptors);
        cache.owner = this;
    }
    *count = cache.count;
    return cache.list;
}

void QV_Shape::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgColourChanged && data) {
        // Only slots within both the used count and the array are searched.
        const int32_t used = std::min(getNumColourSlots(), k_numColourSlots);
        for (int32_t i = 0; i < used; ++i)
            if (colourSlots[i] && colourSlots[i] == data) {
                announceChange();
                break;
            }
    }
    // The base handling runs for every message, matched or not.
    QV_Graphic::receiveMessage(sender, message, value, data);
}

void QV_Shape::announceChange() { sendMessage(k_guiFlagControl, k_msgGraphicChanged, 0, this); }

void QV_Shape::nameInstance(const char* label)
{
    char text[32];
    // Gives names such as "Tick Ring #3", cut to fit 32 bytes.
    QV_STD::Snprintf(text, sizeof(text), "%s #%d", label, instanceNumber);
    setName(text);
}

const char* QV_Shape::getTypeName() const { return typeName; }

int32_t QV_Shape::getNumColourSlots() const { return usedColourSlots; }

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

// With no table, getNumParameters, getParameterName and nudgeParameter fall back to the descriptor
// cache.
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
    // A table's count wins; otherwise the count comes from the cache, which may be rebuilt.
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
    // Descriptor path: only float descriptors with a field change, by delta times step, clamped to
    // the range. With step 1, delta -3 on 148 in -360..360 gives 145. This path publishes no
    // feedback and sends no announcement.
    if (!table) {
        QV_PropertyDescriptor* list = cachedDescriptors(&count);
        if (index < 0 || index >= count) return;
        QV_PropertyDescriptor& d = list[index];
        if (d.type != QV_PROPERTY_FLOAT || !d.value) return;
        float* v = static_cast<float*>(d.value);
        *v = clampTo(*v + delta * d.step, d.minimum, d.maximum);
        return;
    }

    // Feedback record 1 is claimed and tagged with this shape and its kind's tag before the value
    // is known.
    QV_FeedbackRecord* record = viewMan ? viewMan->getFeedbackRecord(1) : nullptr;
    if (record) {
        record->source = this;
        copyNameBounded(record->tag, sizeof(record->tag), getFeedbackTag());
    }
    if (index >= 0 && index < count) {
        const QV_ShapeParameter& p = table[index];
        float* v = getParameterField(index);
        if (v) {
            // After the row's own range, the value is bounded by the fields of other rows. For
            // circ, RI0 is capped by RO0 (row 3): RI0 0.4 nudged by 5 × 0.02 gives 0.5, then min
            // with RO0 0.4 gives 0.4.
            float x = clampTo(*v + delta * p.scale, p.minimum, p.maximum);
            if (p.lowerBound >= 0)
                if (const float* low = getParameterField(p.lowerBound)) x = std::max(x, *low);
            if (p.upperBound >= 0)
                if (const float* high = getParameterField(p.upperBound)) x = std::min(x, *high);
            *v = x;
            if (record) QV_STD::Snprintf(record->text, sizeof(record->text), "%s: %.2f", p.feedbackLabel, x);
        }
    }
    // Publishing and announcing happen even when the index is out of range.
    if (viewMan) viewMan->publishFeedback(1, 0);
    announceChange();
}

int32_t QV_Shape::getOutline(QV_Point*, const QV_Rect&, float, float, int32_t) { return 0; }

void QV_Shape::writeSkinLines(FILE* stream)
{
    if (!stream) return;
    // Base lines come first, then one colour line per assigned slot (id = slot index), then the
    // table rows.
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
        // A write order permutes the rows; circ writes its four angles, then its four radii.
        const int32_t index = order ? order[k] : k;
        const float* v = getParameterField(index);
        if (!v) continue;
        // Values are written with two decimals, so finer values are rounded in the text.
        QV_STD::Sprintf(line, "\nGR_PROPERTY graphic='%s' name='%s' id='%d' value='%.2f'", name, table[index].key,
                        table[index].id, *v);
        std::fputs(line, stream);
    }
}

void QV_Shape::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (!propertyName || !valueText) return;
    // The base class sees every property before the shape's own handling.
    QV_Graphic::setProperty(propertyName, id, valueText);
    if (std::strcmp(propertyName, "colour") == 0) {
        // Setup text is outside input: ids beyond the 16 slots are ignored.
        if (id >= 0 && id < k_numColourSlots) colourSlots[id] = viewMan ? viewMan->findColour(valueText) : nullptr;
        return;
    }
    int32_t count = 0;
    const QV_ShapeParameter* table = getParameterTable(&count);
    if (!table) return;
    // Only circ selects by id, because its rows share the keys "angles" and "radius": key "radius"
    // with id 1 selects RO0.
    const bool byId = idSelectsParameter();
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].key, propertyName) != 0) continue;
        if (byId && table[i].id != id) continue;
        // Only the first matching row is read.
        if (float* v = getParameterField(i)) QV_STD::SScanf(valueText, "%f", v);
        return;
    }
}

// ---------------------------------------------------------------------------
// Dial shapes

QV_DialShape::QV_DialShape(QV_GuiOwner* owner, int32_t graphicKind, const char* kindName)
    : QV_Shape(owner, graphicKind, kindName, 1), minAngle(-150.0f), maxAngle(150.0f), innerRadius(50.0f),
      outerRadius(70.0f)
{}

// Appends at n and returns the new count; the caller checks that there is room.
int32_t QV_DialShape::addAngleDescriptors(QV_PropertyDescriptor* list, int32_t n)
{
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "minAngle", &minAngle, -360, 360, -150, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "maxAngle", &maxAngle, -360, 360, -150, 1);
    return n;
}

int32_t QV_DialShape::addRadiusDescriptors(QV_PropertyDescriptor* list, int32_t n)
{
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "innerRadius", &innerRadius, 0, 100, 50, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "outerRadius", &outerRadius, 0, 100, 70, 1);
    return n;
}

// ---------------------------------------------------------------------------
// Rotate tri

QV_ShapeRotateTri::QV_ShapeRotateTri(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_DialShape(owner, graphicKind, "rotate tri"), arrowAngle(60.0f)
{}

int32_t QV_ShapeRotateTri::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t n = QV_Shape::getPropertyDescriptors(list);
    // Five more records are needed (two angles, two radii, arrowAngle). With too little room, only
    // the base list is returned.
    if (!list || n + 5 > k_maxPropertyDescriptors) return n;
    n = addAngleDescriptors(list, n);
    n = addRadiusDescriptors(list, n);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "arrowAngle", &arrowAngle, 1, 120, 60, 1);
    return n;
}

// ---------------------------------------------------------------------------
// Tick ring

QV_ShapeTickRing::QV_ShapeTickRing(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_DialShape(owner, graphicKind, "tick ring"), numTicks(5.0f), numDivs(0.0f), tickWidth(2.0f), divWidth(1.0f),
      divLen(0.0f), shape(0.0f)
{
    nameInstance("Tick Ring");
}

int32_t QV_ShapeTickRing::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t n = QV_Shape::getPropertyDescriptors(list);
    // Ten more records are needed: two angles, numTicks, numDivs, two radii and the four width,
    // length and shape entries.
    if (!list || n + 10 > k_maxPropertyDescriptors) return n;
    n = addAngleDescriptors(list, n);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "numTicks", &numTicks, 2, 100, 5, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "numDivs", &numDivs, 0, 10, 0, 1);
    n = addRadiusDescriptors(list, n);
    // A step of 0.1 is not below 0.01, so the value is formatted with "%.2f".
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "tickWidth", &tickWidth, 0.1f, 10, 2, 0.1f);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "divWidth", &divWidth, 1, 100, 90, 1);
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "divLen", &divLen, 0, 100, 50, 1);
    // A range of 0..1 with step 1 makes nudging switch between 0 and 1.
    list[n++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "shape", &shape, 0, 1, 0, 1);
    return n;
}

// ---------------------------------------------------------------------------
// Table shapes

QV_TableShape::QV_TableShape(QV_GuiOwner* owner, int32_t graphicKind, const char* kindName, int32_t numColourSlots,
                             const QV_ShapeParameter* rows, int32_t count)
    : QV_Shape(owner, graphicKind, kindName, numColourSlots), table(rows), rowCount(std::clamp(count, 0, k_maxFields))
{
    // Unbound rows stay null and are skipped by writing, reading and nudging.
    for (float*& field : fields) field = nullptr;
}

void QV_TableShape::bindFields(std::initializer_list<float*> rowFields)
{
    int32_t i = 0;
    // Fields bind to rows in list order; fields beyond k_maxFields are dropped.
    for (float* field : rowFields)
        if (i < k_maxFields) fields[i++] = field;
}

const QV_ShapeParameter* QV_TableShape::getParameterTable(int32_t* count) const
{
    if (count) *count = rowCount;
    return table;
}

float* QV_TableShape::getParameterField(int32_t index)
{
    return index >= 0 && index < rowCount ? fields[index] : nullptr;
}

QV_RoundedShape::QV_RoundedShape(QV_GuiOwner* owner, int32_t graphicKind, const char* kindName, int32_t numColourSlots,
                                 const QV_ShapeParameter* rows, int32_t count)
    : QV_TableShape(owner, graphicKind, kindName, numColourSlots, rows, count), border(0.1f), radius(0.1f)
{}

// ---------------------------------------------------------------------------
// Lolli rect

namespace {
// The rounded kinds' tables start with these two rows.
constexpr QV_ShapeParameter kBorderRow{"border", "border", 0, "border", 0.01f, 0.0f, 1.0f, -1, -1};
// Row fields in order: parameter name, property key, id, feedback label, nudge scale, minimum,
// maximum, and the row indices of the lower and upper bound fields (-1 for none).
constexpr QV_ShapeParameter kRadiusRow{"radius", "radius", 0, "radius", 0.01f, 0.0f, 1.0f, -1, -1};

// Row order must match the constructor's bindFields order, since row i edits fields[i].
const QV_ShapeParameter kLolliParams[] = {
    kBorderRow,
    kRadiusRow,
    {"shadowSize", "shadowSize", 0, "shadowSize", 0.01f, 0.0f, 1.0f, -1, -1},
    {"shadowAlpha", "shadowAlpha", 0, "shadowAlpha", 0.01f, 0.0f, 1.0f, -1, -1},
};
} // namespace
QV_LolliRect::QV_LolliRect(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_RoundedShape(owner, graphicKind, "lolli rect", 4, kLolliParams, 4), shadowSize(0.0f), shadowAlpha(1.0f)
{
    bindFields({&border, &radius, &shadowSize, &shadowAlpha});
    nameInstance("Lolli Rect");
}

// ---------------------------------------------------------------------------
// Circ

namespace {
// The rows tie inner and outer radii by index: RI0 is capped by row 3 and RO0 floored by row 2,
// and likewise rows 6 and 7 for the maximum set.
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
// Defaults for params[0..7], in row order.
const float kCircDefaults[8] = {-135.0f, 1.0f, 0.4f, 0.4f, -135.0f, 270.0f, 0.45f, 0.45f};
} // namespace

QV_ShapeCirc::QV_ShapeCirc(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_TableShape(owner, graphicKind, "circ", 9, kCircParams, 8), params{}, centreX(0.5f), centreY(0.5f)
{
    // The defaults are copied before the rows are bound to params.
    std::copy(std::begin(kCircDefaults), std::end(kCircDefaults), params);
    bindFields({&params[0], &params[1], &params[2], &params[3], &params[4], &params[5], &params[6], &params[7]});
    nameInstance("Circ");
    // All nine slots take the colours named defaultCirc1 to defaultCirc9, but only when a view
    // manager exists.
    if (viewMan)
        for (int32_t i = 0; i < 9; ++i) {
            char text[32];
            QV_STD::Sprintf(text, "defaultCirc%d", i + 1);
            colourSlots[i] = viewMan->findColour(text);
        }
}

const int32_t* QV_ShapeCirc::getWriteOrder() const { return kCircWriteOrder; }

const char* QV_ShapeCirc::getFeedbackTag() const { return "CircParam"; }

// Circ's rows share keys, so setProperty must also match the id.
bool QV_ShapeCirc::idSelectsParameter() const { return true; }

// ---------------------------------------------------------------------------
// Rounded rect

namespace {
const QV_ShapeParameter kRoundRectParams[] = {kBorderRow, kRadiusRow};
} // namespace

QV_RoundRect::QV_RoundRect(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_RoundedShape(owner, graphicKind, "rounded rect", 2, kRoundRectParams, 2)
{
    bindFields({&border, &radius});
    nameInstance("Rounded Rect");
}

// ---------------------------------------------------------------------------
// Star

namespace {
// numEdges is kept between 3 and 23 when nudged.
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
    : QV_TableShape(owner, graphicKind, "star shape", 2, kStarParams, 6), minAngle(0.0f), maxAngle(0.0f),
      numEdges(5.0f), cornerRadius(0.0f), edgeBow(0.0f), outlineWidth(0.0f)
{
    bindFields({&minAngle, &maxAngle, &numEdges, &cornerRadius, &edgeBow, &outlineWidth});
    nameInstance("Star Shape");
}

// ---------------------------------------------------------------------------
// Captioned rect

namespace {
const QV_ShapeParameter kCaptionParams[] = {
    kBorderRow,
    kRadiusRow,
    {"caption", "caption", 0, "caption", 1.0f, 5.0f, 100.0f, -1, -1},
};
} // namespace

QV_CaptionRect::QV_CaptionRect(QV_GuiOwner* owner, int32_t graphicKind)
    : QV_RoundedShape(owner, graphicKind, "captioned rect", 4, kCaptionParams, 3), caption(12.0f)
{
    bindFields({&border, &radius, &caption});
    nameInstance("Captioned Rect");
}
