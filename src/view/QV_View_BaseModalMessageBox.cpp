/*
 * Builds a modal message box from a layout setup text, runs it against the view manager's control
 * tree and tracks when the user is done with it. The constructor copies the texts. init() removes
 * any earlier box pane, loads the style's layout under the blocker pane, binds the named controls,
 * fills their captions and repaints them in skin colours. show() then centres the box over the
 * blocker pane and makes it visible, and hide() or close() take it down again. Button handlers set
 * the finished flag that callers poll through isFinished(), and the two subclasses at the end
 * choose a style and the texts.
 */
#include "view/QV_View_BaseModalMessageBox.h"

#include <cstring>

#include "core/QV_STD.h"
#include "platform/window/QV_DialogProvider.h"
#include "render/QV_Colour.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ILabel.h"

namespace {

// Gives a heap copy that the box owns and frees with delete[] in the destructor. A null text
// becomes an empty string, so the three copied getters never return null. For example, "OK" gives
// a 3-byte buffer.
char* copyOf(const char* text)
{
    if (!text) text = "";
    const size_t length = std::strlen(text);
    // The extra byte holds the terminating zero, which the memcpy below copies along with the
    // text.
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

// Only the three texts are copied, so the caller's buffers may go away after construction. The
// options and owner are kept as the given pointers. Every control pointer starts null until init
// binds it, so show and hide do nothing before the blocker and box panes are found.
QV_View_BaseModalMessageBox::QV_View_BaseModalMessageBox(const char* headlineText, const char* messageText,
                                                         const char* confirmText,
                                                         const QV_ModalMessageBoxOptions* boxOptions, QV_ViewMan* owner)
    : options(boxOptions), headline(copyOf(headlineText)), message(copyOf(messageText)),
      confirmLabel(copyOf(confirmText)), viewMan(owner), finished(false), blockerPane(nullptr), boxPane(nullptr),
      abortButton(nullptr), confirmButton(nullptr), disagreeButton(nullptr), abortLabel(nullptr),
      confirmLabelControl(nullptr), disagreeLabel(nullptr), headlineLabel(nullptr), messageLabel(nullptr)
{}

// Frees only the three copied strings; the controls bound in init are not deleted here.
QV_View_BaseModalMessageBox::~QV_View_BaseModalMessageBox()
{
    delete[] headline;
    delete[] message;
    delete[] confirmLabel;
}

const char* QV_View_BaseModalMessageBox::getHeadline() { return headline; }
const char* QV_View_BaseModalMessageBox::getMessage() { return message; }
const char* QV_View_BaseModalMessageBox::getConfirmLabel() { return confirmLabel; }
// Fixed captions for the abort and disagree labels; unlike the confirm caption, they do not come
// from the constructor.
const char* QV_View_BaseModalMessageBox::getAbortLabel() { return "Cancel"; }
const char* QV_View_BaseModalMessageBox::getDisagreeLabel() { return "No"; }
// Null options give a null setup text, and init passes that on to loadSetupIntoParent.
const char* QV_View_BaseModalMessageBox::getSetupText() { return options ? options->setupText : nullptr; }
bool QV_View_BaseModalMessageBox::isFinished() { return finished; }
// In the base class, confirm and disagree leave finished false and only abort sets it; the classes
// at the end of the file define their own handlers.
void QV_View_BaseModalMessageBox::onConfirmButtonClicked() {}
void QV_View_BaseModalMessageBox::onAbortButtonClicked() { finished = true; }
void QV_View_BaseModalMessageBox::onDisagreeButtonClicked() {}

// Hides the blocker pane first and then sets finished, so a caller polling isFinished sees true
// only once the box is off screen.
void QV_View_BaseModalMessageBox::close()
{
    hide();
    finished = true;
}

// ===========================================================================
// Building and showing the box
// ===========================================================================

namespace {

// A null viewMan, a missing root pane, an unknown name or a control that is not a QV_ViewControl
// all give null.
QV_ViewControl* findControl(QV_ViewMan* viewMan, const char* controlName)
{
    QV_ViewControl* root = viewMan ? viewMan->getRootPane() : nullptr;
    return root ? dynamic_cast<QV_ViewControl*>(root->findByName(controlName)) : nullptr;
}

// Finds a control the box needs; a missing one is logged by name.
QV_ViewControl* need(QV_ViewMan* viewMan, const char* controlName, bool& failed)
{
    QV_ViewControl* control = findControl(viewMan, controlName);
    if (!control) {
        QV_STD::debugPrint("Error! QV_View_BaseModalMessageBox::init can't find %s", controlName);
        // failed is only ever set and never cleared, so one missing control fails the whole init
        // while the other lookups go on and each missing one is logged.
        failed = true;
    }
    return control;
}

// Only a QV_View_ILabel takes text. Other controls and null are skipped silently, and a null text
// is written as an empty string.
void setLabel(QV_ViewControl* control, const char* text)
{
    if (auto* label = dynamic_cast<QV_View_ILabel*>(control)) label->setText(text ? text : "");
}

void showOne(QV_ViewControl* control)
{
    // Null is skipped, so show can pass buttons that the style never bound.
    if (control) control->setVisible(true, k_allLayers, false);
}

} // namespace

void QV_View_BaseModalMessageBox::dressInSkinColours()
{
    // The layouts carry fixed colours; a skin that names its background, text,
    // border and accent gets its boxes in those instead, so that a box sits on
    // the editor as part of it (and its headline bar stays legible).
    if (!viewMan) return;
    QV_Colour* background = viewMan->findColour("skinBackground");
    QV_Colour* text = viewMan->findColour("skinText");
    QV_Colour* border = viewMan->findColour("skinBorder");
    QV_Colour* accent = viewMan->findColour("skinTitle");
    // If any one of the four colours is missing, nothing is repainted and the layout's own colours
    // stay.
    if (!background || !text || !border || !accent) return;
    // Slot 0 takes a fill colour and slot 1 a border or label-text colour, the same ids that the
    // layouts' 'colours' properties use.
    auto paint = [](QV_ViewControl* control, int32_t slot, QV_Colour* colour) {
        if (control) control->setColour(colour, slot);
    };
    paint(boxPane, 0, background);
    paint(boxPane, 1, border);
    for (QV_ViewControl* button : {abortButton, confirmButton, disagreeButton}) {
        paint(button, 0, background);
        paint(button, 1, border);
    }
    // The headline label is left out here and painted last, once its colour has been chosen.
    for (QV_ViewControl* label : {abortLabel, confirmLabelControl, disagreeLabel, messageLabel}) paint(label, 1, text);
    // The headline sits on the accent bar where the layout has one: in
    // whichever of the background and text colours reads better on it.
    QV_ViewControl* bar = findControl(viewMan, "Pane 5891");
    QV_Colour* headline = text;
    // The bar is used only if it hangs directly under this box pane, so a control of the same name
    // elsewhere in the root pane is left alone. The three-button layout has no such pane, so its
    // headline keeps the text colour.
    if (bar && bar->getParentControl() == boxPane) {
        paint(bar, 0, accent);
        const uint32_t on = accent->getPacked();
        // Whichever colour has the higher ratio against the accent wins. For example, if
        // background against accent gives 4.5 and text against accent gives 2.1, the headline is
        // painted in the background colour.
        if (QV_contrastRatio(background->getPacked(), on) > QV_contrastRatio(text->getPacked(), on))
            headline = background;
    }
    paint(headlineLabel, 1, headline);
}

bool QV_View_BaseModalMessageBox::init()
{
    bool failed = false;
    // With a null viewMan every lookup below gives null, so init logs each missing control and
    // returns false.
    if (viewMan) viewMan->showModalBlocker();
    blockerPane = findControl(viewMan, "ModalMessageBlockerPane");
    if (blockerPane) {
        // The pane of an earlier box goes for good: nothing of the view
        // manager may point into it once it is deleted.
        if (QV_ViewControl* old = findControl(viewMan, "ModalMessageBoxPane")) {
            old->announceGoing();
            QV_forgetControl(viewMan, old);
            // The parent is read while the old pane is still attached, so its area is marked for
            // redraw before detach takes the pane out of the tree.
            if (QV_ViewControl* oldParent = old->getParentControl()) oldParent->invalidate();
            old->detach();
            old->setDisposed(true, false);
            delete old;
        }
        // viewMan cannot be null here, because the blocker pane was found through it. The style's
        // setup text creates a fresh box pane and children, and these are what the lookups below
        // bind.
        viewMan->loadSetupIntoParent(getSetupText(), 0, "ModalMessageBlockerPane");
    } else {
        QV_STD::debugPrint("Error! QV_View_BaseModalMessageBox::init can't find %s", "ModalMessageBlockerPane");
        failed = true;
    }

    // Null options mean neither extra button, so only the confirm, headline and message controls
    // are sought. For example, confirmAndAbort binds the abort pair and leaves disagreeButton and
    // disagreeLabel null.
    const bool withAbort = options && options->hasAbortButton;
    const bool withDisagree = options && options->hasDisagreeButton;
    boxPane = need(viewMan, "ModalMessageBoxPane", failed);
    if (withAbort) {
        abortButton = need(viewMan, "ModalMessageAbortButton", failed);
        abortLabel = need(viewMan, "ModalMessageAbortLabel", failed);
        // The caption is set even when a lookup has already failed; setLabel skips a null label.
        setLabel(abortLabel, getAbortLabel());
    }
    confirmButton = need(viewMan, "ModalMessageConfirmButton", failed);
    if (withDisagree) {
        disagreeButton = need(viewMan, "ModalMessageDisagreeButton", failed);
        disagreeLabel = need(viewMan, "ModalMessageDisagreeLabel", failed);
        setLabel(disagreeLabel, getDisagreeLabel());
    }
    confirmLabelControl = need(viewMan, "ModalMessageConfirmLabel", failed);
    setLabel(confirmLabelControl, getConfirmLabel());
    headlineLabel = need(viewMan, "ModalMessageHeadlineLabel", failed);
    setLabel(headlineLabel, getHeadline());
    messageLabel = need(viewMan, "ModalMessageMessageLabel", failed);
    // A missing message label ends init at once, with no skin colours. Other missing controls
    // still let the remaining captions be filled before init returns false.
    if (!messageLabel) return false;
    setLabel(messageLabel, getMessage());
    // Skin colours are applied only when every control the style needs was found.
    if (!failed) dressInSkinColours();
    return !failed;
}

// Does nothing until init has bound both panes. Centring example: a blocker at 0,0 sized 800 by
// 600 and a box of 290 by 220 gives x = (800 - 290) / 2 = 255 and y = (600 - 220) / 2 = 190. Float
// division keeps half steps, so a width difference of 511 gives 255.5.
void QV_View_BaseModalMessageBox::show()
{
    if (!blockerPane || !boxPane) return;
    showOne(boxPane);
    const QV_Rect* outer = blockerPane->getBounds();
    const QV_Rect* inner = boxPane->getBounds();
    boxPane->moveTo(
        QV_Point{outer->x + (outer->width - inner->width) / 2.0f, outer->y + (outer->height - inner->height) / 2.0f},
        false);
    // Controls of buttons the style lacks are never shown, even if a layout happened to create
    // them.
    showOne(confirmButton);
    showOne(confirmLabelControl);
    showOne(headlineLabel);
    showOne(messageLabel);
    if (options && options->hasAbortButton) {
        showOne(abortButton);
        showOne(abortLabel);
    }
    if (options && options->hasDisagreeButton) {
        showOne(disagreeLabel);
        showOne(disagreeButton);
    }
    showOne(blockerPane);
    // A level-0 pane skips the top-layer calls, and hide tests the same condition so that it
    // removes only what show added.
    if (blockerPane->getLevel() > 0 && viewMan) {
        // Out and in again: drawn above everything else at its level.
        viewMan->setTopLayerControl(blockerPane, false, 0);
        viewMan->setTopLayerControl(blockerPane, true, 0);
    }
}

void QV_View_BaseModalMessageBox::hide()
{
    // Only the blocker pane's visibility changes here. The box pane and its children keep their
    // flags, and the next show sets them again anyway.
    if (!blockerPane) return;
    blockerPane->setVisible(false, k_allLayers, false);
    if (blockerPane->getLevel() > 0 && viewMan) viewMan->setTopLayerControl(blockerPane, false, 0);
}

// ---------------------------------------------------------------------------

// The built-in layouts, one setup text per style. Their top control's parent
// "*placeholder*" becomes the blocker pane when a box is built; the box pane
// and its children draw on layer 1, the button captions on every layer.
namespace {

// Confirm-only layout: a box pane, a headline bar, the headline and message labels, and one
// confirm button with its caption. Its fixed captions and colours are replaced at init by setLabel
// and, for skins that name all four colours, by dressInSkinColours.
const char k_confirmOnlyLayout[] =
    "// Modal message box: confirm only.\n"
    "CONTROL type='Pane' name='ModalMessageBoxPane' bounds='168 98 290 220' parent='*placeholder*' layerMask='1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='colours' id='0' value='grey40'\n"
    "PROPERTY control='ModalMessageBoxPane' name='layer' id='0' value='Layer 1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='Radius' id='0' value='12'\n"
    "PROPERTY control='ModalMessageBoxPane' name='BlendMode' id='0' value='normal'\n"
    "PROPERTY control='ModalMessageBoxPane' name='isAboveOverlays' id='0' value='NO'\n"
    "CONTROL type='Pane' name='Pane 5891' bounds='0 0 290 34' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='Pane 5891' name='colours' id='0' value='orange'\n"
    "PROPERTY control='Pane 5891' name='layer' id='0' value='Layer 1'\n"
    "PROPERTY control='Pane 5891' name='Radius' id='0' value='12'\n"
    "PROPERTY control='Pane 5891' name='BlendMode' id='0' value='normal'\n"
    "PROPERTY control='Pane 5891' name='isAboveOverlays' id='0' value='NO'\n"
    "CONTROL type='Label' name='ModalMessageHeadlineLabel' bounds='10 2 270 30' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='colours' id='1' value='white'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='labeltext' id='0' value='headline'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='FontSize' id='0' value='18'\n"
    "CONTROL type='Label' name='ModalMessageMessageLabel' bounds='15 56 265 115' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='colours' id='1' value='white'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='labeltext' id='0' value='this is an important message'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='fitTextToRect' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='FontSize' id='0' value='12'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='FontAlignment' id='0' value='0'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='FontVAlignment' id='0' value='0'\n"
    "CONTROL type='Button On-Off' name='ModalMessageConfirmButton' bounds='75 180 140 30' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='colours' id='1' value='greyA0'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='ActionID' id='1' value='6D6D4343'\n"
    "CONTROL type='Label' name='ModalMessageConfirmLabel' bounds='22 5 96 20' parent='ModalMessageConfirmButton' "
    "layerMask='ffffffff'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='colours' id='1' value='trans white'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='labeltext' id='0' value='OK'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='parentLabel' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='clickThrough' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='FontSize' id='0' value='14'\n";

// Two-button layout with abort on the left and confirm on the right. At init the abort caption
// becomes getAbortLabel() and the confirm caption becomes the constructor's text.
const char k_confirmAbortLayout[] =
    "// Modal message box: confirm and abort.\n"
    "CONTROL type='Pane' name='ModalMessageBoxPane' bounds='96 77 290 220' parent='*placeholder*' layerMask='1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='colours' id='0' value='grey40'\n"
    "PROPERTY control='ModalMessageBoxPane' name='layer' id='0' value='Layer 1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='Radius' id='0' value='12'\n"
    "PROPERTY control='ModalMessageBoxPane' name='BlendMode' id='0' value='normal'\n"
    "PROPERTY control='ModalMessageBoxPane' name='isAboveOverlays' id='0' value='NO'\n"
    "CONTROL type='Pane' name='Pane 5891' bounds='0 0 290 40' parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='Pane 5891' name='colours' id='0' value='orange'\n"
    "PROPERTY control='Pane 5891' name='layer' id='0' value='Layer 1'\n"
    "PROPERTY control='Pane 5891' name='Radius' id='0' value='12'\n"
    "PROPERTY control='Pane 5891' name='BlendMode' id='0' value='normal'\n"
    "PROPERTY control='Pane 5891' name='isAboveOverlays' id='0' value='NO'\n"
    "CONTROL type='Label' name='ModalMessageHeadlineLabel' bounds='10 5 270 30' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='colours' id='1' value='white'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='labeltext' id='0' value='headline'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='FontSize' id='0' value='18'\n"
    "CONTROL type='Label' name='ModalMessageMessageLabel' bounds='15 51 260 110' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='colours' id='1' value='orange'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='labeltext' id='0' value='this is an important message'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='FontSize' id='0' value='12'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='FontAlignment' id='0' value='0'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='FontVAlignment' id='0' value='0'\n"
    "CONTROL type='Button On-Off' name='ModalMessageAbortButton' bounds='10 180 160 30' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageAbortButton' name='colours' id='1' value='orange'\n"
    "PROPERTY control='ModalMessageAbortButton' name='ActionID' id='1' value='6D6D4143'\n"
    "CONTROL type='Label' name='ModalMessageAbortLabel' bounds='5 5 150 20' parent='ModalMessageAbortButton' "
    "layerMask='ffffffff'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='colours' id='1' value='orange'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='labeltext' id='0' value='Cancel'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='parentLabel' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='clickThrough' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='FontSize' id='0' value='14'\n"
    "CONTROL type='Button On-Off' name='ModalMessageConfirmButton' bounds='180 180 100 30' "
    "parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='colours' id='1' value='greyA0'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='ActionID' id='1' value='6D6D4343'\n"
    "CONTROL type='Label' name='ModalMessageConfirmLabel' bounds='2 5 96 20' parent='ModalMessageConfirmButton' "
    "layerMask='ffffffff'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='colours' id='1' value='trans white'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='labeltext' id='0' value='Yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='parentLabel' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='clickThrough' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='FontSize' id='0' value='14'\n";

// Three-button layout that uses named default colours instead of fixed ones and has no headline
// bar. Its 'Abort' caption is replaced at init by getAbortLabel().
const char k_threeButtonLayout[] =
    "// Modal message box: confirm, abort and disagree.\n"
    "CONTROL type='Pane' name='ModalMessageBoxPane' bounds='342 153 298 226' parent='*placeholder*' layerMask='1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='colours' id='0' value='defaultBackground'\n"
    "PROPERTY control='ModalMessageBoxPane' name='colours' id='1' value='defaultBorder'\n"
    "PROPERTY control='ModalMessageBoxPane' name='layer' id='0' value='Layer 1'\n"
    "PROPERTY control='ModalMessageBoxPane' name='Radius' id='0' value='12'\n"
    "PROPERTY control='ModalMessageBoxPane' name='BlendMode' id='0' value='normal'\n"
    "PROPERTY control='ModalMessageBoxPane' name='isAboveOverlays' id='0' value='NO'\n"
    "CONTROL type='Label' name='ModalMessageHeadlineLabel' bounds='10 7 277 26' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='colours' id='1' value='defaultText'\n"
    "PROPERTY control='ModalMessageHeadlineLabel' name='labeltext' id='0' value='headline'\n"
    "CONTROL type='Label' name='ModalMessageMessageLabel' bounds='10 46 277 98' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='colours' id='1' value='defaultText'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='labeltext' id='0' value='this is an important message'\n"
    "PROPERTY control='ModalMessageMessageLabel' name='fitTextToRect' id='0' value='yes'\n"
    "CONTROL type='Button On-Off' name='ModalMessageAbortButton' bounds='19 164 86 40' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageAbortButton' name='colours' id='0' value='defaultBackground'\n"
    "PROPERTY control='ModalMessageAbortButton' name='colours' id='1' value='defaultBorder'\n"
    "PROPERTY control='ModalMessageAbortButton' name='ActionID' id='1' value='6D6D4143'\n"
    "CONTROL type='Label' name='ModalMessageAbortLabel' bounds='6 7 74 25' parent='ModalMessageAbortButton' "
    "layerMask='ffffffff'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='colours' id='1' value='defaultText'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='labeltext' id='0' value='Abort'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='parentLabel' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageAbortLabel' name='clickThrough' id='0' value='yes'\n"
    "CONTROL type='Button On-Off' name='ModalMessageDisagreeButton' bounds='115 164 78 41' "
    "parent='ModalMessageBoxPane' layerMask='1'\n"
    "PROPERTY control='ModalMessageDisagreeButton' name='colours' id='0' value='defaultBackground'\n"
    "PROPERTY control='ModalMessageDisagreeButton' name='colours' id='1' value='defaultBorder'\n"
    "PROPERTY control='ModalMessageDisagreeButton' name='ActionID' id='1' value='6D6D4443'\n"
    "CONTROL type='Label' name='ModalMessageDisagreeLabel' bounds='4 6 70 28' parent='ModalMessageDisagreeButton' "
    "layerMask='ffffffff'\n"
    "PROPERTY control='ModalMessageDisagreeLabel' name='colours' id='1' value='defaultText'\n"
    "PROPERTY control='ModalMessageDisagreeLabel' name='labeltext' id='0' value='No'\n"
    "PROPERTY control='ModalMessageDisagreeLabel' name='parentLabel' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageDisagreeLabel' name='clickThrough' id='0' value='yes'\n"
    "CONTROL type='Button On-Off' name='ModalMessageConfirmButton' bounds='202 163 82 42' parent='ModalMessageBoxPane' "
    "layerMask='1'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='colours' id='0' value='defaultBackground'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='colours' id='1' value='defaultBorder'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='ActionID' id='1' value='6D6D4343'\n"
    "CONTROL type='Label' name='ModalMessageConfirmLabel' bounds='4 5 76 33' parent='ModalMessageConfirmButton' "
    "layerMask='ffffffff'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='colours' id='1' value='defaultText'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='labeltext' id='0' value='Yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='parentLabel' id='0' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='clickThrough' id='0' value='yes'\n";

} // namespace

// Each style's button flags must match its layout: a flag for a button the layout lacks makes init
// fail on the missing control names.
const QV_ModalMessageBoxOptions QV_ModalMessageStyle::confirmOnly = {false, false, k_confirmOnlyLayout};
const QV_ModalMessageBoxOptions QV_ModalMessageStyle::confirmAndAbort = {true, false, k_confirmAbortLayout};
const QV_ModalMessageBoxOptions QV_ModalMessageStyle::confirmAbortAndDisagree = {true, true, k_threeButtonLayout};

// Defined after confirmOnly in the same file, so it copies an already initialised object.
const QV_ModalMessageBoxOptions QV_View_BaseLatencyEmergencyMessageBox::options = QV_ModalMessageStyle::confirmOnly;

// The texts are literals, and the base constructor copies them all the same.
QV_View_BaseLatencyEmergencyMessageBox::QV_View_BaseLatencyEmergencyMessageBox(QV_ViewMan* owner)
    : QV_View_BaseModalMessageBox("Base Latency Reset",
                                  "'Base Latency' was reset to the default setting of '16 samples' due to your host "
                                  "sending irregular buffer sizes.\n\nFor more information refer to the manual section "
                                  "Configuration > Audio > Base Latency\n",
                                  "OK", &options, owner)
{}

// Confirm and abort both end this box, while disagree below only logs and leaves it open.
void QV_View_BaseLatencyEmergencyMessageBox::onConfirmButtonClicked()
{
    finished = true;
    QV_STD::debugPrint("onConfirmButtonClicked");
}

void QV_View_BaseLatencyEmergencyMessageBox::onAbortButtonClicked()
{
    finished = true;
    QV_STD::debugPrint("onAbortButtonClicked");
}

void QV_View_BaseLatencyEmergencyMessageBox::onDisagreeButtonClicked()
{
    QV_STD::debugPrint("onDisagreeButtonClicked");
}

// A confirm-only box with the caller's headline and message; null texts become empty strings
// through copyOf.
QV_View_NoticeMessageBox::QV_View_NoticeMessageBox(QV_ViewMan* owner, const char* headlineText, const char* messageText)
    : QV_View_BaseModalMessageBox(headlineText, messageText, "OK", &QV_ModalMessageStyle::confirmOnly, owner)
{}

// Only confirm is redefined here to end the box.
void QV_View_NoticeMessageBox::onConfirmButtonClicked() { finished = true; }
