/*
 * An on/off button bound to an integer parameter on port 0, with port 1 as a mirror that is
 * written on presses and ignored on input. A press toggles between offValue and onValue, or in
 * push-only mode holds onValue until a timer countdown releases it. It may also run an action
 * code, open a link or a links popup, and show or hide an attached client pane. Buttons can form a
 * group: a master broadcasts its value by message and followers adopt it, while panes and masters
 * that go away are kept by name and reattached when a control of that name comes back. The
 * settings persist as PROPERTY lines read back by setProperty, and the context menu edits them.
 */
#include "controls/QV_View_Button.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/QV_STD.h"
#include "files/QV_SpecialFolders.h"
#include "params/QV_ValueToString.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_ShellOpen.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_MenuCommands.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// The page the view manager loads from its own file when first opened.
constexpr const char* k_preferencesPaneName = "preferencesPane";

constexpr int32_t k_intKinds[] = {k_int};
const QV_PortDefinition k_buttonPorts[2] = {{0, "Button Value", 1, k_intKinds}, {1, "Mirror Value", 1, k_intKinds}};
// The order matters: draw uses colours 0 to 4 as background, border, text, lit background and lit
// text, and graphics 0 to 3 in the order listed below.
const char k_buttonColourNames[5][32] = {"Background", "Border", "Text", "BackgroundHilite", "TextHilite"};
const char k_buttonGraphicNames[4][32] = {"ButtonBackground", "ButtonForeGround", "ButtonONGraphic",
                                          "ButtonOFFGraphic"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
// This tag is given to beginMenu for the edit menu, and performMenu sees it as menuValue; the
// links popup uses 0 instead.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindPayload = 16;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;

// Commands of the edit menu and of the links popup.
enum : int32_t {
    k_cmdStandard = 1,
    k_cmdPushOnly = 100,
    k_cmdVisit = 616,
    k_cmdForum = 617,
    k_cmdTwitter = 618,
    k_cmdFacebook = 619,
    k_cmdYoutube = 620,
    k_cmdUserGuide = 621,
};

// Payload picks of the edit menu.
enum : int32_t {
    k_pickPane = 0,
    k_pickFormatter = 1,
};

// The support folder's kind among the special folders.
constexpr int32_t k_supportFolder = 12;

// Packs a menu item id with the argument in the high 16 bits and the kind in the low 16. For
// example itemCode(100, 5) is 6553605, which performMenu splits back into command 100 and kind 5.
int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

} // namespace

const ControlTypeInfo QV_View_Button::typeInfo = {"Button On-Off",         26,      12, k_labelBelowCentre,
                                                  &QV_View_Button::create, nullptr, 0};

QV_ViewControl* QV_View_Button::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Button(viewMan, bounds);
}

// The defaults give a 0/1 toggle (off 0, on 1, range 0 to 1) until an integer parameter connects
// and replaces the range.
QV_View_Button::QV_View_Button(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), offValue(0.0f), maxValue(1.0f), defaultValue(0.0f), value(0.0f),
      onValue(1.0f), offText{}, onText{}, pushOnly(0), actionCode(0), clientPane(nullptr), isMaster(0), master(nullptr),
      pushCountdown(0), paneCheck(false), lostPaneName{}, lostMasterName{}, linkText{}
{
    char buttonName[k_guiNameSize];
    QV_STD::Snprintf(buttonName, sizeof(buttonName), "Button %d", instanceNumber);
    setName(buttonName);
    QV_STD::copyText(offText, sizeof offText, "Off");
    QV_STD::copyText(onText, sizeof onText, "On");
    creator = &QV_View_Button::create;
    initControl(0, 2, k_buttonPorts, 0, nullptr, 5, k_buttonColourNames, 4, k_buttonGraphicNames, false);
}

// Stops the timer that push-only release and pane checks start.
QV_View_Button::~QV_View_Button() { setTimerActive(false); }

const ControlTypeInfo* QV_View_Button::getControlTypeInfo() const { return &typeInfo; }

// Searches from the root pane by name. Returns null without a manager, root or name, or when the
// match is not a view control.
QV_ViewControl* QV_View_Button::findBelowRoot(const char* controlName) const
{
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    return root && controlName ? dynamic_cast<QV_ViewControl*>(root->findByName(controlName)) : nullptr;
}

