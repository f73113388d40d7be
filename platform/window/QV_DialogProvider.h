// The editor's dialogs: the modeless save-preset and text-input dialogs and
// the modal "Preset exists" question, shown by the process's dialog provider.
//
// The editor owns each open modeless dialog (QV_Dialog) and hands it to the
// provider; the provider shows it and, when the user ends it, calls
// QV_Dialog::answer with the edited fields. The default provider shows
// nothing: it logs and answers cancel. Tests install one that scripts the
// answers; the in-editor form installs itself the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QV_HostWindow;
class QV_DialogProvider;

enum class QV_DialogKind {
    SavePreset,    // fields: name, author, description, usage
    TextLine,      // field 0: the text
    TextMultiLine, // field 0: the text, lines separated by "\r\n"
    PresetExists   // no fields; the answer's choice: 1 back up and save, 2 overwrite
};

// The colours a drawn dialog uses, packed 0xRRGGBBAA. The editor sets them
// from its skin so that its dialogs match it; the defaults are a light set.
struct QV_DialogColours
{
    uint32_t background = 0xecececffu;
    uint32_t text = 0x101010ffu;
    uint32_t border = 0x8a8a8affu;
    uint32_t accent = 0x3b6fd4ffu;
};

// What a dialog is painted with, made from its colours: fields and buttons a
// shade off the background, and every text legible on the fill below it (a
// contrast of at least 4.5:1, else black or white, whichever reads better).
struct QV_DialogPalette
{
    uint32_t background, text;
    uint32_t field, fieldText, frame, focusFrame, selection; // selected text stays fieldText
    uint32_t button, buttonText, buttonDown, buttonDownText;

    static QV_DialogPalette from(const QV_DialogColours& colours);
};

// The contrast ratio of two colours taken as opaque: 1 (same) to 21.
float QV_contrastRatio(uint32_t a, uint32_t b);
// From a toward b by the amount (0..1), opaque.
uint32_t QV_mixColours(uint32_t a, uint32_t b, float amount);
// The wanted colour where it reads on the fill (a contrast of at least
// 4.5:1), else black or white, whichever reads better.
uint32_t QV_legibleOn(uint32_t fill, uint32_t wanted);

class QV_Dialog
{
public:
    // Runs once, with the dialog's fields as the user left them.
    using Handler = std::function<void(QV_Dialog& dialog, bool ok)>;

    QV_Dialog(QV_DialogKind kind, const char* title, Handler handler);
    // Tells the provider that showed it, which takes it off the screen.
    ~QV_Dialog();
    QV_Dialog(const QV_Dialog&) = delete;
    QV_Dialog& operator=(const QV_Dialog&) = delete;

    // OK (true) or cancel. Runs the handler once; later answers are ignored
    // (false). The handler may delete the dialog.
    bool answer(bool ok);
    bool isAnswered() const { return answered; }

    const QV_DialogKind kind;
    const std::string title;
    // What the user is asked to enter, shown above a text field ("" for none).
    std::string prompt;
    std::string fields[4];
    // PresetExists: what the user chose (set before an OK answer).
    int32_t choice = 0;
    // The dialog's own position is moved by this much (the control's place).
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    // The editor's GUI scale: a dialog drawn by the editor is drawn at it.
    float scale = 1.0f;
    QV_DialogColours colours;
    QV_HostWindow* owner = nullptr;
    QV_DialogProvider* shownBy = nullptr; // set by a provider that showed it

private:
    Handler handler;
    bool answered = false;
};

class QV_DialogProvider
{
public:
    virtual ~QV_DialogProvider() = default;
    // Shows the dialog; false when it cannot (the editor takes that as cancel).
    virtual bool show(QV_Dialog& dialog) = 0;
    // The dialog is being deleted (answered, replaced or its editor closed).
    virtual void closed(QV_Dialog&) {}
    // Runs "Preset exists" as a modal question: 1 back up and save, 2
    // overwrite, 0 cancel; any other answer means the question could not be
    // asked.
    virtual int32_t askPresetExists(QV_HostWindow* owner) = 0;
    // True when the provider asks "Preset exists" as a modeless dialog of
    // kind PresetExists instead (a provider that must not run a loop of its
    // own inside the host's call): the save stops, and goes on once answered.
    virtual bool asksPresetExistsLater() const { return false; }

    // The process's provider (never null); set null to restore the default.
    static QV_DialogProvider* current();
    static void install(QV_DialogProvider* provider);
};
