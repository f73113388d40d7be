/*
 * Registers the skin editor's built-in control types and the standard value formatters. A fixed
 * table gives each default type its name, default size, label flags and, where a class exists,
 * that class's record and object size. For each entry, registration prefers a caller-supplied row
 * with the same name, then the class record, then a placeholder record. The placeholder records
 * are built once from the same table, and each has its own factory that makes a
 * QV_View_PlaceholderControl. QV_View_installDefaultControls registers nothing itself; it only
 * hands the registration routine to the registrar class.
 */
#include "controls/QV_View_DefaultControls.h"

#include <array>
#include <cstring>
#include <utility>

#include "controls/QV_CompositeView.h"
#include "controls/QV_View_BumpFilter.h"
#include "controls/QV_View_Grid.h"
#include "controls/QV_View_Keyboard.h"
#include "controls/QV_View_Button.h"
#include "controls/QV_View_Display.h"
#include "controls/QV_View_Draggable.h"
#include "controls/QV_View_EditMenus.h"
#include "controls/QV_View_GSwitch.h"
#include "controls/QV_View_Hotspot.h"
#include "controls/QV_View_Knob.h"
#include "controls/QV_View_RadiusDial.h"
#include "controls/QV_View_FaderBox.h"
#include "controls/QV_View_InfoDisplay.h"
#include "controls/QV_View_Meter.h"
#include "controls/QV_View_Slider.h"
#include "controls/QV_View_Label.h"
#include "controls/QV_View_LayerSelector.h"
#include "controls/QV_View_MetaXY.h"
#include "controls/QV_ViewGraphicControl.h"
#include "controls/QV_ViewLight.h"
#include "controls/QV_ViewPrimitive.h"
#include "controls/QV_View_PNoise.h"
#include "controls/QV_View_Rec_Knob.h"
#include "controls/QV_View_Pane.h"
#include "controls/QV_View_Rack.h"
#include "controls/QV_View_Radio.h"
#include "controls/QV_View_Shadow.h"
#include "controls/QV_View_SnapshotDial.h"
#include "controls/QV_View_StandardFilter.h"
#include "controls/QV_View_Surface.h"
#include "controls/QV_View_XY.h"
#include "core/QV_STD.h"
#include "params/QV_ValueToString.h"
#include "view/QV_GraphicTypes.h"