// ---------------------------------------------------------------------------
// Ports and values
// ---------------------------------------------------------------------------

void QV_View_Button::connectParameterPort(int32_t port, params_Info* parameter)
{
    // Only an integer parameter on port 0 sets the range. Value texts are built when port 0 has no
    // formatter or the generic one, and port 1 shares port 0's formatter.
    if (port == 0 && parameter && parameter->type == k_int) {
        offValue = parameter->minValue;
        maxValue = parameter->maxValue;
        defaultValue = parameter->defaultValue;
        QV_ValueToStringObject* formatter = ports[0].formatter;
        if (!formatter || std::strcmp(formatter->getName(), "generic") == 0) {
            QV_ViewMan* vm = getViewManager();
            valueTexts.build(vm ? vm->getEditorInterface() : nullptr, parameter, offValue, maxValue);
        }
    } else if (port == 1 && ports[0].formatter) {
        ports[1].formatter = ports[0].formatter;
    }
    QV_ViewControl::connectParameterPort(port, parameter);
}

const char* QV_View_Button::getValueText(float v) const
{
    // A host or preset value outside the range names no step.
    return valueTexts.textFor(v, offValue);
}

void QV_View_Button::setParameterValue(int32_t port, const void* newValue)
{
    // Port 1 values are neither stored nor passed to the base class; the button's value comes from
    // port 0 only.
    if (port == 1) return; // the mirror only writes
    // The value is stored before the base call and the broadcast, so both see the new value.
    if (port == 0 && newValue) std::memcpy(&value, newValue, sizeof value);
    QV_ViewControl::setParameterValue(port, newValue);
    if (port != 0) return;
    // Followers accept this message only from their own master. The value is truncated toward
    // zero, so 0.9 is sent as 0.
    if (isMaster) sendMessage(0, k_msgButtonValue, static_cast<int32_t>(std::trunc(value)), this);
    updateClientPane();
}

void QV_View_Button::setValueAsUser(int32_t port, float v) { changeParameterValue(port, &v); }

void QV_View_Button::publishValueText()
{
    QV_ViewMan* vm = getViewManager();
    // With a formatter chosen but no value texts built yet, nothing is published.
    if (ports[0].formatter && valueTexts.empty()) {
        QV_STD::debugPrint("still nothing here! %s", name);
        return;
    }
    params_Info* p = ports[0].parameter;
    QV_FeedbackRecord* hint = vm ? vm->getHintRecord(0) : nullptr;
    if (!p || !hint) return;
    QV_View_Interface* vi = vm->getEditorInterface();
    // The hint carries the parameter's module, its name and the text for the current value.
    hint->source = vi ? vi->getModuleInfo(p->moduleID) : nullptr;
    QV_STD::copyText(hint->tag, sizeof hint->tag, p->name);
    const char* text = getValueText(value);
    QV_STD::copyText(hint->text, sizeof hint->text, text ? text : "");
    vm->publishHint(0, 1);
}

// ---------------------------------------------------------------------------
// Panes, masters, messages
// ---------------------------------------------------------------------------

void QV_View_Button::attachPane(QV_ViewControl* pane)
{
    // Attaching clears any name kept for a lost pane. Starting the timer with paneCheck set lets
    // timer() unlight the button once the pane closes or goes.
    clientPane = pane;
    lostPaneName[0] = 0;
    if (pane) {
        pane->invalidate();
        setTimerActive(true);
        paneCheck = true;
    }
    invalidate();
}

void QV_View_Button::updateClientPane()
{
    if (!clientPane) return;
    clientPane->invalidate();
    // Zero hides the pane and any other value shows it.
    if (value == 0.0f) {
        clientPane->setVisible(false, k_allLayers, false);
        return;
    }
    clientPane->setVisible(true, k_allLayers, false);
    if (clientPane->getZLayer() != 0) {
        // Drawn last again, above what was opened since.
        if (QV_ViewMan* vm = getViewManager()) {
            vm->setTopLayerControl(clientPane, false, 0);
            vm->setTopLayerControl(clientPane, true, 0);
        }
    }
}

