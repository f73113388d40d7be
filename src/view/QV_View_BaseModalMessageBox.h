// Modal messages shown inside the editor window: a headline, a text and up to
// three buttons, built from a setup text of the box's own inside the
// "ModalMessageBlockerPane" that darkens and blocks the skin. A box is an
// object, not a control; the view manager queues boxes and shows them one at a
// time, and deletes a box once it is finished.
#pragma once

#include <cstdint>

class QV_ViewControl;
class QV_ViewMan;

class QV_View_IModalMessageBox
{
public:
    virtual ~QV_View_IModalMessageBox() = default;
    // The texts; they live as long as the box.
    virtual const char* getHeadline() = 0;
    virtual const char* getMessage() = 0;
    virtual const char* getConfirmLabel() = 0;
    virtual const char* getAbortLabel() = 0;
    virtual const char* getDisagreeLabel() = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Builds the controls; true when every control needed was found.
    virtual bool init() = 0;
    virtual void onConfirmButtonClicked() = 0;
    virtual void onAbortButtonClicked() = 0;
    virtual void onDisagreeButtonClicked() = 0;
    virtual void close() = 0;
    virtual const char* getSetupText() = 0;
    virtual bool isFinished() = 0;

    // The names the box design also uses.
    const char* getConfirmText() { return getConfirmLabel(); }
    const char* getAbortText() { return getAbortLabel(); }
    const char* getDisagreeText() { return getDisagreeLabel(); }
    const char* getLayoutText() { return getSetupText(); }
    bool isDone() { return isFinished(); }
};

// Static options of a box class.
struct QV_ModalMessageBoxOptions
{
    bool hasAbortButton;
    bool hasDisagreeButton;
    const char* setupText;

    bool hasAbort() const { return hasAbortButton; }
    bool hasDisagree() const { return hasDisagreeButton; }
    const char* layoutText() const { return setupText; }
};

// The three kinds of box, each with its built-in layout: confirm only (the
// latency box's), confirm and abort, confirm, abort and disagree. The
// captions the layouts carry are placeholders that init replaces.
struct QV_ModalMessageStyle
{
    static const QV_ModalMessageBoxOptions confirmOnly;
    static const QV_ModalMessageBoxOptions confirmAndAbort;
    static const QV_ModalMessageBoxOptions confirmAbortAndDisagree;
};

class QV_View_BaseModalMessageBox : public QV_View_IModalMessageBox
{
public:
    QV_View_BaseModalMessageBox(const char* headline, const char* message, const char* confirmLabel,
                                const QV_ModalMessageBoxOptions* options, QV_ViewMan* viewMan);
    ~QV_View_BaseModalMessageBox() override;

    const char* getHeadline() override;
    const char* getMessage() override;
    const char* getConfirmLabel() override;
    const char* getAbortLabel() override;    // "Cancel"
    const char* getDisagreeLabel() override; // "No"
    void show() override;
    void hide() override;
    bool init() override;
    void onConfirmButtonClicked() override;
    void onAbortButtonClicked() override; // finishes the box
    void onDisagreeButtonClicked() override;
    void close() override;
    const char* getSetupText() override;
    bool isFinished() override;
    // After init: the box in the skin's own colours when the skin names them.
    void dressInSkinColours();

    const QV_ModalMessageBoxOptions* options;
    char* headline;
    char* message;
    char* confirmLabel;
    QV_ViewMan* viewMan;
    bool finished;
    QV_ViewControl* blockerPane;
    QV_ViewControl* boxPane;
    QV_ViewControl* abortButton;
    QV_ViewControl* confirmButton;
    QV_ViewControl* disagreeButton;
    QV_ViewControl* abortLabel;
    QV_ViewControl* confirmLabelControl;
    QV_ViewControl* disagreeLabel;
    QV_ViewControl* headlineLabel;
    QV_ViewControl* messageLabel;
};

// Shown when the engine had to reset its base latency.
class QV_View_BaseLatencyEmergencyMessageBox : public QV_View_BaseModalMessageBox
{
public:
    explicit QV_View_BaseLatencyEmergencyMessageBox(QV_ViewMan* viewMan);

    void onConfirmButtonClicked() override;
    void onAbortButtonClicked() override;
    void onDisagreeButtonClicked() override;

    static const QV_ModalMessageBoxOptions options;
};

// A notice with an "OK" button that closes it.
class QV_View_NoticeMessageBox : public QV_View_BaseModalMessageBox
{
public:
    QV_View_NoticeMessageBox(QV_ViewMan* viewMan, const char* headline, const char* message);

    void onConfirmButtonClicked() override;
};