namespace {

// Label alignment codes in the flags word (bits 8-13).
constexpr int32_t k_labelBelowCentre = 23 << 8;
// 23 << 8 is 0x1700 and 17 << 8 is 0x1100. Every entry in the table uses one of these two codes or
// 0, so the flags carry no other bits.
constexpr int32_t k_labelBelowLeft = 17 << 8;

// One default type: its record's fields and, once the class is built, its
// own record and object size (null and 0: a placeholder stands in).
struct DefaultType
{
    const char* name;
    float width;
    float height;
    int32_t flags;
    const ControlTypeInfo* record;
    // Passed with the record at registration. Entries that fall back to a placeholder register
    // sizeof(QV_View_PlaceholderControl) instead, so 0 here is never registered.
    int32_t objectSize;
};

// The registration order is part of the skin editor's "create control" menu.
const DefaultType k_defaultTypes[k_numDefaultControlTypes] = {
    {"Knob", 28, 28, k_labelBelowCentre, &QV_View_Knob::typeInfo, sizeof(QV_View_Knob)},
    {"Pane", 200, 200, 0, &QV_View_Pane::typeInfo, sizeof(QV_View_Pane)},
    {"RoundedPane", 200, 200, 0, &QV_View_Pane::roundedTypeInfo, sizeof(QV_View_Pane)},
    {"Display", 64, 12, k_labelBelowLeft, &QV_View_Display::typeInfo, sizeof(QV_View_Display)},
    {"Label", 64, 12, 0, &QV_View_Label::typeInfo, sizeof(QV_View_Label)},
    {"EditMenus", 64, 12, k_labelBelowLeft, &QV_View_EditMenus::typeInfo, sizeof(QV_View_EditMenus)},
    {"LayerSelector", 200, 16, 0, &QV_View_LayerSelector::typeInfo, sizeof(QV_View_LayerSelector)},
    {"Meter", 103, 16, k_labelBelowCentre, &QV_View_Meter::typeInfo, sizeof(QV_View_Meter)},
    {"Button On-Off", 26, 12, k_labelBelowCentre, &QV_View_Button::typeInfo, sizeof(QV_View_Button)},
    {"Radio/Buttongroup", 30, 100, k_labelBelowCentre, &QV_View_Radio::typeInfo, sizeof(QV_View_Radio)},
    {"Wire Out", 24, 24, k_labelBelowCentre, nullptr, 0},
    {"Wire In", 24, 24, k_labelBelowCentre, nullptr, 0},
    {"Dragable", 26, 12, k_labelBelowCentre, &QV_View_Draggable::typeInfo, sizeof(QV_View_Draggable)},
    {"DataGraph", 128, 128, k_labelBelowCentre, nullptr, 0},
    {"Slider", 24, 103, k_labelBelowCentre, &QV_View_Slider::typeInfo, sizeof(QV_View_Slider)},
    {"PresetManager", 400, 400, 0, nullptr, 0},
    {"PresetSelector", 400, 400, 0, nullptr, 0},
    {"PresetSaver", 26, 12, k_labelBelowCentre, nullptr, 0},
    {"Keyboard", 720, 108, k_labelBelowCentre, &QV_View_Keyboard::typeInfo, sizeof(QV_View_Keyboard)},
    {"KeyboardV2", 720, 108, k_labelBelowCentre, &QV_View_KeyboardV2::typeInfo, sizeof(QV_View_KeyboardV2)},
    {"MetaXY", 28, 28, k_labelBelowCentre, &QV_View_MetaXY::typeInfo, sizeof(QV_View_MetaXY)},
    {"CompositeView", 128, 128, 0, &QV_CompositeView::typeInfo, sizeof(QV_CompositeView)},
    {"Surface", 32, 32, 0, &QV_View_Surface::typeInfo, sizeof(QV_View_Surface)},
    {"ViewPrimitive", 128, 32, k_labelBelowCentre, &QV_ViewPrimitive::typeInfo, sizeof(QV_ViewPrimitive)},
    {"ViewLight", 128, 32, 0, &QV_ViewLight::typeInfo, sizeof(QV_ViewLight)},
    {"StandardFilter", 128, 32, 0, &QV_View_StandardFilter::typeInfo, sizeof(QV_View_StandardFilter)},
    {"Shadow", 128, 32, 0, &QV_View_Shadow::typeInfo, sizeof(QV_View_Shadow)},
    {"PNoise", 128, 32, 0, &QV_View_PNoise::typeInfo, sizeof(QV_View_PNoise)},
    {"BumpFilter", 128, 32, 0, &QV_View_BumpFilter::typeInfo, sizeof(QV_View_BumpFilter)},
    {"RadiusDial", 64, 64, k_labelBelowCentre, &QV_View_RadiusDial::typeInfo, sizeof(QV_View_RadiusDial)},
    {"EQView", 221, 117, k_labelBelowCentre, nullptr, 0},
    {"EQ6_View", 221, 117, k_labelBelowCentre, nullptr, 0},
    {"GenericEQ_View", 221, 117, k_labelBelowCentre, nullptr, 0},
    {"SnapshotDial", 129, 129, k_labelBelowCentre, &QV_View_SnapshotDial::typeInfo, sizeof(QV_View_SnapshotDial)},
    {"MultiPoint", 200, 100, k_labelBelowCentre, nullptr, 0},
    {"MultiOrder", 200, 16, k_labelBelowCentre, nullptr, 0},
    {"Grid", 200, 100, k_labelBelowCentre, &QV_View_Grid::typeInfo, sizeof(QV_View_Grid)},
    {"Rack", 200, 400, 0, &QV_View_Rack::typeInfo, sizeof(QV_View_Rack)},
    {"Scale4", 132, 68, k_labelBelowCentre, nullptr, 0},
    {"CollPane", 200, 200, 0, &QV_View_Pane::collapsibleTypeInfo, sizeof(QV_View_Pane)},
    {"MultiStage", 200, 100, k_labelBelowCentre, nullptr, 0},
    {"XY", 167, 167, k_labelBelowCentre, &QV_View_XY::typeInfo, sizeof(QV_View_XY)},
    {"MetaRange", 167, 167, k_labelBelowCentre, &QV_View_MetaRange::typeInfo, sizeof(QV_View_MetaRange)},
    {"Rec_Knob", 28, 28, k_labelBelowCentre, &QV_View_Rec_Knob::typeInfo, sizeof(QV_View_Rec_Knob)},
    {"GenericStep", 132, 68, k_labelBelowCentre, nullptr, 0},
    {"FaderBox16", 161, 103, k_labelBelowCentre, &QV_View_FaderBox::typeInfo, sizeof(QV_View_FaderBox)},
    {"InfoDisplay", 200, 24, 0, &QV_View_InfoDisplay::typeInfo, sizeof(QV_View_InfoDisplay)},
    {"GSwitch", 16, 16, k_labelBelowLeft, &QV_View_GSwitch::typeInfo, sizeof(QV_View_GSwitch)},
    {"ColourView", 100, 100, k_labelBelowCentre, nullptr, 0},
    {"ShapeEditView", 300, 100, k_labelBelowCentre, nullptr, 0},
    {"Hotspot", 24, 24, k_labelBelowCentre, &QV_View_Hotspot::typeInfo, sizeof(QV_View_Hotspot)},
    {"ControlLink", 28, 28, k_labelBelowCentre, nullptr, 0},
    {"MidiLearnPane", 200, 200, 0, nullptr, 0},
    {"MidiAssignMenu", 430, 12, k_labelBelowLeft, nullptr, 0},
    {"PreferencesMenu", 430, 12, k_labelBelowLeft, nullptr, 0},
    {"GraphicControl", 128, 128, k_labelBelowCentre, &QV_ViewGraphicControl::typeInfo, sizeof(QV_ViewGraphicControl)},
    {"TreeGraph", 24, 24, k_labelBelowCentre, nullptr, 0},
};

// Placeholders of these types hold child controls.
bool isContainerType(const char* name)
{
    // Matching is exact and case-sensitive, so "pane" or "Pane 2" is not a container.
    static const char* const containers[] = {"Pane", "RoundedPane", "CollPane", "Rack", "CompositeView"};
    for (const char* container : containers)
        if (std::strcmp(name, container) == 0) return true;
    return false;
}

// Each placeholder type needs a factory of its own: a control stores its
// factory (clones and object sizes are found through it).
template <size_t N>
QV_ViewControl* makePlaceholder(QV_ViewMan* viewMan, const QV_Rect& bounds);

// The index pack has one index per table entry, so each record gets a distinct instantiation of
// makePlaceholder bound to its own position.
template <size_t... I>
std::array<ControlTypeInfo, sizeof...(I)> buildPlaceholderRecords(std::index_sequence<I...>)
{
    std::array<ControlTypeInfo, sizeof...(I)> records{};
    // Pack expansion yields makePlaceholder<0>, makePlaceholder<1>, and so on, so factories[n]
    // lines up with k_defaultTypes[n].
    const QV_ControlFactory factories[] = {&makePlaceholder<I>...};
    for (size_t n = 0; n < sizeof...(I); ++n) {
        ControlTypeInfo& record = records[n];
        QV_STD::copyText(record.typeName, sizeof(record.typeName), k_defaultTypes[n].name);
        record.defaultWidth = k_defaultTypes[n].width;
        record.defaultHeight = k_defaultTypes[n].height;
        record.flags = k_defaultTypes[n].flags;
        record.factory = factories[n];
        // Records are filled for every entry, including types that have a class. Only the entries
        // without a record are ever registered from here.
        record.next = nullptr;
        // The record itself carries no size; registration passes the placeholder's object size
        // separately.
        record.objectSize = 0;
    }
    return records;
}

const std::array<ControlTypeInfo, k_numDefaultControlTypes>& placeholderRecords()
{
    // A function-local static is built on first call, with initialisation that the language makes
    // thread-safe. Its elements keep their addresses for the rest of the program, so registered
    // records and placeholders may hold pointers into it.
    static const auto records = buildPlaceholderRecords(std::make_index_sequence<k_numDefaultControlTypes>());
    return records;
}

template <size_t N>
QV_ViewControl* makePlaceholder(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    // For example, N = 10 ("Wire Out") gives a placeholder whose type record is placeholders[10].
    auto* control = new QV_View_PlaceholderControl(viewMan, bounds, &placeholderRecords()[N]);
    // Set after construction so the control reports this exact instantiation as its factory, the
    // same one stored in its record.
    control->creator = &makePlaceholder<N>;
    return control;
}

} // namespace