void QV_View_Button::receiveMessage(QV_Object* sender, int32_t message, int32_t messageValue, void* data)
{
    switch (message) {
    case k_msgButtonValue:
        // Comparing the pointer keeps values from other masters out.
        if (master && sender == static_cast<QV_Object*>(master)) {
            value = static_cast<float>(messageValue);
            invalidate();
        }
        break;
    case k_msgViewInitialized:
        // Once the view is built, a connected button brings its pane in line with its current
        // value.
        if (ports[0].parameter) updateClientPane();
        break;
    case k_msgControlGoing:
        // A control that is going is remembered by name and its pointer dropped, so
        // k_msgControlBack can reattach a control of that name later.
        if (!sender || sender == this) break;
        if (sender == static_cast<QV_Object*>(clientPane)) {
            QV_STD::copyText(lostPaneName, sizeof lostPaneName, clientPane->getName());
            clientPane = nullptr;
        }
        if (sender == static_cast<QV_Object*>(master)) {
            QV_STD::copyText(lostMasterName, sizeof lostMasterName, master->getName());
            master = nullptr;
        }
        break;
    case k_msgControlBack: {
        auto* back = dynamic_cast<QV_ViewControl*>(sender);
        if (!back) break;
        // Reattachment goes by name only, and only while no other pane or master has taken the
        // place.
        if (!clientPane && lostPaneName[0] && std::strcmp(back->getName(), lostPaneName) == 0) attachPane(back);
        if (!master && lostMasterName[0] && std::strcmp(back->getName(), lostMasterName) == 0) {
            master = dynamic_cast<QV_View_Button*>(back);
            lostMasterName[0] = 0;
        }
        break;
    }
    default: break;
    }
    QV_ViewControl::receiveMessage(sender, message, messageValue, data);
}

// ---------------------------------------------------------------------------
// Presses and ticks
// ---------------------------------------------------------------------------

bool QV_View_Button::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    // A secondary click on a connected button opens the menu built by addMidiLearnMenu instead of
    // pressing.
    if ((modifiers & k_modSecondary) && ports[0].parameter) {
        if (!vm) return false;
        vm->beginMenu(this, point, 0);
        addMidiLearnMenu(0);
        return vm->showPopupMenu();
    }
    if (!clientPane && vm && std::strcmp(lostPaneName, k_preferencesPaneName) == 0) {
        // The preferences page is not part of the skin: the view manager
        // loads it on first use and shows it.
        vm->openPreferencesPane();
        // If loading made the page findable, the button attaches it, lights itself and returns
        // without touching the parameter.
        if (QV_ViewControl* pane = findBelowRoot(lostPaneName)) {
            attachPane(pane);
            value = onValue;
            setTimerActive(true);
            paneCheck = true;
            invalidate();
            return false;
        }
    }
    // A pressed master broadcasts onValue before its own toggle below.
    if (isMaster) sendMessage(0, k_msgButtonValue, static_cast<int32_t>(std::trunc(onValue)), this);
    // A follower does not toggle itself. It has the master broadcast this button's onValue, then
    // sets the master's parameter to that value and publishes the master's text.
    if (master) {
        master->sendMessage(0, k_msgButtonValue, static_cast<int32_t>(std::trunc(onValue)), master);
        master->setValueAsUser(0, onValue);
        master->publishValueText();
        invalidate();
        return false;
    }
    // Toggle: a lit button goes to offValue and an unlit one to onValue; the mirror port is
    // written first.
    const float next = isLit() ? offValue : onValue;
    if (ports[1].parameter) setValueAsUser(1, next);
    setValueAsUser(0, next);
    publishValueText();
    if (clientPane) {
        // The pane's visibility then decides the value: 1 if shown, 0 if hidden.
        value = clientPane->isVisible(false) ? 1.0f : 0.0f;
        updateClientPane();
    }
    if (actionCode != 0) {
        // '_web' shows the links popup and returns its result, '_lnk' opens onText as the address,
        // and any other code runs as a menu command.
        if (actionCode == qvFourCC("_web")) return showLinksMenu(point);
        if (actionCode == qvFourCC("_lnk")) {
            openLink(onText);
            return false;
        }
        if (vm) vm->performMenuCommand(actionCode, nullptr, nullptr);
    }
    // Toggle presses return false; the push-only path returns true after starting the hold
    // countdown.
    if (!pushOnly) {
        if (clientPane) {
            setTimerActive(true);
            paneCheck = true;
        }
        return false;
    }
    QV_STD::debugPrint("QV_View_Button::mouseDown PushOnly");
    pushCountdown = k_pushTicks;
    setTimerActive(true);
    return true;
}

