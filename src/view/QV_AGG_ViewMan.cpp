/*
 * Binds the editor's view manager to one window. It owns a drawing context, which the constructor
 * creates and the destructor deletes. It tells double clicks from single presses by the time and
 * place of each press, builds popup menus from the flat menuItems array, and runs drags, dialogs
 * and the image scan. Every dialog shares the one owned `dialog` slot: it is built, given owner,
 * scale and skin colours by prepareDialog, stored, then shown through the dialog provider, and its
 * callback (finishSavePreset, finishPresetExists or finishTextInput) releases it. The QV_ViewMan
 * parts at the end give the windowless behaviour, which keeps only the module selection and the
 * text-input bookkeeping.
 */
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_DragDropWin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "core/QV_STD.h"
#include "platform/os/QV_Os.h"
#include "platform/os/QV_OsFiles.h"
#include "platform/window/QV_DialogProvider.h"
#include "platform/window/QV_HostWindow.h"
#include "platform/window/QV_KeyMap.h"
#include "platform/window/QV_MenuPresenter.h"
#include "platform/window/QV_PixelMap.h"
#include "render/QV_AGG_Context.h"
#include "render/QV_Colour.h"
#include "render/QV_Graphic.h"
#include "view/QV_View_Interface.h"
#if __has_include("render/QV_AGG_Graphic.h")
#include "render/QV_AGG_Graphic.h"
// createGraphic tests this macro to choose between decoding images and returning null for every
// file.
#define QV_HAVE_AGG_GRAPHIC 1
#endif