// The formatter's ownership passes to the registrar on success. On every other path it either is
// null or is deleted here, so the caller must not use it after the call.
bool QV_View_registerFormatter(QV_View_ControlsRegistrar* registrar, QV_ValueToStringObject* formatter)
{
    // Null returns before the delete, so nothing is freed.
    if (!formatter) return false;
    // A second editor's formatters are refused: nobody else owns them then.
    if (registrar && registrar->registerValueToStringObject(formatter)) return true;
    // Reached both when the registrar refuses and when no registrar is given.
    delete formatter;
    return false;
}

QV_View_PlaceholderControl::QV_View_PlaceholderControl(QV_ViewMan* viewMan, const QV_Rect& rect,
                                                       const ControlTypeInfo* typeRecord)
    : QV_ViewControl(viewMan, rect), record(typeRecord)
{
    // A null record gives a non-container with no name set.
    container = record && isContainerType(record->typeName);
    if (record) {
        char placeholderName[k_guiNameSize];
        // For example, type "Wire Out" with instanceNumber 3 gives the name "Wire Out 3",
        // truncated to k_guiNameSize by the buffer.
        QV_STD::Snprintf(placeholderName, sizeof(placeholderName), "%s %d", record->typeName, instanceNumber);
        setName(placeholderName);
    }
    // Every size, pointer and count is passed as 0, null or false, so a placeholder carries no
    // parameter ports or graphics of its own.
    initControl(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
}

// May be null when the control was built without a record.
const ControlTypeInfo* QV_View_PlaceholderControl::getControlTypeInfo() const { return record; }

void QV_View_registerDefaultControls(QV_View_ControlsRegistrar* registrar, const QV_View_TypeRow* rows,
                                     int32_t rowCount)
{
    // With no registrar, nothing is registered, including the "comp" graphic type and the
    // formatters.
    if (!registrar) return;
    QV_registerGraphicType("comp", &QV_CompositeGraphic::create);
    const auto& placeholders = placeholderRecords();
    for (int32_t n = 0; n < k_numDefaultControlTypes; ++n) {
        const DefaultType& type = k_defaultTypes[n];
        const QV_View_TypeRow* row = nullptr;
        // The search does not stop at the first match, so when several rows share a name the last
        // one with a non-null record wins. A null rows pointer skips the search whatever rowCount
        // says.
        for (int32_t k = 0; k < rowCount && rows; ++k)
            if (rows[k].record && std::strcmp(rows[k].name, type.name) == 0) row = &rows[k];
        // Priority is: override row, then the class's own record, then the placeholder at the same
        // index. So "Knob" uses QV_View_Knob::typeInfo unless a row named "Knob" is supplied.
        if (row)
            registrar->registerControlType(row->record, row->objectSize);
        else if (type.record)
            registrar->registerControlType(type.record, type.objectSize);
        else
            registrar->registerControlType(&placeholders[n], sizeof(QV_View_PlaceholderControl));
    }

    // The standard set, which the hosts also read typed values with.
    for (int32_t i = 0; i < qvStandardFormatterCount(); ++i)
        QV_View_registerFormatter(registrar, qvNewStandardFormatter(i));
}

namespace {
// Passes only the registrar, so rows and rowCount take the declaration's default arguments.
void registerControlsOnly(QV_View_ControlsRegistrar* registrar) { QV_View_registerDefaultControls(registrar); }
} // namespace

// Only stores the routine with the registrar class; the controls are registered when that class
// calls it.
void QV_View_installDefaultControls() { QV_View_ControlsRegistrar::setDefaultsInstaller(&registerControlsOnly); }
