/*
 * Shows the current preset name, or the plug-in title when no preset is set, with a faint mode
 * word behind it. For a while after a feedback message it shows the hint record's name, tag and
 * text instead. Messages arrive through receiveMessage and continue down the display chain. timer
 * counts down the hint time and the mute period after a preset load, and it periodically polls the
 * mode parameter. Ports are bound to PCore parameters by name when the control becomes visible. A
 * primary press opens a preset menu, and a secondary press opens MIDI, channel-layout and mode
 * items. The context menu toggles which hints show and turns channel info on or off.
 */
#include "controls/QV_View_InfoDisplay.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "files/QV_PluginInfo.h"
#include "platform/dragdrop/QV_DragData.h"
#include "params/PresetFolder.h"
#include "params/PresetListItem.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Four integer ports: the mode (0), the two MIDI learn parameters (1, 2) and the MIDI page switch
// (3). All are bound by name in setVisible.
constexpr int32_t k_intKinds[] = {k_int};
const QV_PortDefinition k_infoPorts[4] = {{0, "integer", 1, k_intKinds},
                                          {1, "MIDILearnMode", 1, k_intKinds},
                                          {2, "MIDILearnType", 1, k_intKinds},
                                          {3, "Display PAGES", 1, k_intKinds}};
const char k_infoColourNames[3][32] = {"Background", "Border", "Text"};
const char k_infoGraphicNames[1][32] = {"Background"};

// Tag of the context menu begun by createMenu, so performMenu can tell its items from those of the
// press menu, which uses tag 0.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
// Item kinds in the low 16 bits: own items decoded in performMenu, mode steps of port 0, and items
// whose parameter the base control sets.
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindMode = 23;
constexpr int32_t k_kindSetParameter = 25; // the control base sets the item's parameter to the argument
// Item states: a plain radio choice, or one that is also checked.
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
constexpr int32_t k_modePoll = 50;
// Index i is value i of PCore ChLay. The menu items carry 200 + i.
const char* const k_layouts[9] = {"auto/surround", "multichannel", "stereo 1+2",      "stereo 3+4",   "stereo 5+6",
                                  "stereo 7+8",    "mono",         "stereo-surround", "mono-surround"};
// Value i of PCore SurrO. The menu items carry 300 + i.
const char* const k_surroundModes[3] = {"all channels", "no lfe", "dry c + lfe"};

// Packs the argument into the high 16 bits over the kind: itemCode(2, 5) is 0x20005. performMenu
// splits it back with & 0xffff and >> 16.
int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

} // namespace

const ControlTypeInfo QV_View_InfoDisplay::typeInfo = {"InfoDisplay", 200, 24, 0, &QV_View_InfoDisplay::create,
                                                       nullptr,       0};

QV_ViewControl* QV_View_InfoDisplay::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_InfoDisplay(viewMan, bounds);
}