namespace {

// Copies at most max characters of text into out (room for max + 1).
void copyCut(char* out, const std::string& text, size_t max)
{
    // Writes n characters and a terminator at out[n]; for example, text "abcdef" with max 4 gives
    // "abcd" with the zero at out[4].
    const size_t n = std::min(text.size(), max);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// The current text of a text parameter (at most its capacity), or "".
std::string parameterText(QV_View_Interface* editorInterface, const params_Info* info)
{
    // A missing interface or parameter gives an empty string, not an error.
    if (!editorInterface || !info) return {};
    const char* value = static_cast<const char*>(editorInterface->getParameterValue(info->ParamID));
    if (!value) return {};
    // strnlen reads at most capacity bytes, so a value with no terminator in that range is cut at
    // capacity; a maxValue of zero or less falls back to 128.
    const size_t capacity = info->maxValue > 0 ? size_t(info->maxValue) : 128;
    return std::string(value, strnlen(value, capacity));
}

// Copies at most max characters into a zeroed buffer, unescapes them in place and returns the text
// up to the first zero.
std::string unescaped(const std::string& text, size_t max)
{
    // The buffer holds at least max + 1 bytes, so copyCut's terminator at index min(size, max)
    // always fits.
    std::vector<char> buffer(std::max<size_t>(text.size(), max) + 1, 0);
    copyCut(buffer.data(), text, max);
    QV_STD::unescapeString(buffer.data());
    return buffer.data();
}

} // namespace

// ---------------------------------------------------------------------------
// What the window view manager adds; the base's parts of these operations
// follow below.

QV_AGG_ViewMan::QV_AGG_ViewMan(QV_View_Interface* editorInterfaceIn, void* hostDataIn, void* editorIn, void* window)
    : QV_ViewMan(editorInterfaceIn, hostDataIn, editorIn), windowHandle(window),
      windowContext(new QV_AGG_Context(static_cast<QV_NativeWindow*>(nullptr))), drawingRect{0, 0, 0, 0},
      dragDropHandler(nullptr), lastMouseDownTime(0), lastMouseDownPosition{0, 0},
      hasLastMouseDown(false), textInputText{}, textInputConfirmed(false)
{}

// The background thread is stopped before the dialog and the context are released; the context is
// deleted here because the constructor allocated it.
QV_AGG_ViewMan::~QV_AGG_ViewMan()
{
    QV_STD::debugPrint("QV_AGG_ViewMan::~QV_AGG_ViewMan()");
    stopBackgroundThread();
    dialog.reset();
    delete windowContext;
    windowContext = nullptr;
}

QV_HostWindow* QV_AGG_ViewMan::getHostWindow() const
{
    // Null when there is no context or when the context's window is not a QV_HostWindow.
    return windowContext ? dynamic_cast<QV_HostWindow*>(windowContext->getWindow()) : nullptr;
}

bool QV_AGG_ViewMan::initialize(QV_Rect* rect)
{
    // The base runs first. The rectangle, when one is given, is copied and pushed to the context
    // whatever the base returned.
    const bool result = QV_ViewMan::initialize(rect);
    if (rect) drawingRect = *rect;
    applyViewport();
    return result;
}

void QV_AGG_ViewMan::applyViewport()
{
    // Without a context nothing is applied, not even the fonts folder.
    if (!windowContext) return;
    windowContext->setViewport(drawingRect);
    windowContext->setFontFolder(getFolder(k_pathFonts));
}

QV_AGG_Context* QV_AGG_ViewMan::getContext() { return windowContext; }

QV_AGG_Context* QV_AGG_ViewMan::createOffscreenContext(const QV_Rect& rect)
{
    // Sizes come from skins: one beyond the bounds of any pixel map is refused
    // (with a skin problem) before anything is allocated.
    const bool finite = std::isfinite(rect.width) && std::isfinite(rect.height);
    // A negative side becomes 0 and a fraction is floored: 100.7 x -3 becomes 100 x 0. NaN or
    // infinity refuses the whole request.
    const double w = finite ? std::max(0.0, std::floor(double(rect.width))) : 0.0;
    const double h = finite ? std::max(0.0, std::floor(double(rect.height))) : 0.0;
    // The side limits are tested before pixelMapFits, so the uint64 casts only ever see bounded
    // values.
    if (!finite || w > k_maxPixelMapSide || h > k_maxPixelMapSide || !pixelMapFits(uint64_t(w), uint64_t(h))) {
        reportSkinProblem("a drawing context of %g x %g is refused: larger than %u x %u or 256 MB", double(rect.width),
                          double(rect.height), k_maxPixelMapSide, k_maxPixelMapSide);
        return nullptr;
    }
    // The new context is returned, not stored, so the caller takes ownership.
    return new QV_AGG_Context(int32_t(w), int32_t(h));
}

QV_Graphic* QV_AGG_ViewMan::createGraphic(const char* path, const char* fileName, int32_t kind)
{
#ifdef QV_HAVE_AGG_GRAPHIC
    // The decoder object is handed to the caller; scanFolder passes it on to addGraphic or to an
    // animation.
    return new QV_AGG_Graphic(this, path, fileName, kind);
#else
    (void)path;
    QV_STD::debugPrint("no image decoder for %s", fileName ? fileName : "");
    (void)kind;
    return nullptr;
#endif
}

bool QV_AGG_ViewMan::handleMouseDown(const QV_Point& point, int32_t modifiers)
{
    // A double click needs exactly the same position and at most 500 ms since the recorded press.
    // The unsigned subtraction survives tick wraparound: last 0xFFFFFF00 and now 0xA0 give 0x1A0 =
    // 416, which is within the limit.
    const uint32_t now = QV_Os::getTickCount();
    if (hasLastMouseDown && point.x == lastMouseDownPosition.x && point.y == lastMouseDownPosition.y &&
        now - lastMouseDownTime <= k_doubleClickTime) {
        // The first press keeps its time: a third quick press is a second double click.
        handleDoubleClick(point, modifiers);
        // The second press of a double click does not reach the base press handler.
        return false;
    }
    // Only presses that are not double clicks are recorded.
    lastMouseDownPosition = point;
    lastMouseDownTime = now;
    hasLastMouseDown = true;
    return QV_ViewMan::handleMouseDown(point, modifiers);
}

bool QV_AGG_ViewMan::initDragDrop(QV_ViewControl* control, int32_t dragType, uint32_t size, void* data)
{
    QV_STD::debugPrint("init DragDrop Win");
    // The control gets focus and mouse tracking is switched on before the drag starts.
    setFocusControl(control);
    mouseTracking = true;
    if (control) {
        // A control may supply its own drag block; when getDragData returns one, that block and
        // its size replace the caller's data and size.
        uint32_t blockSize = size;
        if (void* block = control->getDragData(&blockSize, uint32_t(dragType))) {
            data = block;
            size = blockSize;
        }
    }
    // The cursor is sampled before and after the drag, which blocks until it ends.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    QV_Input::getCursorPosition(x0, y0);
    if (dragDropHandler)
        dragDropHandler->doDragDrop(dragType, size, data); // returns when the drag ends
    else
        QV_STD::debugPrint("NO DRAG AND DROP HANDLER! (vst3?)");
    QV_Input::getCursorPosition(x1, y1);
    const int64_t dx = x1 - x0, dy = y1 - y0;
    // True when the cursor moved more than 5 pixels. A move of (3,4) gives 25, which is false;
    // (4,4) gives 32, which is true. The 64-bit values keep the squares from overflowing.
    return dx * dx + dy * dy > 25;
}

void QV_AGG_ViewMan::presetNameChanged()
{
    // Nothing is sent without a display chain or an editor interface.
    if (!displayChain || !editorInterface) return;
    const char* name = editorInterface->getCurrentPresetName(nullptr);
    // The preset name is passed through as given, even when null; the cast only fits
    // receiveMessage's non-const parameter.
    displayChain->receiveMessage(this, k_msgPresetName, 0, const_cast<char*>(name));
}

// ---------------------------------------------------------------------------
// Popup menus

bool QV_AGG_ViewMan::showPopupMenu()
{
    // menus[0] is the top menu. Each submenu is appended as its item is met, and entries refer to
    // it by index.
    QV_PopupMenu menu;
    menu.menus.emplace_back();
    // Items are numbered 1..menuItemCount; menuItems[0] only supplies the id passed to
    // dispatchMenuItem.
    for (int32_t i = 1; i <= menuItemCount; ++i) {
        const QV_MenuItem& item = menuItems[i];
        const char* text = item.text ? item.text : "";
        // The low byte of parentFlags is the index of the menu the item joins, so a submenu item
        // must come before its children. For example, the first submenu item gets submenu 1, and
        // later items whose low byte is 1 go into it.
        const size_t parent = size_t(item.parentFlags & 0xff);
        QV_PopupMenu::Entry entry;
        entry.text = text;
        // A skipped item still keeps its number, so later command numbers stay equal to their
        // array index.
        if (parent >= menu.menus.size()) {
            QV_STD::debugPrint("menu item %d names submenu %d, which does not exist", i, int32_t(parent));
            continue;
        }
        if (std::strcmp(text, "-") == 0) {
            entry.separator = true; // in the menu it was added to, as any item
        } else if (item.parentFlags & k_menuSubMenu) {
            entry.submenu = int32_t(menu.menus.size());
            menu.menus.emplace_back();
        } else {
            // The command is the item's index, so the presenter's result maps straight back to
            // menuItems[chosen].
            entry.command = i;
            entry.checked = (item.parentFlags & k_menuChecked) != 0;
        }
        menu.menus[parent].push_back(entry);
    }
    // A preselection outside 1..menuItemCount is ignored.
    if (menuPreselected > 0 && menuPreselected <= menuItemCount) menu.preselected = menuPreselected;
    menu.colours = skinColours();
    int32_t x = 0, y = 0;
    QV_Input::getCursorPosition(x, y);
    // Any result outside 1..menuItemCount, such as a dismissed menu, dispatches nothing.
    const int32_t chosen = QV_MenuPresenter::current()->track(menu, x, y, getHostWindow());
    if (chosen > 0 && chosen <= menuItemCount)
        dispatchMenuItem(menuOwner, menuPosition, menuItems[0].id, chosen, &menuItems[chosen]);
    // Returns false in every case.
    return false;
}

// ---------------------------------------------------------------------------
// Save-preset dialog

QV_DialogColours QV_AGG_ViewMan::skinColours()
{
    // Dialogs and menus are drawn in the skin's own colours, so that they sit
    // beside the editor as part of it; a colour the skin does not name keeps
    // the default.
    QV_DialogColours colours;
    // Pairs each skin colour name with a pointer to the QV_DialogColours member it fills.
    const struct
    {
        const char* name;
        uint32_t QV_DialogColours::*slot;
    } named[] = {{"skinBackground", &QV_DialogColours::background},
                 {"skinText", &QV_DialogColours::text},
                 {"skinBorder", &QV_DialogColours::border},
                 {"skinTitle", &QV_DialogColours::accent}};
    // Each colour the skin defines overwrites its slot with its packed value; the others keep the
    // defaults.
    for (const auto& n : named)
        if (QV_Colour* colour = findColour(n.name)) colours.*n.slot = colour->getPacked();
    return colours;
}

void QV_AGG_ViewMan::prepareDialog(QV_Dialog& made)
{
    // The scale is 1 when there is no context.
    made.owner = getHostWindow();
    made.scale = windowContext ? windowContext->getScale() : 1.0f;
    made.colours = skinColours();
}

void QV_AGG_ViewMan::showSavePresetDialog(const char* moduleName)
{
    // The base selects the module before the dialog reads that module's preset name.
    QV_ViewMan::showSavePresetDialog(moduleName);
    // Any previous dialog is released before the new one is built.
    dialog.reset();
    const char* presetName = editorInterface ? editorInterface->getCurrentPresetName(moduleName) : nullptr;

    // The callback runs finishSavePreset, which moves the dialog out of `dialog`.
    auto made = std::make_unique<QV_Dialog>(QV_DialogKind::SavePreset, "Save Preset",
                                            [this](QV_Dialog&, bool ok) { finishSavePreset(ok); });
    prepareDialog(*made);
    // The fields are name, author, description and usage, the same order finishSavePreset reads. A
    // null or empty preset name shows "untitled".
    made->fields[0] = presetName && *presetName ? presetName : "untitled";

    // Description and usage are the two parameter ids after this one; the same layout is used when
    // they are written back.
    const params_Info* author = editorInterface ? editorInterface->findParameter("PCore", "MetaA") : nullptr;
    QV_STD::debugPrint("PCore:MetaA is id %d", author ? author->ParamID : -1);
    if (author) {
        std::string stored = parameterText(editorInterface, author);
        // An empty stored author falls back to the default author, or to "" when there is none.
        if (stored.empty()) stored = getDefaultAuthor() ? getDefaultAuthor() : "";
        // Parameters store escaped text, and the dialog shows it unescaped and cut to 126
        // characters.
        const std::string shown = unescaped(stored, 126);
        QV_STD::debugPrint("storedAuthor %s", shown.c_str());
        made->fields[1] = shown;
        const params_Info* description = editorInterface->getParameterInfo(author->ParamID + 1, false);
        const params_Info* usage = editorInterface->getParameterInfo(author->ParamID + 2, false);
        made->fields[2] = unescaped(parameterText(editorInterface, description), 511);
        made->fields[3] = unescaped(parameterText(editorInterface, usage), 511);
    }
    dialog = std::move(made);
    // A dialog the provider cannot show is released at once, and nothing is saved.
    if (!QV_DialogProvider::current()->show(*dialog)) dialog.reset();
}

void QV_AGG_ViewMan::finishSavePreset(bool ok)
{
    // The dialog goes before the save runs: the save may open the next one
    // (the "Preset exists" question).
    std::unique_ptr<QV_Dialog> finished = std::move(dialog);
    if (ok && finished) {
        // The fields are copied into fixed buffers while the dialog still exists, because the
        // dialog is released before the save.
        char name[256], author[128], description[512], usage[512];
        copyCut(name, finished->fields[0], 255);
        copyCut(author, finished->fields[1], 127);
        copyCut(description, finished->fields[2], 255);
        copyCut(usage, finished->fields[3], 255);
        finished.reset();
        // Author, description and usage are escaped in place before they become parameter values
        // and the stored author.
        QV_STD::escapeString(author, 127);
        QV_STD::escapeString(description, 511);
        QV_STD::escapeString(usage, 511);
        QV_STD::debugPrint("MetaA'%s'\n", author);
        QV_STD::debugPrint("MetaD'%s'\n", description);
        QV_STD::debugPrint("MetaU'%s'\n", usage);
        if (editorInterface) {
            if (const params_Info* meta = editorInterface->findParameter("PCore", "MetaA")) {
                // Written to the same three consecutive ids that showSavePresetDialog read.
                editorInterface->setParameterFromView(meta->ParamID, author);
                editorInterface->setParameterFromView(meta->ParamID + 1, description);
                editorInterface->setParameterFromView(meta->ParamID + 2, usage);
            }
        }
        setAuthor(author);
        // An empty name still stores the metadata and the author, but saves no preset.
        if (name[0] && editorInterface) editorInterface->savePresetOfSelectedModule(name, false);
    }
}

int32_t QV_AGG_ViewMan::askPresetExistsFor(const char* name, const char* moduleName)
{
    QV_DialogProvider* provider = QV_DialogProvider::current();
    // The save running again with the answer given.
    if (questionedSave && questionedSave->answer >= 0) {
        const bool same = questionedSave->name == (name ? name : "") &&
                          questionedSave->hasModule == (moduleName != nullptr) &&
                          (!moduleName || questionedSave->moduleName == moduleName);
        const int32_t answer = same ? questionedSave->answer : 0;
        questionedSave.reset();
        if (same) return answer;
    }
    // A provider that answers at once goes through the blocking askPresetExists.
    if (!provider->asksPresetExistsLater()) return askPresetExists();

    // Asked without a loop of our own: the save stops here and runs again
    // when the question is answered.
    cancelDialog();
    questionedSave = std::make_unique<QuestionedSave>();
    questionedSave->name = name ? name : "";
    questionedSave->hasModule = moduleName != nullptr;
    questionedSave->moduleName = moduleName ? moduleName : "";
    auto made = std::make_unique<QV_Dialog>(QV_DialogKind::PresetExists, "Preset exists",
                                            [this](QV_Dialog& d, bool ok) { finishPresetExists(ok, d.choice); });
    prepareDialog(*made);
    dialog = std::move(made);
    if (!provider->show(*dialog)) {
        dialog.reset();
        questionedSave.reset();
        QV_STD::debugPrint("\"Preset exists\" could not be asked; nothing is overwritten");
    }
    // Returns 0 now, so this run overwrites nothing; finishPresetExists runs the save again with
    // the answer.
    return 0;
}

void QV_AGG_ViewMan::finishPresetExists(bool ok, int32_t choice)
{
    // The dialog is released first; the record is still needed below.
    dialog.reset();
    if (!questionedSave) return;
    // A cancel, a choice other than 1 or 2, or a missing interface drops the record, and nothing
    // is saved.
    if (!ok || (choice != 1 && choice != 2) || !editorInterface) {
        questionedSave.reset();
        return;
    }
    // The answer is stored before the save runs again, so that askPresetExistsFor finds it and
    // returns it.
    questionedSave->answer = choice;
    // Copies are taken because the rerun's askPresetExistsFor resets questionedSave, which would
    // free these strings mid-call.
    const std::string name = questionedSave->name;
    const std::string moduleName = questionedSave->moduleName;
    const bool hasModule = questionedSave->hasModule;
    editorInterface->savePreset(name.c_str(), hasModule ? moduleName.c_str() : nullptr, false);
    // Clears the record in case the rerun did not consume it.
    questionedSave.reset();
}

void QV_AGG_ViewMan::cancelDialog()
{
    if (!dialog) return;
    // An answered dialog is only released. An unanswered one is answered false, so its callback
    // runs and releases it.
    if (dialog->isAnswered())
        dialog.reset();
    else
        dialog->answer(false); // each handler lets its dialog go
    // A pending "Preset exists" record is dropped in both cases.
    questionedSave.reset();
}

int32_t QV_AGG_ViewMan::askPresetExists()
{
    const int32_t answer = QV_DialogProvider::current()->askPresetExists(getHostWindow());
    // Any other result from the provider is treated as 0, overwrite nothing.
    if (answer == 0 || answer == 1 || answer == 2) return answer;
    // A question that could not be asked must not overwrite anything.
    QV_STD::debugPrint("\"Preset exists\" could not be asked; nothing is overwritten");
    return 0;
}

// ---------------------------------------------------------------------------
// Text input

void QV_AGG_ViewMan::startTextInput(QV_ViewControl* control, int32_t maxLength, char* text, void* data, bool multiLine,
                                    const char* prompt)
{
    // Counted by the base, so a second start is ignored until abortTextInput lowers the count.
    if (openTextInputs > 0) {
        QV_STD::debugPrint("not starting new text input, because there seems to be one other open input window");
        return;
    }
    // Any previous dialog is released before the new one is built.
    dialog.reset();
    auto made = std::make_unique<QV_Dialog>(multiLine ? QV_DialogKind::TextMultiLine : QV_DialogKind::TextLine,
                                            prompt && *prompt ? prompt : "Enter Text",
                                            [this](QV_Dialog&, bool ok) { finishTextInput(ok); });
    if (prompt) made->prompt = prompt;
    prepareDialog(*made);
    // The dialog is offset to the top-left corner of the control's bounds.
    if (control) {
        const QV_Rect* bounds = control->getBounds();
        made->offsetX = int32_t(bounds->x);
        made->offsetY = int32_t(bounds->y);
    }
    // The base records the control, length, buffer and data, and counts the input, before the
    // dialog exists.
    QV_ViewMan::startTextInput(control, maxLength, text, data, multiLine);

    // The dialog shows the text with "\r\n" line breaks; what does not fit
    // the buffer is cut at its end.
    const int32_t n = std::clamp(maxLength, 1, k_textInputSize);
    std::memset(textInputText, 0, sizeof(textInputText));
    textInputConfirmed = false;
    if (!text || !*text) {
        // Empty or missing text shows "...", and textInputText stays all zero.
        made->fields[0] = "...";
    } else {
        std::string shown;
        for (int32_t i = 0; i < n && text[i]; ++i) {
            const char c = text[i];
            if (c == '\r' || c == '\n') {
                // A pair of break characters is one line break.
                const char next = i + 1 < n ? text[i + 1] : 0;
                // "\r\n" and "\n\r" count as one break, but "\n\n" counts as two: "a\n\nb" is
                // shown as "a\r\n\r\nb".
                if ((next == '\r' || next == '\n') && next != c) ++i;
                // A break that would not fit in 511 characters ends the text; no half break is
                // written.
                if (shown.size() + 2 > size_t(k_textInputSize - 1)) break;
                shown += "\r\n";
            } else {
                if (shown.size() + 1 > size_t(k_textInputSize - 1)) break;
                shown += c;
            }
        }
        copyCut(textInputText, shown, k_textInputSize - 1);
        made->fields[0] = textInputText;
    }
    dialog = std::move(made);
    if (!QV_DialogProvider::current()->show(*dialog)) {
        // No dialog: the input ends as cancelled and the text stays.
        dialog.reset();
        textInputConfirmed = false;
        // With the confirmation false, abortTextInput tells the control the input closed and
        // leaves the caller's buffer untouched.
        abortTextInput();
    }
}

void QV_AGG_ViewMan::finishTextInput(bool ok)
{
    // Only a confirmed dialog replaces textInputText; on cancel the copy is not touched.
    if (ok && dialog) {
        std::memset(textInputText, 0, sizeof(textInputText));
        copyCut(textInputText, dialog->fields[0], k_textInputSize - 1);
    }
    // The flag decides whether abortTextInput writes the text back to the caller's buffer.
    textInputConfirmed = ok;
    abortTextInput();
    dialog.reset();
}

void QV_AGG_ViewMan::abortTextInput()
{
    QV_STD::debugPrint("QV_AGG_ViewMan::abortTextInput");
    // Closed from elsewhere while its dialog is still up: the dialog goes too.
    if (dialog && (dialog->kind == QV_DialogKind::TextLine || dialog->kind == QV_DialogKind::TextMultiLine) &&
        !dialog->isAnswered())
        dialog.reset();
    // Each break (a pair or a lone character) becomes "\n". At most n - 1 characters are written,
    // plus a terminator. With maxLength 4, "ab\r\ncd" gives "ab\n".
    if (textInputBuffer && textInputConfirmed) {
        const int32_t n = std::clamp(textInputMaxLength, 1, k_textInputSize);
        int32_t out = 0;
        for (int32_t i = 0; textInputText[i] && out < n - 1; ++i) {
            const char c = textInputText[i];
            if (c == '\r' || c == '\n') {
                // Reading index i + 1 stays inside the buffer, because copyCut leaves a zero at or
                // before the last byte.
                const char next = textInputText[i + 1];
                if ((next == '\r' || next == '\n') && next != c) ++i;
                textInputBuffer[out++] = '\n';
            } else {
                textInputBuffer[out++] = c;
            }
        }
        textInputBuffer[out] = 0;
    }
    // Cleared so that a later abort, from elsewhere, does not write back again.
    textInputConfirmed = false;
    QV_ViewMan::abortTextInput();
}

// ---------------------------------------------------------------------------
// Image scan

struct QV_AGG_ViewMan::ScanState
{
    // The kind passed to each graphic; whether this folder's images are loaded; and the animation
    // collecting frames, or null.
    int32_t kind = 0;
    bool enabled = true;
    QV_MultiFrameGraphic* current = nullptr;
};

void QV_AGG_ViewMan::scanImages(const char* folder, int32_t kind)
{
    // A null folder means the images folder; a null or empty root scans nothing.
    const char* root = folder ? folder : getFolder(k_pathImages);
    if (!root || !*root) return;
    ScanState state;
    state.kind = kind;
    // The root is level 1, so its subfolders are level 2.
    scanFolder(root, 1, "root", state);
}

void QV_AGG_ViewMan::scanFolder(const std::string& frameworkFolder, int32_t level, const std::string& name,
                                ScanState& state)
{
    // A linked folder can lead back into itself; no skin nests this deep.
    constexpr int32_t k_maxLevel = 16;
    // A folder deeper than 16 levels is skipped, along with everything below it.
    if (level > k_maxLevel) {
        QV_STD::debugPrint("images folder %s is nested too deep; not scanned", frameworkFolder.c_str());
        return;
    }
    std::string folder = frameworkFolder;
    // Joins with a backslash unless one of the two separators already ends the path; toNative
    // converts the result for the file system.
    if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
    const std::string native = QV_OsFiles::toNative(folder);

    // The listing, sorted by name so that every file system gives one order.
    struct Entry
    {
        std::string name;
        bool isFolder;
    };
    std::vector<Entry> entries;
    std::error_code error;
    // A listing error ends the loop, but the entries read so far are still scanned.
    for (std::filesystem::directory_iterator it(native, error), end; !error && it != end; it.increment(error)) {
        const std::string entryName = it->path().filename().string();
        // Names of at most two characters are skipped.
        if (entryName.size() <= 2) continue;
        if (entryName.find('\\') != std::string::npos) {
            QV_STD::debugPrint("skipping %s: its name holds a backslash", entryName.c_str());
            continue;
        }
        std::error_code typeError;
        // A type error leaves is_directory false, so such an entry is treated as a file.
        entries.push_back({entryName, it->is_directory(typeError)});
    }
    if (error) QV_STD::debugPrint("cannot list images folder %s", native.c_str());
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    // Under a level-2 folder other than Animations or Stickers, only the subfolder named like the
    // plugin is enabled. For example, the plugin's own folder is loaded and a folder for another
    // plugin is skipped.
    const std::string edition = pluginInfo.pluginName;
    for (const Entry& entry : entries) {
        if (entry.isFolder) {
            // A subfolder's scan changes the state; this folder's own files
            // after it keep this folder's state.
            const bool enabledHere = state.enabled;
            QV_MultiFrameGraphic* currentHere = state.current;
            // Each subfolder starts enabled and with no animation, before the level-2 rules below
            // apply.
            state.enabled = true;
            state.current = nullptr;
            if (level == 2 && (name == "Animations" || name == "Stickers")) {
                auto* animation = new QV_MultiFrameGraphic(this, state.kind);
                addGraphic(animation);
                animation->setName(entry.name.c_str());
                animation->setPath(findGraphicPath(name.c_str()));
                state.current = animation;
            } else if (level == 2) {
                state.enabled = entry.name == edition;
            }
            // The recursion mutates the shared state; the two lines after it restore this folder's
            // values.
            scanFolder(folder + entry.name, level + 1, entry.name, state);
            state.enabled = enabledHere;
            state.current = currentHere;
            continue;
        }
        if (!state.enabled) continue;
        const size_t len = entry.name.size();
        // Needs a lower-case ".png" ending with at least one character before it.
        if (len < 5 || entry.name.compare(len - 4, 4, ".png") != 0) continue;
        if (!QV_PngGraphic::isUsablePngFileName(entry.name.c_str())) {
            QV_STD::debugPrint("skipping image %s: its name is too long", entry.name.c_str());
            continue;
        }
        QV_Graphic* graphic = createGraphic((folder + entry.name).c_str(), entry.name.c_str(), state.kind);
        if (!graphic) continue;
        // Files directly inside an animation folder (level 3) become its frames in name order;
        // anything else is added on its own and ends the current animation.
        if (level == 3 && state.current) {
            state.current->addChild(graphic);
        } else {
            addGraphic(graphic);
            state.current = nullptr;
        }
    }
}

// ---------------------------------------------------------------------------
// The base view manager's parts: without a window there is no drag, no
// context, no dialog and no scan.

bool QV_ViewMan::initDragDrop(QV_ViewControl*, int32_t, uint32_t, void*) { return false; }

void QV_ViewMan::presetNameChanged() {}

QV_AGG_Context* QV_ViewMan::getContext() { return nullptr; }

QV_AGG_Context* QV_ViewMan::createOffscreenContext(const QV_Rect&) { return nullptr; }

QV_Graphic* QV_ViewMan::createGraphic(const char*, const char*, int32_t) { return nullptr; }

void QV_ViewMan::scanImages(const char*, int32_t) {}

// The windowless save only selects the module; no dialog is shown.
void QV_ViewMan::showSavePresetDialog(const char* moduleName)
{
    if (editorInterface) editorInterface->selectModule(moduleName);
}

int32_t QV_ViewMan::askPresetExists() { return 0; }

// The windowless question ignores the name and returns askPresetExists's 0.
int32_t QV_ViewMan::askPresetExistsFor(const char*, const char*) { return askPresetExists(); }

void QV_ViewMan::startTextInput(QV_ViewControl* control, int32_t maxLength, char* text, void* data, bool, const char*)
{
    // The count is what blocks a second text input until abortTextInput.
    ++openTextInputs;
    textInputControl = control;
    textInputMaxLength = maxLength;
    textInputBuffer = text;
    textInputData = data;
}

void QV_ViewMan::abortTextInput()
{
    // The control hears of the close, with its own data, before the fields are cleared.
    if (textInputControl) textInputControl->receiveMessage(this, k_msgTextInputClosed, 0, textInputData);
    textInputControl = nullptr;
    textInputMaxLength = 0;
    textInputBuffer = nullptr;
    textInputData = nullptr;
    eventInProgress = false;
    // The count never goes below zero, even when abort runs without an open input.
    if (openTextInputs > 0) --openTextInputs;
    QV_STD::debugPrint("QV_ViewMan::abortTextInput called");
}
