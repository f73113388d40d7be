/*
 * Bridges the VST2 host and the shared editor; the interface reaches the effect only through its
 * editor, so without one it has no engine and drops edits. getRect measures the skin once before
 * the first open. open builds the parts with openHostEditor, names the preset, sizes the window
 * and links the interface to the effect last. destroy undoes this in reverse and serves close, a
 * failed open and the destructor.
 */
#include "host/vst2/QV_VST_Editor.h"

#include <algorithm>
#include <cstring>

#include "core/QV_STD.h"
#include "engine/QV_AudioMan.h"
#include "host/common/QV_HostEditor.h"
#include "host/vst2/QV_VST_base.h"
#include "params/ModulePresetList.h"
#include "view/QV_AGG_ViewMan.h"
#include "view/QV_ViewControl.h"
#include "view/QV_WindowsWindow.h"

using namespace qvst2;

// ---- the editor interface --------------------------------------------------------------------------------

QV_VST_View_Interface::QV_VST_View_Interface(QV_VST_Editor* owner) : editor(owner) {}

QV_VST_View_Interface::~QV_VST_View_Interface()
{
    QV_STD::debugPrint("QV_VST_View_Interface::~QV_VST_View_Interface()");
    // Releases the base interface's caches while this object is still whole.
    freeCaches();
    QV_STD::debugPrint("Complete: QV_VST_View_Interface::~QV_VST_View_Interface");
}

// Null when the interface has no editor, so every forwarder below does nothing then.
QV_VST_base* QV_VST_View_Interface::effectOf() const { return editor ? editor->getVstEffect() : nullptr; }

QV_AudioMan* QV_VST_View_Interface::getAudioMan()
{
    QV_VST_base* effect = effectOf();
    return effect ? effect->getAudioMan() : nullptr;
}

params_Info* QV_VST_View_Interface::getParameterInfo(int32_t index, bool automatable)
{
    // The engine's own record (live); the cached map only for the count.
    return QV_View_Interface::getParameterInfo(index, automatable);
}

void QV_VST_View_Interface::resizeEditor(int32_t width, int32_t height)
{
    if (editor) editor->resizeWindow(width, height);
}

void QV_VST_View_Interface::plainValueSet(const params_Info& p, float v)
{
    QV_VST_base* effect = effectOf();
    if (!effect || !(p.flags & k_automatable)) return;
    // Maps the plain value into 0 to 1 over the record's range: min 20, max 20000 and v 10010 give
    // n 0.5.
    const float n = p.maxValue != p.minValue ? (v - p.minValue) / (p.maxValue - p.minValue) : p.minValue;
    // Sets the engine again through the effect and tells the host.
    effect->setParameterAutomated(p.publishedIndex, n);
}

void QV_VST_View_Interface::touchParameter(int32_t index, bool begin)
{
    params_Info* p = getParameterInfo(index, false);
    QV_VST_base* effect = effectOf();
    // Gestures reach the host only for automatable parameters, under their published index,
    // matching plainValueSet.
    if (!p || !effect || !(p->flags & k_automatable)) return;
    if (begin)
        effect->beginEdit(p->publishedIndex);
    else
        effect->endEdit(p->publishedIndex);
}

void QV_VST_View_Interface::nativePresetChanged(const char* name)
{
    if (viewMan) {
        viewMan->requestRefreshAll();
        viewMan->presetNameChanged();
    }
    if (QV_VST_base* effect = effectOf()) effect->setProgramNameInternal(name ? name : "");
}

void QV_VST_View_Interface::presentPresetChanged()
{
    if (!attached) return;
    QV_VST_base* effect = effectOf();
    // Zero-filled and larger than the program name capacity, so the name stays terminated whatever
    // the effect writes.
    char name[QV_VST_base::k_programNameCapacity + 8] = {};
    if (effect) effect->getProgramName(name);
    // One notification following setStateInfo is swallowed, so the program name is not taken as
    // the current preset that time.
    if (ignorePresetNotification) {
        ignorePresetNotification = false;
    } else {
        setCurrentPreset(name, "fxp", nullptr);
        // For the placeholder names, a stored preset of the same name keeps its own extension
        // instead of fxp.
        if (std::strcmp(name, "...") == 0 || std::strcmp(name, "initialize") == 0) {
            char stored[256];
            char extension[32];
            if (storedPresetName(stored, sizeof stored, extension, sizeof extension) &&
                std::strcmp(stored, name) == 0 && std::strcmp(extension, "fxp") != 0)
                setCurrentPreset(name, extension, nullptr);
        }
    }
    if (viewMan) {
        viewMan->requestRefreshAll();
        viewMan->presetNameChanged();
    }
}