// Starts with all of the low 16 hint bits allowed and a 10-tick display time. The mute period is
// already running, so feedback other than hint 1 is ignored until k_muteTicks ticks pass.
QV_View_InfoDisplay::QV_View_InfoDisplay(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_FontControl(viewMan, rect), hintMask(0xffff), shownHint(1), displayTime(10), presetName{},
      muteCountdown(k_muteTicks), channelInfo(0), modeMaximum(0), modeValue(0.0f), pollCountdown(0), pluginName{},
      bigFontScale(2.4f), topOffset(0.05f), bottomOffset(0.5f), bigOffset(-0.1f)
{
    char infoName[k_guiNameSize];
    QV_STD::Snprintf(infoName, sizeof(infoName), "InfoDisplay %d", instanceNumber);
    setName(infoName);
    creator = &QV_View_InfoDisplay::create;
    // Joins the display chain and registers the four ports, three colours and one graphic.
    initControl(k_guiFlagDisplayChain, 4, k_infoPorts, 0, nullptr, 3, k_infoColourNames, 1, k_infoGraphicNames, true);
    // The title is copied once here. It stays empty when there is no view manager yet.
    copyPluginName();
    // Counts down from the start, also when made after the editor opened.
    if (viewMan) viewMan->requestTimerChainUpdate();
}

QV_View_InfoDisplay::~QV_View_InfoDisplay() = default;

const ControlTypeInfo* QV_View_InfoDisplay::getControlTypeInfo() const { return &typeInfo; }

void QV_View_InfoDisplay::copyPluginName()
{
    QV_ViewMan* vm = getViewManager();
    if (vm) QV_STD::copyText(pluginName, sizeof pluginName, vm->getPluginInfo().title);
}

// Port 0 builds the mode texts from the parameter's range and sets modeMaximum. Ports 1 and 2
// build their MIDI texts. Every port is then passed to the base binding.
void QV_View_InfoDisplay::connectParameterPort(int32_t port, params_Info* parameter)
{
    if (port == 0 && parameter && paramKind(parameter->type) == k_int) {
        QV_ViewMan* vm = getViewManager();
        QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
        modeTexts.build(vi, parameter, parameter->minValue, parameter->maxValue);
        // Each step reads "<text> mode", the highest "<text> mode (native)".
        for (int32_t i = 0; i < modeTexts.size(); ++i) {
            char text[QV_ValueTexts::k_textSize];
            QV_STD::Snprintf(text, sizeof text, i + 1 == modeTexts.size() ? "%s mode (native)" : "%s mode",
                             modeTexts.entry(i));
            modeTexts.setEntry(i, text);
        }
        // modeMaximum takes the integer maximum only when it is finite and fits an int32 (the
        // bound is the largest float below 2^31). Otherwise it is 0, which turns the faint mode
        // word off in drawPage.
        modeMaximum = std::isfinite(parameter->maxValue) && std::fabs(parameter->maxValue) < 2147483520.0f
                          ? static_cast<int32_t>(parameter->maxValue)
                          : 0;
    }
    if ((port == 1 || port == 2) && parameter && paramKind(parameter->type) == k_int) {
        QV_ViewMan* vm = getViewManager();
        QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
        (port == 1 ? midiModeTexts : midiTypeTexts).build(vi, parameter, parameter->minValue, parameter->maxValue);
    }
    QV_FontControl::connectParameterPort(port, parameter);
}

// Copies the mode parameter's raw bytes into a float. The read is skipped while the port is
// unbound or the control is hidden, which keeps the last value.
void QV_View_InfoDisplay::readMode()
{
    params_Info* p = ports[0].parameter;
    if (!p || !isVisible(false)) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    const void* current = vi ? vi->getParameterValue(p->ParamID) : nullptr;
    if (current) std::memcpy(&modeValue, current, sizeof modeValue);
}

// Text for the current step, counted from the parameter's minimum, or null while port 0 is
// unbound.
const char* QV_View_InfoDisplay::currentModeText() const
{
    params_Info* p = ports[0].parameter;
    return p ? modeTexts.textFor(modeValue, p->minValue) : nullptr;
}

void QV_View_InfoDisplay::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    if (message == k_msgFeedback) {
        // A hint shows only when its bit is set in hintMask, and only for values 0 to 31, which
        // keeps the shift in range. It also needs the mute period to be over, unless it is hint 1.
        // With mask 0xffff, values 0 to 15 pass.
        if ((muteCountdown == 0 || value == 1) && value >= 0 && value < 32 && ((hintMask >> value) & 1u)) {
            shownHint = value;
            displayTime = k_hintTicks;
            invalidate();
        }
        // The message always continues down the display chain, whether it was shown here or not.
        if (nextInDisplayChain) nextInDisplayChain->receiveMessage(sender, message, value, data);
        return;
    }
    if (message == k_msgPresetName) {
        QV_STD::copyText(presetName, sizeof presetName, data ? static_cast<const char*>(data) : "");
        // A zero display time drops any hint at once, so the new name shows.
        displayTime = 0;
        invalidate();
        if (nextInDisplayChain) nextInDisplayChain->receiveMessage(sender, message, value, data);
        // Re-reads the mode and restarts the mute period. For k_muteTicks ticks, feedback other
        // than hint 1 cannot replace the name.
        readMode();
        muteCountdown = k_muteTicks;
        return;
    }
    QV_FontControl::receiveMessage(sender, message, value, data);
}

void QV_View_InfoDisplay::timer()
{
    QV_FontControl::timer();
    if (muteCountdown > 0) --muteCountdown;
    // Redraws once, on the tick the hint time reaches 0, which switches back to the preset page.
    if (displayTime > 0 && --displayTime == 0) invalidate();
    // pollCountdown starts at 0, so the first tick with a bound mode port reads at once. After
    // that, reads come every 51 ticks (50 down to -1), and a redraw happens only when the value
    // changed.
    if (--pollCountdown < 0 && ports[0].parameter) {
        const float before = modeValue;
        readMode();
        if (modeValue != before) invalidate();
        pollCountdown = k_modePoll;
    }
}

