#include "view/QV_View_BaseModalMessageBox.h"

#include <cstring>

#include "core/QV_STD.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewControl_Undo.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_ILabel.h"

namespace {

char* copyOf(const char* text)
{
    if (!text) text = "";
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

} // namespace

QV_View_BaseModalMessageBox::QV_View_BaseModalMessageBox(const char* headlineText, const char* messageText,
                                                         const char* confirmText,
                                                         const QV_ModalMessageBoxOptions* boxOptions, QV_ViewMan* owner)
    : options(boxOptions), headline(copyOf(headlineText)), message(copyOf(messageText)),
      confirmLabel(copyOf(confirmText)), viewMan(owner), finished(false), blockerPane(nullptr), boxPane(nullptr),
      abortButton(nullptr), confirmButton(nullptr), disagreeButton(nullptr), abortLabel(nullptr),
      confirmLabelControl(nullptr), disagreeLabel(nullptr), headlineLabel(nullptr), messageLabel(nullptr)
{}

QV_View_BaseModalMessageBox::~QV_View_BaseModalMessageBox()
{
    delete[] headline;
    delete[] message;
    delete[] confirmLabel;
}

const char* QV_View_BaseModalMessageBox::getHeadline() { return headline; }
const char* QV_View_BaseModalMessageBox::getMessage() { return message; }
const char* QV_View_BaseModalMessageBox::getConfirmLabel() { return confirmLabel; }
const char* QV_View_BaseModalMessageBox::getAbortLabel() { return "Cancel"; }
const char* QV_View_BaseModalMessageBox::getDisagreeLabel() { return "No"; }
const char* QV_View_BaseModalMessageBox::getSetupText() { return options ? options->setupText : nullptr; }
bool QV_View_BaseModalMessageBox::isFinished() { return finished; }
void QV_View_BaseModalMessageBox::onConfirmButtonClicked() {}
void QV_View_BaseModalMessageBox::onAbortButtonClicked() { finished = true; }
void QV_View_BaseModalMessageBox::onDisagreeButtonClicked() {}

void QV_View_BaseModalMessageBox::close()
{
    hide();
    finished = true;
}

// ===========================================================================
// Building and showing the box
// ===========================================================================

namespace {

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
        failed = true;
    }
    return control;
}

void setLabel(QV_ViewControl* control, const char* text)
{
    if (auto* label = dynamic_cast<QV_View_ILabel*>(control)) label->setText(text ? text : "");
}

void showOne(QV_ViewControl* control)
{
    if (control) control->setVisible(true, k_allLayers, false);
}

} // namespace

bool QV_View_BaseModalMessageBox::init()
{
    bool failed = false;
    if (viewMan) viewMan->showModalBlocker();
    blockerPane = findControl(viewMan, "ModalMessageBlockerPane");
    if (blockerPane) {
        // The pane of an earlier box goes for good: nothing of the view
        // manager may point into it once it is deleted.
        if (QV_ViewControl* old = findControl(viewMan, "ModalMessageBoxPane")) {
            old->announceGoing();
            QV_forgetControl(viewMan, old);
            if (QV_ViewControl* oldParent = old->getParentControl()) oldParent->invalidate();
            old->detach();
            old->setDisposed(true, false);
            delete old;
        }
        viewMan->loadSetupIntoParent(getSetupText(), 0, "ModalMessageBlockerPane");
    } else {
        QV_STD::debugPrint("Error! QV_View_BaseModalMessageBox::init can't find %s", "ModalMessageBlockerPane");
        failed = true;
    }

    const bool withAbort = options && options->hasAbortButton;
    const bool withDisagree = options && options->hasDisagreeButton;
    boxPane = need(viewMan, "ModalMessageBoxPane", failed);
    if (withAbort) {
        abortButton = need(viewMan, "ModalMessageAbortButton", failed);
        abortLabel = need(viewMan, "ModalMessageAbortLabel", failed);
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
    if (!messageLabel) return false;
    setLabel(messageLabel, getMessage());
    return !failed;
}

void QV_View_BaseModalMessageBox::show()
{
    if (!blockerPane || !boxPane) return;
    showOne(boxPane);
    const QV_Rect* outer = blockerPane->getBounds();
    const QV_Rect* inner = boxPane->getBounds();
    boxPane->moveTo(
        QV_Point{outer->x + (outer->width - inner->width) / 2.0f, outer->y + (outer->height - inner->height) / 2.0f},
        false);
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
    if (blockerPane->getLevel() > 0 && viewMan) {
        // Out and in again: drawn above everything else at its level.
        viewMan->setTopLayerControl(blockerPane, false, 0);
        viewMan->setTopLayerControl(blockerPane, true, 0);
    }
}

void QV_View_BaseModalMessageBox::hide()
{
    if (!blockerPane) return;
    blockerPane->setVisible(false, k_allLayers, false);
    if (blockerPane->getLevel() > 0 && viewMan) viewMan->setTopLayerControl(blockerPane, false, 0);
}

// ---------------------------------------------------------------------------

// A "ModalMessageBoxPane" of 290 x 220 with an orange title bar, the headline
// and message labels and one confirm button labelled "OK".
static const char k_confirmOnlySetup[] =
    "CONTROL type='Pane' name='ModalMessageBoxPane' bounds='0 0 290 220' parent='*placeholder*'\n"
    "PROPERTY control='ModalMessageBoxPane' name='colours' id='0' value='grey20'\n"
    "CONTROL type='Pane' name='ModalMessageTitlePane' bounds='0 0 290 24' parent='ModalMessageBoxPane'\n"
    "PROPERTY control='ModalMessageTitlePane' name='colours' id='0' value='orange'\n"
    "CONTROL type='Label' name='ModalMessageHeadlineLabel' bounds='10 4 270 16' parent='ModalMessageBoxPane'\n"
    "CONTROL type='Label' name='ModalMessageMessageLabel' bounds='10 34 270 140' parent='ModalMessageBoxPane'\n"
    "CONTROL type='Button On-Off' name='ModalMessageConfirmButton' bounds='105 186 80 22' "
    "parent='ModalMessageBoxPane'\n"
    "PROPERTY control='ModalMessageConfirmButton' name='ActionID' id='1' value='6D6D4343'\n"
    "CONTROL type='Label' name='ModalMessageConfirmLabel' bounds='0 0 80 22' parent='ModalMessageConfirmButton'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='parentLabel' value='yes'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='clickThrough' value='yes'\n";

const QV_ModalMessageBoxOptions QV_View_BaseLatencyEmergencyMessageBox::options = {false, false, k_confirmOnlySetup};

QV_View_BaseLatencyEmergencyMessageBox::QV_View_BaseLatencyEmergencyMessageBox(QV_ViewMan* owner)
    : QV_View_BaseModalMessageBox("Base Latency Reset",
                                  "'Base Latency' was reset to the default setting of '16 samples' due to your host "
                                  "sending irregular buffer sizes.\n\nFor more information refer to the manual section "
                                  "Configuration > Audio > Base Latency\n",
                                  "OK", &options, owner)
{}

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