void QV_View_Button::mouseUp(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    if (!pushOnly) return;
    // The release comes at once if the hold time has run out. Otherwise the countdown turns
    // negative and timer() releases the button when it climbs back to 0: 3 ticks left become -3,
    // and the release comes on the third tick.
    if (pushCountdown <= 0)
        setValueAsUser(0, offValue);
    else
        pushCountdown = -pushCountdown;
}

void QV_View_Button::mouseDoubleClick(const QV_Point& point, int32_t modifiers)
{
    // A push-only double click gets its release here, through the same countdown as a click.
    const bool taken = mouseDown(point, modifiers);
    if (pushOnly && taken) mouseUp(point, modifiers);
}

void QV_View_Button::timer()
{
    // A positive countdown counts the hold while the mouse is down; a negative one counts the
    // remaining ticks after mouse up.
    if (pushCountdown > 0) {
        --pushCountdown;
    } else if (pushCountdown < 0) {
        if (++pushCountdown == 0) setValueAsUser(0, offValue);
    }
    // This runs once per attach: when the pane is missing or hidden, the button is unlit and
    // paneCheck is cleared.
    if (paneCheck && (!clientPane || !clientPane->isVisible(false))) {
        QV_STD::debugPrint("resetting button state because client pane is null / not visible");
        value = 0.0f;
        invalidate();
        paneCheck = false;
    }
}

// ---------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------

void QV_View_Button::openLink(const char* address)
{
    // Only web addresses leave the editor: a skin's text never reaches a
    // shell, and neither folders nor other schemes are opened from here.
    if (!address || !*address) {
        QV_STD::debugPrint("%s: no web address to open", name);
        return;
    }
    if (!QV_ShellOpen::checkUrl(address)) {
        QV_STD::debugPrint("%s: not opening \"%s\": only http and https addresses are opened", name, address);
        return;
    }
    if (QV_ViewMan* vm = getViewManager()) vm->performMenuCommand(qvFourCC("_lnk"), address, nullptr);
}