void QV_VST_View_Interface::setStateInfo(const char* data, int32_t size, const char* moduleName, PresetListItem* item)
{
    // Set before the base call, so the next notification, whether raised during or after it, is
    // skipped once.
    ignorePresetNotification = true;
    QV_Base_View_Interface::setStateInfo(data, size, moduleName, item);
}

void* QV_VST_View_Interface::getWindowHandle() { return editor ? editor->getWindowHandle() : nullptr; }

void QV_VST_View_Interface::externSetPresetName(const char* name)
{
    setCurrentPreset(name, ".fxp", nullptr);
    if (viewMan) viewMan->presetNameChanged();
}

// ---- the editor ------------------------------------------------------------------------------------------

QV_VST_Editor::QV_VST_Editor(QV_VST_base* effect) : AEffEditor(effect), vstEffect(effect) {}

QV_VST_Editor::~QV_VST_Editor()
{
    try {
        destroy();
    } catch (...) {}
}

bool QV_VST_Editor::getRect(EditorRect** out)
{
    // Before the editor first opens, the skin's size: hosts size the window
    // they then hand to effEditOpen from this answer.
    if (!opened && !measured) {
        // Set before trying, so a failed measurement is not retried and the default rect stands.
        measured = true;
        QV_VST_View_Interface* measuring = nullptr;
        try {
            measuring = new QV_VST_View_Interface(this);
            int32_t width = 0, height = 0;
            measureHostEditor(measuring, 790.0f, 564.0f, width, height);
            // Width and height are added to the rect's origin, and the sum is capped at 32767 to
            // fit int16_t.
            rect.right = static_cast<int16_t>(std::min(32767, rect.left + width));
            rect.bottom = static_cast<int16_t>(std::min(32767, rect.top + height));
        } catch (...) {
            QV_STD::debugPrint("QV_VST_Editor::getRect: the skin's size is not known before opening");
        }
        // The measuring interface is deleted whether or not the measurement threw.
        delete measuring;
    }
    QV_STD::debugPrint("QV_VST_Editor::getRect %d x %d", rect.right, rect.bottom);
    reported = rect;
    if (out) *out = &reported;
    return true;
}

bool QV_VST_Editor::open(void* parent)
{
    try {
        if (opened) close();
        systemWindow = parent;
        QV_STD::debugPrint("QV_VST_Editor::open");
        viewInterface = new QV_VST_View_Interface(this);
        // 790 x 564 is the size until the skin gives one; this editor is handed to the view
        // manager as its editor object.
        openHostEditor(parts, viewInterface, parent, this, 790.0f, 564.0f);
        const int32_t width = parts.width;
        const int32_t height = parts.height;
        rect.right = static_cast<int16_t>(rect.left + width);
        rect.bottom = static_cast<int16_t>(rect.top + height);

        char program[QV_VST_base::k_programNameCapacity + 8] = {};
        if (vstEffect) vstEffect->getProgramName(program);
        // A placeholder program name shows as initialize; any other name takes the preset name
        // from the program.
        if (std::strcmp(program, "...") == 0 || std::strcmp(program, "initialize") == 0) {
            viewInterface->externSetPresetName("initialize");
        } else {
            viewInterface->presentPresetChanged();
            parts.viewMan->presetNameChanged();
        }
        // Passes the skin's size to the host and to our window.
        resizeWindow(width, height);
        // From here host parameter changes reach the controls.
        if (vstEffect) vstEffect->linkEditorInterface(viewInterface);
        QV_STD::debugPrint("/ QV_VST_Editor::open");
        // Set only after every step succeeded; a throw leaves it false, and destroy below clears
        // the partial parts, which openHostEditor stores as it makes them.
        opened = true;
        return true;
    } catch (const std::exception& e) {
        QV_STD::debugPrint("QV_VST_Editor::open failed: %s", e.what());
    } catch (...) {
        QV_STD::debugPrint("QV_VST_Editor::open failed");
    }
    destroy();
    return false;
}

