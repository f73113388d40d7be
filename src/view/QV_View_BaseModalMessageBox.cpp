#include "view/QV_View_BaseModalMessageBox.h"

#include <cstring>

#include "core/QV_STD.h"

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
// Building and showing the box: answers nothing or false until its file
// (QV_View_BaseModalMessageBox_Show.cpp) takes it over.
// ===========================================================================
bool QV_View_BaseModalMessageBox::init() { return false; }
void QV_View_BaseModalMessageBox::show() {}
void QV_View_BaseModalMessageBox::hide() {}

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
    "PROPERTY control='ModalMessageConfirmLabel' name='parentLabel' value='YES'\n"
    "PROPERTY control='ModalMessageConfirmLabel' name='clickThrough' value='YES'\n";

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
