/*
 * Implements a view that shows one skin colour over a checkerboard and edits it. Its four listener
 * ports carry red, green, blue and alpha edits into the colour. Taking a colour pushes its
 * components out to those sources under the validating flag, so their echoes are not read as
 * edits. Unattached views that are not main editors announce their choice with a
 * k_msgInspectColour broadcast. The click menu creates colours and gradients, renames, adds stops
 * and lists the colours gathered by a reply request. A main editor also sizes its pane and binds
 * inspector fields to each gradient stop, and forget clears every stored pointer when its object
 * goes.
 */
#include "editors/QV_View_ColourView.h"

#include <algorithm>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_RootView.h"
#include "view/QV_ViewControl_SkinEdit.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_IEditMenus.h"

namespace {

constexpr int32_t k_floatKinds[] = {k_float};
// Port ids 0..3 are also the component indices that componentOf and colourChanged use.
const QV_PortDefinition k_listenerPorts[4] = {{0, "Red", 1, k_floatKinds},
                                              {1, "Green", 1, k_floatKinds},
                                              {2, "Blue", 1, k_floatKinds},
                                              {3, "Alpha", 1, k_floatKinds}};
const char k_slotNames[1][32] = {"Background"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
// Tags the context menu so performMenu can tell it from the click menu, which is begun with 0.
constexpr int32_t k_contextMenuTag = 0x7fffffff;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_kindColourPick = 18;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
// The reply that colours send when asked through k_msgReplyRequest; receiveMessage turns each
// reply into a menu entry.
constexpr int32_t k_colourAnswer = 47;

enum Command : int32_t { k_cmdRename = 1, k_cmdNewGradient = 2, k_cmdAddStop = 3 };
// The edit-mode menu's own entry.
constexpr int32_t k_cmdMainEditor = 1;

// The inspector's rows of component fields beside a main view: row r (one
// per gradient stop, 1..16), component c (1 red .. 5 location).
constexpr int32_t k_maxStopRows = 16;
// Each inspector row holds fields for components 1..5, stacked 18 apart. The pane gets 156 more
// width and 48 more height than the rows.
constexpr int32_t k_componentsPerRow = 5;
constexpr float k_componentSpacing = 18.0f;
constexpr float k_fieldColumnWidth = 156.0f;
constexpr float k_paneExtraHeight = 48.0f;
// Layer masks: bound rows are shown, and unused rows after the first are hidden.
constexpr int32_t k_layerShown = 1;
constexpr int32_t k_layerHidden = 4;

// itemId(2, 5) gives 0x20005, which performMenu splits back with & 0xffff and >> 16.
int32_t itemId(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Only components 0..3 have a float here, and the callers keep to that range.
float* componentOf(QV_Colour* colour, int32_t component)
{
    switch (component) {
    case 0: return &colour->red;
    case 1: return &colour->green;
    case 2: return &colour->blue;
    case 3: return &colour->alpha;
    default: return nullptr;
    }
}

// No view manager, no root pane, or a named object that is not a control all give null.
QV_ViewControl* findControl(QV_ViewMan* vm, const char* name)
{
    QV_ViewControl* rootPane = vm ? vm->getRootPane() : nullptr;
    return rootPane ? dynamic_cast<QV_ViewControl*>(rootPane->findByName(name)) : nullptr;
}

// Whether node is the object or lies inside it (a stop of a gradient).
bool isInside(const QV_Tree* node, const QV_Object* object)
{
    // Walks up the parent chain, so a stop counts as inside its gradient.
    for (; node; node = node->parent)
        if (node == object) return true;
    return false;
}

bool isImmutable(const QV_Colour* colour) { return colour && (colour->getFlags() & k_guiFlagImmutable) != 0; }

} // namespace

const ControlTypeInfo QV_View_ColourView::typeInfo = {
    "ColourView", 100, 100, k_labelBelowCentre, &QV_View_ColourView::create, nullptr, 0};

QV_ViewControl* QV_View_ColourView::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_ColourView(viewMan, bounds);
}

// A requesterSlot of -1 and the null pointers mean no requester, no colour and no rename in
// progress.
QV_View_ColourView::QV_View_ColourView(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_ViewControl(viewMan, rect), editedColour(nullptr), requester(nullptr), requesterSlot(-1),
      mainEditor(false), renameBuffer{}, renameText{}, renaming(nullptr), validating(false)
{
    char instanceName[k_guiNameSize];
    QV_STD::Snprintf(instanceName, sizeof instanceName, "ColourView %d", instanceNumber);
    setName(instanceName);
    creator = &QV_View_ColourView::create;
    initControl(0, 0, nullptr, 4, k_listenerPorts, 1, k_slotNames, 1, k_slotNames, false);
}

QV_View_ColourView::~QV_View_ColourView()
{
    // The component fields a main view bound hold this view as their owner,
    // and the information display names the source of the colour hint.
    QV_unbindEditMenus(getHost(), this);
    // Clears the hint's source so the hint no longer names this view once it is gone.
    QV_ViewMan* vm = getViewManager();
    QV_FeedbackRecord* hint = vm ? vm->getHintRecord(1) : nullptr;
    if (hint && hint->source == this) hint->source = nullptr;
}

const ControlTypeInfo* QV_View_ColourView::getControlTypeInfo() const { return &typeInfo; }

// Attached means the first port is connected; attached views follow their sources, not broadcast
// choices.
bool QV_View_ColourView::isAttached() const { return numListenerPorts > 0 && listeners[0] != nullptr; }

void QV_View_ColourView::formatRgba(const QV_Colour* colour, char* out, size_t size)
{
    // Nothing is written without a buffer, and a null colour gives an empty text.
    if (!out || size == 0) return;
    if (!colour) {
        out[0] = 0;
        return;
    }
    // Packed unsigned: red 255 shifted by 24 does not fit an int.
    QV_STD::Snprintf(out, size, "RGBA: %X", colour->getPacked());
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void QV_View_ColourView::forget(QV_Object* going)
{
    // Every pointer into the going object is dropped. The edited colour is dropped too when it
    // lies inside that object, as a stop of a removed gradient does.
    if (!going) return;
    if (requester == going) {
        requester = nullptr;
        requesterSlot = -1;
    }
    // A pending rename is abandoned, so closing the text input later renames nothing.
    if (renaming && isInside(renaming, going)) renaming = nullptr;
    if (editedColour && isInside(editedColour, going)) {
        editedColour = nullptr;
        invalidate();
    }
}

void QV_View_ColourView::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    switch (message) {
    case k_msgColourChanged:
        // Only changes to the colour shown here need a redraw.
        if (data && data == editedColour) invalidate();
        break;
    case k_colourAnswer: {
        // Answers the request made in mouseDown, with data pointing at the menu handle. Immutable
        // colours and gradient stops get no entry. Each entry's target is its colour, which
        // performMenu then takes.
        auto* colour = dynamic_cast<QV_Colour*>(sender);
        QV_ViewMan* vm = getViewManager();
        if (colour && vm && data && !isImmutable(colour) && !colour->isStopColour())
            vm->addMenuItem(*static_cast<int32_t*>(data), itemId(0, k_kindColourPick), colour->name, nullptr, 0,
                            colour);
        break;
    }
    case k_msgInspectColour: {
        auto* colour = static_cast<QV_Colour*>(data);
        // A value below 0 marks a broadcast. A value of 0 or more is a request from a control; it
        // is remembered so that a later pick is sent back through k_msgSetColourInspect.
        if (value < 0) {
            // A broadcast concerns only the views that follow the choice.
            if (!isAttached() && !mainEditor) return;
        } else {
            requester = sender;
            requesterSlot = value;
            QV_STD::debugPrint("%s QV_Message_ColourViewSelectColour for %s colour %d", name,
                               sender ? sender->getName() : "", value);
        }
        if (colour) {
            // An attached main editor keeps its colour rather than take an immutable one.
            if (!(isImmutable(colour) && isAttached() && mainEditor)) takeColour(colour);
        } else if (value == 1) {
            editedColour = nullptr;
            setLabelText("no colour");
            invalidate();
        }
        break;
    }
    case k_msgControlGoing: forget(sender); break;
    case k_msgSkinItemGoing: forget(static_cast<QV_Object*>(data)); break;
    case k_msgTextInputClosed:
        // Only the close of this view's own rename input is handled here.
        if (renaming && data == renameBuffer) {
            QV_Colour* colour = renaming;
            renaming = nullptr;
            QV_ViewMan* vm = getViewManager();
            // Names are looked up whole: an empty name or one another colour
            // has would make the colour unreachable.
            QV_Colour* other = vm ? vm->findColour(renameBuffer) : nullptr;
            // Renaming to an empty text, or to a name another colour already has, keeps the old
            // name; only a redraw follows.
            if (renameBuffer[0] && (!other || other == colour)) {
                colour->setName(renameBuffer);
                setLabelText(colour->name);
                sendMessage(k_maskControls, k_msgColourChanged, 0, colour);
            }
            invalidate();
            // The close is consumed and is not passed on to the base class.
            return;
        }
        break;
    default: break;
    }
    // Every other message, including the colour messages handled above, also reaches the base
    // class.
    QV_ViewControl::receiveMessage(sender, message, value, data);
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

void QV_View_ColourView::publishColourHint()
{
    QV_ViewMan* vm = getViewManager();
    // Hint record 1 gets this view as source, the colour's name as tag and its RGBA text. With no
    // colour, nothing is published.
    QV_FeedbackRecord* hint = vm && editedColour ? vm->getHintRecord(1) : nullptr;
    if (!hint) return;
    hint->source = this;
    QV_STD::copyText(hint->tag, sizeof hint->tag, editedColour->name);
    char text[40];
    formatRgba(editedColour, text, sizeof text);
    QV_STD::copyText(hint->text, sizeof hint->text, text);
    vm->publishHint(1, 1);
}

void QV_View_ColourView::colourChanged(int32_t listener, const void* value)
{
    // Edits that arrive while validating are the colour's own values echoed back, so they are
    // ignored. The listener index picks the component, and the value is clamped to 0..1.
    if (editedColour && value && !validating && listener >= 0 && listener < 4) {
        *componentOf(editedColour, listener) = clamp01(*static_cast<const float*>(value));
        QV_STD::debugPrint("changing ColourProperty of %s", editedColour->name);
        sendMessage(k_maskControls, k_msgColourChanged, 0, editedColour);
        publishColourHint();
    }
    invalidate();
}

void QV_View_ColourView::takeColour(QV_Colour* colour)
{
    // Null is allowed: the label reads no colour, and validateColourChange does nothing.
    editedColour = colour;
    setLabelText(colour ? colour->name : "no colour");
    validateColourChange();
    invalidate();
}

void QV_View_ColourView::broadcastChoice()
{
    // Only unattached views that are not main editors broadcast, using value -1, which receivers
    // read as a broadcast.
    if (editedColour && !isAttached() && !mainEditor) sendMessage(k_maskControls, k_msgInspectColour, -1, editedColour);
}

void QV_View_ColourView::validateColourChange()
{
    if (!editedColour) return;
    QV_STD::debugPrint("validateColourChange()");
    // The sources echo the values back as listener changes; they are the
    // colour's own values, not edits.
    validating = true;
    // Each connected source gets the colour's component. A source may call back into
    // colourChanged, which the flag turns away.
    for (int32_t k = 0; k < numListenerPorts && k < 4; ++k) {
        QV_PortRecord* source = listeners[k];
        if (!source || !source->owner || !source->definition) continue;
        const float component = *componentOf(editedColour, k);
        source->owner->setParameterValue(source->definition->id, &component);
    }
    validating = false;
    publishColourHint();
    // The change is announced after the sources are set; a main editor then rebinds its inspector
    // rows.
    sendMessage(k_maskControls, k_msgColourChanged, 0, editedColour);
    if (mainEditor) layoutComponentRows();
}

void QV_View_ColourView::layoutComponentRows()
{
    QV_ViewMan* vm = getViewManager();
    QV_ViewControl* parentControl = getParentControl();
    if (!vm || !editedColour) return;
    // The rows' pane is sized to them; the editor's own panes keep their size.
    if (parentControl == vm->getRootPane() || parentControl == static_cast<QV_ViewControl*>(vm->getRootView()))
        parentControl = nullptr;
    // Each stop takes a square of the view's width: 3 stops at width 40 make the view 120 high and
    // its pane 196 by 168.
    const int32_t stops = editedColour->getNumStops();
    const float w = bounds.width;
    if (parentControl) {
        parentControl->invalidate();
        parentControl->bounds.width = w + k_fieldColumnWidth;
        parentControl->bounds.height = static_cast<float>(stops) * w + k_paneExtraHeight;
        parentControl->boundsChanged();
        parentControl->invalidate();
    }
    bounds.height = static_cast<float>(stops) * w;
    boundsChanged();

    // The field for row 1, component 1 is the model that missing fields are cloned from. Without
    // it, rows are still counted but no fields are bound.
    QV_ViewControl* model = findControl(vm, "*i*ColSlider_1_1");
    char rowName[k_guiNameSize];
    int32_t shownRows = 0;
    // At most 16 stops get rows, and a missing stop ends the rows early.
    for (int32_t r = 0; r < stops && r < k_maxStopRows; ++r) {
        QV_Colour* stop = editedColour->getStop(r);
        if (!stop) {
            QV_STD::debugPrint("no colour for gradient...");
            break;
        }
        shownRows = r + 1;
        if (!model) continue;
        for (int32_t c = 1; c <= k_componentsPerRow; ++c) {
            QV_STD::Snprintf(rowName, sizeof rowName, "*i*ColSlider_%d_%d", r + 1, c);
            QV_ViewControl* field = findControl(vm, rowName);
            if (!field) {
                field = model->clone(false, nullptr, 0.0f, 0.0f);
                if (!field) continue;
                field->setName(rowName);
                QV_ViewControl* holder = field->getParentControl();
                // A clone is placed from its holder's origin: row r lies r * w down and component
                // c a further (c - 1) * 18, so r = 1, c = 3 and w = 40 give 76.
                const QV_Point origin = holder ? QV_Point{holder->bounds.x, holder->bounds.y} : QV_Point{0, 0};
                field->moveTo(
                    {origin.x, origin.y + static_cast<float>(r) * w + static_cast<float>(c - 1) * k_componentSpacing},
                    false);
            }
            // Binds the field to component c - 1 of the stop, with this view as owner; the
            // destructor unbinds it.
            if (auto* edit = dynamic_cast<QV_View_IEditMenus*>(field)) edit->editColourComponent(this, stop, c - 1);
            field->setLayerMask(k_layerShown);
            field->invalidate();
        }
    }
    // Rows past the shown ones lose their stop. Row 1 stays on the shown layer even then, and the
    // rest are hidden.
    for (int32_t r = shownRows; r < k_maxStopRows; ++r) {
        for (int32_t c = 1; c <= k_componentsPerRow; ++c) {
            QV_STD::Snprintf(rowName, sizeof rowName, "*i*ColSlider_%d_%d", r + 1, c);
            QV_ViewControl* field = findControl(vm, rowName);
            if (!field) continue;
            if (auto* edit = dynamic_cast<QV_View_IEditMenus*>(field)) edit->editColourComponent(this, nullptr, c - 1);
            field->setLayerMask(r == 0 ? k_layerShown : k_layerHidden);
            field->invalidate();
        }
    }
    // The pane is shown once its rows are laid out.
    if (parentControl && !parentControl->isVisible(false)) parentControl->setVisible(true, k_allLayers, false);
}

// ---------------------------------------------------------------------------
// Mouse and menus
// ---------------------------------------------------------------------------

bool QV_View_ColourView::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // A plain click on an unattached view or a main editor that has a colour broadcasts that
    // colour instead of opening the menu.
    if ((!isAttached() || mainEditor) && modifiers == 0 && editedColour) {
        sendMessage(k_maskControls, k_msgInspectColour, -1, editedColour);
        return false;
    }
    // Tag 0 makes performMenu treat the picks as click-menu items.
    vm->beginMenu(this, point, 0);
    // This item has no target, so performMenu creates a new colour for it.
    vm->addMenuItem(0, itemId(0, k_kindColourPick), "create new Colour", nullptr, 0, nullptr);
    vm->addMenuItem(0, itemId(k_cmdNewGradient, k_kindOwn), "create new Gradient", nullptr, 0, nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    if (editedColour) {
        QV_STD::Snprintf(renameText, sizeof renameText, "Rename %s", editedColour->name);
        vm->addMenuItem(0, itemId(k_cmdRename, k_kindOwn), renameText, nullptr, 0, nullptr);
        if (editedColour->hasStops())
            vm->addMenuItem(0, itemId(k_cmdAddStop, k_kindOwn), "add Gradient Element", nullptr, 0, nullptr);
        vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    }
    int32_t menu = 0;
    // Colours reply with k_colourAnswer and &menu, adding their entries to the open menu before it
    // is shown.
    sendMessage(k_maskColours, k_msgReplyRequest, k_colourAnswer, &menu);
    vm->showPopupMenu();
    return false;
}

void QV_View_ColourView::mouseWheel(int32_t direction, int32_t)
{
    QV_ViewMan* vm = getViewManager();
    // Only unattached views that are not main editors browse the colours with the wheel.
    if (!vm || isAttached() || mainEditor || direction == 0) return;
    QV_Colour* first = vm->coloursHead;
    QV_Colour* next = nullptr;
    // A stop is no entry of the list: the turn starts from its end then.
    const bool listed = editedColour && !editedColour->parent;
    // Going forward from no colour or a stop starts at the head. Going backward from there starts
    // at the last colour, found by walking the list.
    if (direction > 0) {
        next = listed ? static_cast<QV_Colour*>(editedColour->nextSibling) : first;
    } else if (listed) {
        next = static_cast<QV_Colour*>(editedColour->prevSibling);
    } else {
        for (QV_Tree* node = first; node; node = node->nextSibling) next = static_cast<QV_Colour*>(node);
    }
    // Past either end the view is left with no colour; the next turn comes
    // back in from that end.
    takeColour(next);
    broadcastChoice();
}

bool QV_View_ColourView::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    // With open false, the entries go into a menu the caller has begun, and nothing is shown.
    if (open) {
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    // MainEditor appears as a checked entry while the flag is set.
    vm->addMenuItem(0, itemId(k_cmdMainEditor, k_kindOwn), "MainEditor", nullptr,
                    mainEditor ? k_stateChecked : k_stateChoice, nullptr);
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_ColourView::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (index == 0 || !item) return true;
    QV_ViewMan* vm = getViewManager();
    const int32_t kind = item->id & 0xffff;
    const int32_t command = item->id >> 16;
    if (menuValue == k_contextMenuTag) {
        if (kind == k_kindOwn && command == k_cmdMainEditor) {
            mainEditor = !mainEditor;
            return true;
        }
        return QV_ViewControl::performMenu(position, menuValue, index, item);
    }
    if (menuValue == 0 && vm) {
        if (kind == k_kindColourPick) {
            auto* picked = static_cast<QV_Colour*>(item->target);
            // The create new Colour entry has no target, so a new colour is made and registered
            // first.
            if (!picked) {
                picked = new QV_Colour(vm, nullptr);
                vm->addColour(picked);
            }
            takeColour(picked);
            broadcastChoice();
            // A control that asked for a colour gets the pick back in its slot.
            if (requester) requester->receiveMessage(this, k_msgSetColourInspect, requesterSlot, editedColour);
        } else if (kind == k_kindOwn && command == k_cmdRename && editedColour) {
            // The text input edits renameBuffer in place, and the result arrives as
            // k_msgTextInputClosed.
            renaming = editedColour;
            QV_STD::copyText(renameBuffer, sizeof renameBuffer, editedColour->name);
            vm->startTextInput(this, static_cast<int32_t>(sizeof renameBuffer), renameBuffer, renameBuffer, false);
        } else if (kind == k_kindOwn && command == k_cmdNewGradient) {
            auto* gradient = new QV_Colour(vm, "GRADIENT");
            gradient->setColour(1.0f, 1.0f, 1.0f, 1.0f);
            auto* stop = new QV_Colour(vm, nullptr);
            stop->setLocation(1.0f);
            stop->setStopFlag(true);
            gradient->addChild(stop);
            vm->addColour(gradient);
            takeColour(gradient);
            broadcastChoice();
        } else if (kind == k_kindOwn && command == k_cmdAddStop && editedColour) {
            auto* stop = new QV_Colour(vm, nullptr);
            QV_STD::debugPrint("adding colour %s to %s", stop->name, editedColour->name);
            stop->setLocation(1.0f);
            stop->setStopFlag(true);
            editedColour->addChild(stop);
            // The stop joins the skin's objects with its gradient.
            stop->setHost(editedColour->getHost());
            // Pushes the components again and, in a main editor, adds a row for the new stop.
            validateColourChange();
            invalidate();
        }
    }
    // Click-menu picks also reach the base class after being handled.
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing and setup text
// ---------------------------------------------------------------------------

void QV_View_ColourView::draw(QV_Context* context)
{
    if (!context) return;
    // The inside, inset 1 point from the frame.
    const QV_Rect inner{bounds.x + 1.0f, bounds.y + 1.0f, bounds.width - 2.0f, bounds.height - 2.0f};
    // A graphic in slot 0 draws the frame in place of the checkerboard.
    if (graphics[0]) {
        graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    } else {
        // A 2 x 2 checkerboard under the colour shows its transparency.
        context->setColourPacked(0x000000ffu);
        // A black ground with white top-left and bottom-right quarters.
        context->fillRect(inner);
        context->setColourPacked(0xffffffffu);
        const float hw = inner.width * 0.5f;
        const float hh = inner.height * 0.5f;
        context->fillRect({inner.x, inner.y, hw, hh});
        context->fillRect({inner.x + hw, inner.y + hh, hw, hh});
    }
    // The slot colour is painted first and the edited colour over it, so a translucent colour
    // shows what lies beneath.
    for (QV_Colour* colour : {colours[0], editedColour}) {
        if (!colour) continue;
        context->setPaintColour(colour);
        context->fillRect(inner);
    }
}

void QV_View_ColourView::writeSetupText(FILE* file)
{
    // Base properties come first. The colour is saved by name, and MainEditor is saved only when
    // set, since its absence means off.
    QV_ViewControl::writeSetupText(file);
    if (!file) return;
    char line[160];
    if (editedColour) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='editColour' id='0' value='%s'", name,
                         editedColour->name);
        std::fputs(line, file);
    }
    if (mainEditor) {
        QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='MainEditor' id='0' value='YES'", name);
        std::fputs(line, file);
    }
}

void QV_View_ColourView::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    QV_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName) return;
    if (std::strcmp(propertyName, "editColour") == 0) {
        QV_ViewMan* vm = getViewManager();
        // An unknown name leaves the view with no colour.
        editedColour = vm && valueText ? vm->findColour(valueText) : nullptr;
        invalidate();
    } else if (std::strcmp(propertyName, "MainEditor") == 0) {
        // Any value sets the flag; writeSetupText only ever writes it as YES.
        mainEditor = true;
    }
}