void QV_VST_Editor::destroy()
{
    // No parameter change may reach the interface while it goes away.
    if (vstEffect) vstEffect->unlinkEditorInterface();
    opened = false;
    // Works with parts that were never made, as after a failed open or on a closed editor.
    closeHostEditor(parts, viewInterface);
    systemWindow = nullptr;
}

void QV_VST_Editor::close()
{
    try {
        destroy();
    } catch (...) {
        QV_STD::debugPrint("QV_VST_Editor::close failed");
    }
    QV_STD::debugPrint("closed editor.");
}

void QV_VST_Editor::idle()
{
    // The host's editor idle is our only clock: it delivers the window's
    // events and runs the editor's tick.
    if (parts.window) parts.window->idle();
    ++idleCounter;
}

void QV_VST_Editor::idleTick()
{
    ++idleCounter;
    // Runs the view manager's tick directly, without the window's event delivery.
    if (parts.viewMan) parts.viewMan->idle();
}

int32_t QV_VST_Editor::characterOfKey(const KeyCode& key) { return editorCharacterOfKey(key.character, key.virt); }

bool QV_VST_Editor::onKeyDown(KeyCode& key)
{
    try {
        const int32_t character = characterOfKey(key);
        // Character 0 means the key has no editor meaning and is passed on; false tells the host
        // to handle the key itself.
        if (character != 0 && handleKeyEvent(character)) {
            QV_STD::debugPrint("key handled by tessik plugin");
            return true;
        }
    } catch (...) {
        QV_STD::debugPrint("QV_VST_Editor::onKeyDown failed");
    }
    QV_STD::debugPrint(
        "tessik plugin doesn't use key, returns false (VST) or jumps to default key handler (WindowProc)");
    return false;
}

int32_t QV_VST_Editor::handleKeyEvent(int32_t character)
{
    if (!parts.viewMan) return 0;
    QV_STD::debugPrint("QV_VST_Editor::handleKeyEvent %d", character);
    return parts.viewMan->handleKeyEvent(character, 0) ? 1 : 0;
}

bool QV_VST_Editor::onWheel(float distance)
{
    // A closed editor leaves the wheel to the host; once open, the wheel counts as used even if
    // handling it threw.
    if (!parts.viewMan || !parts.window) return false;
    try {
        int32_t x = 0;
        int32_t y = 0;
        // The event position comes from the cursor, not from the host's call.
        getCursorPosition(&x, &y);
        parts.viewMan->handleMouseWheel(QV_Point{static_cast<float>(x), static_cast<float>(y)}, getModifierKeys(),
                                        static_cast<int32_t>(distance));
    } catch (...) {
        QV_STD::debugPrint("QV_VST_Editor::onWheel failed");
    }
    return true;
}

void* QV_VST_Editor::getWindowHandle() const
{
    if (!parts.window || !parts.window->getHostWindow()) return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(parts.window->getHostWindow()->getHandle()));
}

bool QV_VST_Editor::mouseDown(int32_t x, int32_t y)
{
    QV_STD::debugPrint("mouse");
    if (!parts.viewMan) return false;
    const int32_t buttons = getMouseButtonsAndModifiers();
    if (buttons < 0) return false;
    return parts.viewMan->handleMouseDown(QV_Point{static_cast<float>(x), static_cast<float>(y)}, buttons);
}

void QV_VST_Editor::resizeWindow(int32_t width, int32_t height)
{
    // Clamped first so that the int16_t rect and the windows get 1 to 32767: a width of 40000
    // becomes 32767, and a left of 100 plus that still caps right at 32767.
    width = std::clamp(width, 1, 32767);
    height = std::clamp(height, 1, 32767);
    rect.right = static_cast<int16_t>(std::min(32767, rect.left + width));
    rect.bottom = static_cast<int16_t>(std::min(32767, rect.top + height));
    if (!vstEffect) return;
    if (vstEffect->canHostDo("sizeWindow") == 1) {
        // Our window follows only if the host agreed to the new size.
        if (vstEffect->sizeWindow(width, height) && parts.window) parts.window->setSize(width, height);
        char host[65] = {};
        // One host, identified by its product string, also needs the parent windows resized.
        if (vstEffect->getHostProductString(host) && std::strcmp(host, "Orion") == 0 && parts.window)
            parts.window->setSizeWithParents(width, height);
        return;
    }
    // Without host support, the window resizes itself and its parents.
    if (parts.window) parts.window->setSizeWithParents(width, height);
}