void QV_View_InfoDisplay::bindOnShow(int32_t port, const char* module, const char* parameter)
{
    // A bound port is never rebound, even if the name would now find another parameter.
    if (ports[port].parameter) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // Editions without the parameter leave the port unbound.
    if (params_Info* p = vi ? vi->findParameter(module, parameter) : nullptr) connectParameterPort(port, p);
}

void QV_View_InfoDisplay::setVisible(bool visible, int32_t layerMask, bool withSiblings)
{
    QV_FontControl::setVisible(visible, layerMask, withSiblings);
    if (!visible) return;
    bindOnShow(0, "PCore", "Vers");
    // Port 2 is looked up only while port 1 is still unbound.
    if (!ports[1].parameter) {
        bindOnShow(1, "PCore", "MidiL");
        bindOnShow(2, "PCore", "MidiT");
    }
    bindOnShow(3, "PCore", "PagesOn");
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

float QV_View_InfoDisplay::portValue(int32_t port) const
{
    // Current value of a port's parameter as a float. Returns 0 when the port is unbound or no
    // value is available.
    const params_Info* p = ports[port].parameter;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    const void* current = p && vi ? vi->getParameterValue(p->ParamID) : nullptr;
    float v = 0.0f;
    if (current) std::memcpy(&v, current, sizeof v);
    return v;
}

// Needs ports 1 and 2 bound, which mouseDown checks before calling. It builds one submenu with
// both MIDI parameters' steps, then the page switch.
void QV_View_InfoDisplay::addMidiMenu(QV_ViewMan* vm)
{
    const int32_t sub = vm->addSubMenu(0, "MIDI Controllers", nullptr);
    for (int32_t port = 1; port <= 2; ++port) {
        params_Info* p = ports[port].parameter;
        const QV_ValueTexts& texts = port == 1 ? midiModeTexts : midiTypeTexts;
        const float now = portValue(port);
        for (int32_t i = 0; i < texts.size(); ++i) {
            // Step i of the parameter is the value minimum + i.
            const int32_t value = static_cast<int32_t>(p->minValue) + i;
            // Values outside 0 to 0xffff do not fit the 16-bit argument of the item code and are
            // left out.
            if (value < 0 || value > 0xffff) continue;
            // The base control sets p to the item's argument. The step equal to the current value
            // is checked.
            vm->addMenuItem(sub, itemCode(value, k_kindSetParameter), texts.entry(i), nullptr,
                            now == static_cast<float>(value) ? k_stateChecked : k_stateChoice, p);
        }
        vm->addMenuItem(sub, 0, "-", nullptr, k_menuSeparator, nullptr);
    }
    if (params_Info* pages = ports[3].parameter) {
        const bool shown = portValue(3) == 1.0f;
        // The item offers the opposite value: when checked (1) it carries 0, when unchecked it
        // carries 1.
        vm->addMenuItem(sub, itemCode(shown ? 0 : 1, k_kindSetParameter), "Show Midi pages", nullptr,
                        shown ? k_stateChecked : k_stateChoice, pages);
    }
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
}

void QV_View_InfoDisplay::drop(const QV_Point& /*point*/, int32_t /*modifiers*/, int32_t dragType, uint32_t size,
                               void* data)
{
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // Only preset-file drops with data go on, with their size, to the editor interface's
    // refuseOtherEditionsDrop. Other drag types are ignored.
    if (dragType == QV_DragDropType_PresetFile && data && vi)
        vi->refuseOtherEditionsDrop(static_cast<const char*>(data), size);
}

bool QV_View_InfoDisplay::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    // Returns false without opening a menu in edit mode or without a view manager.
    if (isInEditMode() || !vm) return false;
    QV_View_Interface* vi = vm->getEditorInterface();
    const bool right = (modifiers & k_modSecondary) != 0;
    PresetListItem* list = vi ? vi->getFirstPresetItem(nullptr) : nullptr;
    // A secondary press with the mode port bound drops the preset list, so that menu holds no
    // preset entries.
    if (right && ports[0].parameter) {
        QV_STD::debugPrint("PRESETS: %X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(list)));
        list = nullptr;
    }
    vm->beginMenu(this, point, 0);
    int32_t preselect = 0;
    // The MIDI submenu needs both MIDI ports bound and the MIDI learn pane closed.
    if (right && ports[1].parameter && ports[2].parameter && !vm->isMidiLearnPaneOpen())
        addMidiMenu(vm);
    else
        QV_STD::debugPrint(
            "( inModifiers & QV_ctrl && ports[ 1 ].ParamInfo != NULL && ports[ 2 ].ParamInfo != NULL ) false");
    bool any = false;
    // With channel info on, a secondary press lists the nine layouts and, if SurrO exists, the
    // three surround modes. Each is checked when it equals the parameter's float value. A value
    // that cannot be read stays -1 and checks nothing.
    if (right && channelInfo && vi) {
        if (params_Info* layout = vi->findParameter("PCore", "ChLay")) {
            const void* current = vi->getParameterValue(layout->ParamID);
            float now = -1.0f;
            if (current) std::memcpy(&now, current, sizeof now);
            vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
            for (int32_t i = 0; i < 9; ++i)
                vm->addMenuItem(0, itemCode(200 + i, k_kindOwn), k_layouts[i], nullptr,
                                now == static_cast<float>(i) ? k_stateChecked : k_stateChoice, nullptr);
            if (params_Info* surround = vi->findParameter("PCore", "SurrO")) {
                const void* s = vi->getParameterValue(surround->ParamID);
                float mode = -1.0f;
                if (s) std::memcpy(&mode, s, sizeof mode);
                vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
                for (int32_t i = 0; i < 3; ++i)
                    vm->addMenuItem(0, itemCode(300 + i, k_kindOwn), k_surroundModes[i], nullptr,
                                    mode == static_cast<float>(i) ? k_stateChecked : k_stateChoice, nullptr);
            }
            any = true;
        }
    } else if (list) {
        bool showJunk = false;
        // Another control may set showJunk through the query message. It stays false when none
        // does.
        sendMessage(0, k_msgQueryShowJunk, 0, &showJunk);
        // The checked entry is the current preset of the current folder: a
        // preset of the same name in another folder is another preset.
        const char* current = vi->getCurrentPresetName(nullptr);
        const PresetFolder* folder = vi->getCurrentPresetFolder(nullptr);
        const char* folderName = folder ? folder->name : "";
        PresetListItem* item = list;
        while (item && !showJunk && item->isJunk()) item = item->getNext(true);
        for (; item; item = item->getNext(showJunk)) {
            const char* itemFolder = item->folder ? item->folder->name : "";
            const bool chosen =
                current && std::strcmp(item->name, current) == 0 && std::strcmp(itemFolder, folderName) == 0;
            const int32_t index = vm->addMenuItem(0, itemCode(2, k_kindOwn), item->name, nullptr,
                                                  chosen ? k_stateChecked : k_stateChoice, item);
            // Only the first matching entry is preselected.
            if (chosen && !preselect) preselect = index;
            any = true;
        }
    }
    if (right && ports[0].parameter) {
        if (any) vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
        // Re-reads the mode so the check mark matches the parameter now, not the last poll.
        readMode();
        const float minimum = ports[0].parameter->minValue;
        for (int32_t i = 0; i < modeTexts.size(); ++i) {
            // Step i is checked when the value minus the minimum equals i exactly: with minimum 1
            // and value 3, step 2 is checked.
            const bool chosen = modeValue - minimum == static_cast<float>(i);
            const int32_t index = vm->addMenuItem(0, itemCode(i, k_kindMode), modeTexts.entry(i), nullptr,
                                                  chosen ? k_stateChecked : k_stateChoice, nullptr);
            if (chosen && !preselect) preselect = index;
        }
    }
    if (preselect) vm->preselectMenuItem(preselect);
    return vm->showPopupMenu();
}

// With open false it only appends its items to a menu a caller has begun. With open true it begins
// the tagged context menu, headed by the control's name, and shows it.
bool QV_View_InfoDisplay::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_FontControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    // Arguments 1 and 2 are the very hint bits they toggle, so performMenu can XOR the argument
    // straight in.
    vm->addMenuItem(0, itemCode(1, k_kindOwn), "parameter info", nullptr,
                    (hintMask & 1u) ? k_stateChecked : k_stateChoice, nullptr);
    vm->addMenuItem(0, itemCode(2, k_kindOwn), "edit info", nullptr, (hintMask & 2u) ? k_stateChecked : k_stateChoice,
                    nullptr);
    vm->addMenuItem(0, itemCode(100, k_kindOwn), "channel info", nullptr, channelInfo ? k_stateChecked : k_stateChoice,
                    nullptr);
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_InfoDisplay::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 and a null item do nothing but count as handled.
    if (index == 0 || !item) return true;
    const int32_t kind = item->id & 0xffff;
    const int32_t argument = item->id >> 16;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (menuValue == k_contextMenuTag && kind == k_kindOwn) {
        if (argument == 1 || argument == 2) {
            // XOR flips just that bit: mask 0xffff with argument 2 gives 0xfffd.
            hintMask ^= static_cast<uint32_t>(argument);
            return true;
        }
        if (argument == 100) {
            channelInfo = channelInfo ? 0 : 1;
            return true;
        }
    }
    if (menuValue == 0 && kind == k_kindOwn && vi) {
        // Preset items carry their list entry as the target.
        if (argument == 2 && item->target) {
            // The load is one "preset" step of its own: the press's open step
            // (which changed nothing) is closed first, the load's right after.
            vm->validateUndo();
            vm->addUndoObject(new QV_ViewControl_StateUndo(vm, "preset", this));
            vi->loadPresetFile(static_cast<PresetListItem*>(item->target), nullptr);
            vm->validateUndo();
            return true;
        }
        // Arguments 200 to 208 set ChLay to 0 to 8, and 300 to 302 set SurrO to 0 to 2. For
        // example, 204 sets ChLay to 4.
        const char* target = argument >= 300 && argument <= 302   ? "SurrO"
                             : argument >= 200 && argument <= 208 ? "ChLay"
                                                                  : nullptr;
        if (target) {
            if (params_Info* p = vi->findParameter("PCore", target)) {
                const float v = static_cast<float>(argument - (argument >= 300 ? 300 : 200));
                vi->setParameterFromView(p->ParamID, &v);
            }
            return true;
        }
    }
    if (menuValue == 0 && kind == k_kindMode && ports[0].parameter) {
        // Mode item i sets minimum + i through port 0. The poll countdown is cut to 10, so the
        // display reads the new value within 11 ticks.
        const float v = static_cast<float>(argument) + ports[0].parameter->minValue;
        changeParameterValue(0, &v);
        if (pollCountdown > 10) pollCountdown = 10;
        return true;
    }
    return QV_FontControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

bool QV_View_InfoDisplay::showsPluginName() const
{
    // The plug-in title shows when the preset name is empty or is one of the two init names.
    return !presetName[0] || std::strcmp(presetName, "initialize") == 0 || std::strcmp(presetName, "-- INIT --") == 0;
}

// Names under 16 characters get the big size, 16 to 26 characters get two thirds of it, and longer
// ones get 1.25 times the font size. With FontSize 10 and bigFontScale 2.4, that gives 24, 16 and
// 12.5.
float QV_View_InfoDisplay::presetNameSize() const
{
    const size_t length = std::strlen(presetName);
    if (length < 16) return bigFontScale * FontSize;
    if (length <= 26) return bigFontScale * FontSize * 2.0f / 3.0f;
    return FontSize * 1.25f;
}

void QV_View_InfoDisplay::draw(QV_Context* context)
{
    if (!context) return;
    QV_ViewMan* vm = getViewManager();
    QV_FeedbackRecord* hint = vm ? vm->getHintRecord(shownHint) : nullptr;
    // Clipping to the bounds keeps the large and offset texts inside the control.
    context->pushClip();
    context->clipTo(bounds);
    drawPage(context, hint);
    context->popClip();
}

void QV_View_InfoDisplay::drawPage(QV_Context* context, QV_FeedbackRecord* hint)
{
    // The graphic is drawn first, then the background colour fills over it when one is set.
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    if (font) context->setFont(font);
    context->setFontSize(FontSize);
    if (colours[1]) {
        context->setPaintColour(colours[1]);
        context->frameRect({bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f}, 1.0f);
    }
    // The low byte of the packed colour is used as alpha below. Without a text colour, 0x000000ff
    // is used.
    const uint32_t text = colours[2] ? colours[2]->getPacked() : 0x000000ffu;
    context->setColourPacked(text);
    const float h = bounds.height;
    // The preset page shows when the hint time is over or there is no hint record.
    if (displayTime < 1 || !hint) {
        const char* mode = currentModeText();
        // The faint word shows only below the top mode step, the one labelled native.
        if (modeMaximum >= 1 && modeValue < static_cast<float>(modeMaximum) && mode) {
            // The first word of the mode, faint, behind the name.
            char word[QV_ValueTexts::k_textSize];
            QV_STD::copyText(word, sizeof word, mode);
            // The word ends at the first blank after its first character: "Classic mode" gives
            // "Classic".
            if (char* blank = word[0] ? std::strchr(word + 1, ' ') : nullptr) *blank = 0;
            // The alpha is a tenth of the text's alpha: 0xff gives 25.
            const uint32_t alpha = static_cast<uint32_t>(static_cast<float>(text & 0xffu) * 0.1f);
            context->setColourPacked((text & 0xffffff00u) | alpha);
            context->setFontSize(bigFontScale * FontSize);
            context->drawText(word, {bounds.x + 2.0f, bounds.y + 1.0f, bounds.width - 4.0f, h}, 2, 0);
            context->setFontSize(FontSize);
            context->setColourPacked(text);
        }
        if (!showsPluginName()) {
            const float size = presetNameSize();
            context->setFontSize(size);
            // Names under 16 characters use vertical alignment 0 and longer ones use 1, matching
            // the break in presetNameSize.
            const bool top = std::strlen(presetName) < 16;
            context->drawText(presetName, {bounds.x, bounds.y + bigOffset * h, bounds.width, h}, 1, top ? 0 : 1);
            context->setFontSize(FontSize);
        } else {
            context->drawText(pluginName, {bounds.x, bounds.y + topOffset * h, bounds.width, h}, 0, 0);
        }
        return;
    }
    char first[64] = {};
    // The first line depends on the hint kind. Kind 0 reads its source as a module entry and shows
    // the long name, kind 1 reads it as an object and shows its name, and other kinds leave the
    // line empty.
    if (shownHint == 0 && hint->source)
        QV_STD::copyText(first, sizeof first, static_cast<const QV_ModuleEntry*>(hint->source)->longName);
    else if (shownHint == 1 && hint->source)
        QV_STD::copyText(first, sizeof first, static_cast<QV_Object*>(hint->source)->getName());
    context->drawText(first, {bounds.x, bounds.y + topOffset * h, bounds.width, h}, 0, 0);
    const QV_Rect second{bounds.x, bounds.y + bottomOffset * h, bounds.width, h};
    context->drawText(hint->tag, second, 0, 0);
    // Texts of 14 characters or more share the second line at normal size. Shorter ones are drawn
    // large at bigOffset.
    if (std::strlen(hint->text) >= 14) {
        context->drawText(hint->text, second, 2, 0);
    } else {
        context->setFontSize(bigFontScale * FontSize);
        context->drawText(hint->text, {bounds.x, bounds.y + bigOffset * h, bounds.width, h}, 2, 0);
        context->setFontSize(FontSize);
    }
}

// ---------------------------------------------------------------------------
// Setup text
// ---------------------------------------------------------------------------

int32_t QV_View_InfoDisplay::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_FontControl::getPropertyDescriptors(list);
    // The four extra entries are added only when the list has room for all of them.
    if (!list || count + 4 > k_maxPropertyDescriptors) return count;
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "bigFontScale", &bigFontScale, 1, 5, 3, 0.1f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "topOffset", &topOffset, -1, 1, 0.05f, 0.01f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "bottomOffset", &bottomOffset, -1, 1, 0.52f, 0.01f);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "bigOffset", &bigOffset, -1, 1, -0.1f, 0.01f);
    return count;
}

void QV_View_InfoDisplay::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_FontControl::writePropertyLines(file);
    char line[160];
    // The mask is written in hex and read back with %X in setProperty, so the two formats must
    // stay the same.
    QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='infodisplaytype' id='0' value='%X'", name,
                     hintMask);
    std::fputs(line, file);
    // channel is written only when on. setProperty turns it on for any value, so a missing line
    // means off.
    if (channelInfo) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='channel' id='0' value='YES'", name);
        std::fputs(line, file);
    }
}

void QV_View_InfoDisplay::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (propertyName && valueText) {
        unsigned int mask = 0;
        // A mask that fails to parse leaves the old one in place.
        if (std::strcmp(propertyName, "infodisplaytype") == 0 && std::sscanf(valueText, "%X", &mask) == 1)
            hintMask = mask;
        else if (std::strcmp(propertyName, "channel") == 0)
            channelInfo = 1;
    }
    // Every property also goes to the base, including the two handled here.
    QV_FontControl::setProperty(propertyName, id, valueText);
}