bool QV_View_Button::showLinksMenu(const QV_Point& point)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // The first entry names the maker's address, or 'website' when that is empty. All entries use
    // menu tag 0, which the first branch of performMenu handles.
    QV_STD::Snprintf(linkText, sizeof linkText, "visit %s", *k_makerWebAddress ? k_makerWebAddress : "website");
    vm->beginMenu(this, point, 0);
    vm->addMenuItem(0, itemCode(k_cmdVisit, k_kindOwn), linkText, nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdUserGuide, k_kindOwn), "user guide", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdForum, k_kindOwn), "support forum", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdTwitter, k_kindOwn), "tessik on Twitter", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdFacebook, k_kindOwn), "tessik on Facebook", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdYoutube, k_kindOwn), "tessik on Youtube", nullptr, 0, nullptr);
    return vm->showPopupMenu();
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_Button::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        // Opened directly, the menu starts with the button's name as item 0, which performMenu
        // ignores.
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    // The base entries are appended into this menu rather than shown on their own.
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(k_cmdPushOnly, k_kindOwn), "Push Only", nullptr,
                    pushOnly ? k_stateChecked : k_stateChoice, nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const int32_t panes = vm->addSubMenu(0, "Attach Pane", nullptr);
    // The submenu id and the current pane go out with k_msgAttachPaneQuery; the chosen pane comes
    // back as a payload item.
    sendMessage(0, k_msgAttachPaneQuery, panes, clientPane);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addStandardMenuItems(0, itemCode(k_cmdStandard, k_kindOwn));
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    const int32_t formatters = vm->addSubMenu(0, "Value To String", nullptr);
    // With no formatter set, the generic one is assigned, so it shows checked when it is found.
    if (!ports[0].formatter) ports[0].formatter = vm->findValueFormatter("generic");
    QV_View_ControlsRegistrar* registrar = vm->getRegistrar();
    for (QV_ValueToStringObject* f = registrar ? registrar->getFirstValueToStringObject() : nullptr; f;
         f = dynamic_cast<QV_ValueToStringObject*>(f->nextSibling)) {
        const bool current = ports[0].formatter == f;
        vm->addMenuItem(formatters, itemCode(k_pickFormatter, k_kindPayload), f->getName(), nullptr,
                        current ? k_stateChecked : k_stateChoice, f);
    }
    // When called to extend another menu, it returns true without showing anything.
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_Button::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 is the title entry; it and items without data do nothing but still report handled.
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t command = item->id >> 16;
    QV_ViewMan* vm = getViewManager();
    if (menuValue == 0 && kind == k_kindOwn) {
        switch (command) {
        case k_cmdVisit:
            // A button named like a web address opens that address.
            if (startsWith(name, "http"))
                openLink(name);
            else if (vm)
                vm->performMenuCommand(actionCode ? actionCode : qvFourCC("_web"), nullptr, nullptr);
            return true;
        // Opens this product's support folder with the '_dir' command; getSpecialFolder returning
        // 0 is taken as success.
        case k_cmdUserGuide: {
            if (!vm) return true;
            QV_Directory support;
            const QV_PluginInfo& info = vm->getPluginInfo();
            // strnlen bounds the name by its array, so a name that fills the array without a
            // terminator is cut at the array's end.
            const std::string product(info.componentName, strnlen(info.componentName, sizeof info.componentName));
            if (getSpecialFolder(k_supportFolder, 0, support, QV_String(QV_MAKER_FOLDER), QV_String(product.c_str())) ==
                0) {
                char framework[1024] = {};
                support.getPathRef().toMultiByte(framework, sizeof framework);
                vm->performMenuCommand(qvFourCC("_dir"), QV_OsFiles::toNative(framework).c_str(), nullptr);
            } else {
                QV_STD::debugPrint("%s: no support folder", name);
            }
            return true;
        }
        case k_cmdForum: openLink(k_makerForumAddress); return true;
        case k_cmdTwitter: openLink(k_makerTwitterAddress); return true;
        case k_cmdFacebook: openLink(k_makerFacebookAddress); return true;
        case k_cmdYoutube: openLink(k_makerYoutubeAddress); return true;
        default: break;
        }
    }
    if (menuValue == k_contextMenuTag && kind == k_kindOwn) {
        if (command == k_cmdPushOnly) {
            pushOnly = pushOnly ? 0 : 1;
            return true;
        }
        // The chosen standard command's code becomes the action run on each press.
        if (command == k_cmdStandard && item->target) {
            actionCode = static_cast<const QV_StandardMenuCommand*>(item->target)->code;
            return true;
        }
    }
    // Payload items carry their object. A formatter pick replaces port 0's formatter, and any
    // other payload whose target is a container control becomes the client pane.
    if (menuValue == k_contextMenuTag && kind == k_kindPayload && item->target) {
        if (command == k_pickFormatter) {
            ports[0].formatter = static_cast<QV_ValueToStringObject*>(item->target);
            invalidate();
            return true;
        }
        auto* pane = dynamic_cast<QV_ViewControl*>(static_cast<QV_Object*>(item->target));
        if (pane && pane->isContainer()) {
            attachPane(pane);
            return true;
        }
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_Button::draw(QV_Context* context)
{
    if (!context) return;
    const QV_ClipScope clip(context, bounds);
    // The value is refreshed from the pane's visibility, then overridden by the master's value,
    // before the lit state is read.
    if (clientPane) value = clientPane->isVisible(false) ? 1.0f : 0.0f;
    if (master) value = master->value;
    const bool lit = isLit();
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    // The foreground graphic is passed 1 when lit and 0 otherwise; the on and off graphics draw
    // only in their own state.
    if (graphics[1]) graphics[1]->drawFrame(context, bounds, lit ? 1.0f : 0.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (graphics[2] && lit) graphics[2]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (graphics[3] && !lit) graphics[3]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(lit && colours[3] ? colours[3] : colours[0]);
        context->fillRect(bounds);
    }
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        // The rectangle is inset by half a pixel and narrowed by one, so the 1-pixel border falls
        // inside the bounds.
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
    if (colours[2]) {
        context->setFontSize(9.0f);
        context->setPaintColour(lit && colours[4] ? colours[4] : colours[2]);
        // The 9-point label is drawn in the bounds moved up by 2 pixels.
        const QV_Rect moved{bounds.x, bounds.y - 2.0f, bounds.width, bounds.height};
        context->drawText(lit ? onText : offText, moved, 1, 1);
    }
}

QV_ViewControl* QV_View_Button::clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy)
{
    // The button's own settings are copied onto the base clone.
    QV_ViewControl* copy = QV_ViewControl::clone(withSiblings, newParent, dx, dy);
    auto* button = dynamic_cast<QV_View_Button*>(copy);
    if (button) {
        button->onValue = onValue;
        button->pushOnly = pushOnly;
        button->actionCode = actionCode;
        QV_STD::copyText(button->onText, sizeof button->onText, onText);
        QV_STD::copyText(button->offText, sizeof button->offText, offText);
        // Cloning a master builds its group.
        if (isMaster) {
            // A copy is never a master: a master's copy follows the original, and a follower's
            // copy joins the same master.
            button->isMaster = 0;
            button->master = this;
        } else {
            button->master = master;
        }
    }
    return copy;
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

int32_t QV_View_Button::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_ViewControl::getPropertyDescriptors(list);
    // Room for the two extra entries is checked against k_maxPropertyDescriptors.
    if (!list || count + 2 > k_maxPropertyDescriptors) return count;
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "isMaster", &isMaster, 0, 1, 0, 1);
    // A follower's onValue is limited to its master's range; otherwise the range is 0 to 1.
    const float low = master ? master->offValue : 0.0f;
    const float high = master ? master->maxValue : 1.0f;
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "onValue", &onValue, low, high, 1, 1);
    return count;
}

