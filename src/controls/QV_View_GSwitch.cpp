/*
 * A small switch control that opens the editor's appearance popup and applies the chosen item
 * through its own parameter ports. The constructor binds port 0 and port 1 to the "PCore"
 * parameters "GFile" and "GScale" when the editor interface knows them. mouseDown fills a popup
 * with menu value 0 using QV_GuiMenu's skin, scale and appearance items. performMenu passes those
 * items to QV_GuiMenu::perform with a SwitchParameterSink, which writes the new value back through
 * the bound port. createMenu builds the editor's context menu under k_contextMenuTag, and draw
 * paints the background graphic, then the fill colour, then the border.
 */
#include "controls/QV_View_GSwitch.h"

#include <vector>

#include "controls/QV_GuiMenu.h"
#include "core/QV_STD.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

constexpr int32_t k_textKinds[] = {k_complexText};
constexpr int32_t k_intKinds[] = {k_int};
const QV_PortDefinition k_switchPorts[2] = {{0, "File", 1, k_textKinds}, {1, "Scale", 1, k_intKinds}};
const char k_switchColours[2][32] = {"Background", "Border"};
const char k_switchGraphics[1][32] = {"GSwitchBackground"};

// Passed as the label-placement field of typeInfo, as the other controls do.
constexpr int32_t k_labelBelowLeft = 17 << 8;
// Menu value that createMenu passes to beginPopupMenu; performMenu uses it to tell context-menu
// picks apart from the switch's own popup, which uses 0.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
constexpr int32_t k_kindPayload = 16;
constexpr int32_t k_filePort = 0;
constexpr int32_t k_scalePort = 1;

// The switch writes through its own ports, so the editor's undo and the
// host see the change like any other control edit.
class SwitchParameterSink : public QV_GuiMenu::ParameterSink
{
public:
    explicit SwitchParameterSink(QV_ViewControl* owner) : control(owner) {}
    // A port with no bound parameter drops the step, so only the editor's own state changes.
    void setScaleStep(float step) override
    {
        if (control->ports[k_scalePort].parameter) control->changeParameterValue(k_scalePort, &step);
    }
    void setSkinName(const char* skinName) override
    {
        if (const params_Info* file = control->ports[k_filePort].parameter) {
            // QV_GuiMenu::textBlock builds the text block for the file parameter holding the skin
            // name; the vector must outlive the call that reads block.data().
            const std::vector<char> block = QV_GuiMenu::textBlock(file, skinName);
            control->changeParameterValue(k_filePort, block.data());
        }
    }

private:
    QV_ViewControl* control;
};

} // namespace

const ControlTypeInfo QV_View_GSwitch::typeInfo = {"GSwitch", 16, 16, k_labelBelowLeft, &QV_View_GSwitch::create,
                                                   nullptr,   0};

QV_ViewControl* QV_View_GSwitch::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_GSwitch(viewMan, bounds);
}

QV_View_GSwitch::QV_View_GSwitch(QV_ViewMan* viewMan, const QV_Rect& rect) : QV_ViewControl(viewMan, rect)
{
    char switchName[k_guiNameSize];
    QV_STD::Snprintf(switchName, sizeof(switchName), "GSwitch %d", instanceNumber);
    setName(switchName);
    creator = &QV_View_GSwitch::create;
    // Two ports, two colours and one graphic, matching the sizes of the tables above.
    initControl(0, 2, k_switchPorts, 0, nullptr, 2, k_switchColours, 1, k_switchGraphics, false);
    QV_View_Interface* vi = viewMan ? viewMan->getEditorInterface() : nullptr;
    if (!vi) return;
    // Unknown parameters leave their port unbound; the menu then changes
    // only the editor's own state.
    if (params_Info* file = vi->findParameter("PCore", "GFile")) QV_ViewControl::connectParameterPort(k_filePort, file);
    if (params_Info* scale = vi->findParameter("PCore", "GScale"))
        QV_ViewControl::connectParameterPort(k_scalePort, scale);
}

QV_View_GSwitch::~QV_View_GSwitch() = default;

const ControlTypeInfo* QV_View_GSwitch::getControlTypeInfo() const { return &typeInfo; }

// The wheel is ignored.
void QV_View_GSwitch::mouseWheel(int32_t /*direction*/, int32_t /*modifiers*/) {}

bool QV_View_GSwitch::mouseDown(const QV_Point& point, int32_t /*modifiers*/)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    vm->beginPopupMenu(this, point, 0);
    // The built-in skin is always known: skins are offered once there is a
    // choice between them.
    QV_GuiMenu::addSkinItems(vm, 2, true);
    QV_GuiMenu::addScaleItems(vm);
    QV_GuiMenu::addAppearanceItems(vm);
    return vm->showPopupMenu();
}

bool QV_View_GSwitch::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // A null item is reported as handled, and nothing changes.
    if (!item) return true;
    // The item id packs the kind in its low 16 bits and the argument in its high 16 bits; for
    // example 0x00030010 gives kind 16, argument 3.
    const int32_t kind = item->id & 0xffff;
    const int32_t argument = (item->id >> 16) & 0xffff;
    if (menuValue == 0) {
        SwitchParameterSink sink(this);
        switch (QV_GuiMenu::perform(getViewManager(), kind, argument, &sink)) {
        case QV_GuiMenu::Result::done: return true;
        case QV_GuiMenu::Result::refused: return false;
        case QV_GuiMenu::Result::notMine: break;
        }
    } else if (menuValue == k_contextMenuTag) {
        // In the context menu, a scale item with argument 1 and any payload item are swallowed
        // here, so the base class never sees them.
        if ((kind == QV_GuiMenu::k_kindScale && argument == 1) || kind == k_kindPayload) return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

bool QV_View_GSwitch::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        vm->beginPopupMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    // Passes false so the base only adds its entries; the menu is shown here only when this call
    // began it.
    QV_ViewControl::createMenu(point, false);
    return open ? vm->showPopupMenu() : true;
}

void QV_View_GSwitch::draw(QV_Context* context)
{
    if (!context) return;
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        // The half-pixel inset keeps the one-pixel border inside bounds.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
}