void QV_View_Button::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writePropertyLines(file);
    char line[200];
    // A pane parked in an undo step is not written; the preferences page,
    // loaded only when opened, is.
    if (clientPane || std::strcmp(lostPaneName, k_preferencesPaneName) == 0) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='clientpane' id='1' value='%s'", name,
                         clientPane ? clientPane->getName() : lostPaneName);
        std::fputs(line, file);
    }
    // The master is written by name and found again through findBelowRoot when read back.
    if (master) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='master' id='1' value='%s'", name,
                         master->getName());
        std::fputs(line, file);
    }
    if (actionCode != 0) {
        // Action codes are written in hex and read back with %X.
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='ActionID' id='1' value='%X'", name,
                         actionCode);
        std::fputs(line, file);
    }
    if (pushOnly) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='PushOnly' id='1' value='Yes'", name);
        std::fputs(line, file);
    }
}

void QV_View_Button::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // Base properties are handled first, and the button's own names are matched exactly.
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText) return;
    if (std::strcmp(propertyName, "clientpane") == 0) {
        QV_ViewControl* pane = findBelowRoot(valueText);
        if (pane) {
            attachPane(pane);
        } else {
            // Kept by name: undo may bring it back, and the preferences page
            // is loaded only when first opened.
            QV_STD::copyText(lostPaneName, sizeof lostPaneName, valueText);
            if (std::strcmp(valueText, k_preferencesPaneName) != 0)
                QV_STD::debugPrint("WOOOPS... %s wants clientpane %s, but it doesn't exist...\n", name, valueText);
        }
    } else if (std::strcmp(propertyName, "master") == 0) {
        auto* found = dynamic_cast<QV_View_Button*>(findBelowRoot(valueText));
        // A button cannot become its own master, and an unknown name leaves master as it was.
        if (found && found != this)
            master = found;
        else
            QV_STD::debugPrint("WOOOPS... %s wants master %s, but it doesn't exist...\n", name, valueText);
    } else if (std::strcmp(propertyName, "ActionID") == 0) {
        unsigned int code = 0;
        // Text that does not parse leaves the action code unchanged.
        if (std::sscanf(valueText, "%X", &code) == 1) actionCode = code;
    } else if (std::strcmp(propertyName, "PushOnly") == 0) {
        // Only the exact text 'Yes' turns push-only on; anything else turns it off.
        pushOnly = std::strcmp(valueText, "Yes") == 0 ? 1 : 0;
    }
}

void QV_View_Button::setAction(uint32_t code, const char* text)
{
    // Both labels show the same text, and the button becomes push-only, running the code on each
    // press.
    QV_STD::copyText(onText, sizeof onText, text ? text : "");
    QV_STD::copyText(offText, sizeof offText, text ? text : "");
    pushOnly = 1;
    actionCode = code;
    invalidate();
}
