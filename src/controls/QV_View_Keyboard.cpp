/*
 * Implements two on-screen piano keyboards over one shared base: KeyboardV2 takes its layout from
 * its key images and adjustable black-key positions, while the older Keyboard uses a fixed 61-key
 * layout drawn with lines. A press is turned into a note by noteAt and a velocity by velocityAt,
 * and is sent out through the InternalKey and InternalVel ports, normally after the note already
 * playing is released. The held notes arrive as a block with one bit per note on the KeyPressed
 * port, and the meters arrive on KeyMeter and VelMeter; timer also polls all three from the editor
 * interface and redraws when any of them changes. computeLayout fills whiteWidth, octaveWidth,
 * blackWidth, blackHeight and keyLeft, which both noteAt and draw read, so it reruns whenever the
 * bounds, properties or graphics change.
 */
#include "controls/QV_View_Keyboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_ClipScope.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// The meters are read-only inputs and the internal key and velocity are plain numbers, while port
// 4 takes a binary block rather than a number.
constexpr int32_t k_meterKinds[] = {k_meter};
constexpr int32_t k_intKinds[] = {k_int};
constexpr int32_t k_blockKinds[] = {k_complexBinary};
// Port numbers must match the k_port constants used by setParameterValue and timer.
const QV_PortDefinition k_keyboardPorts[5] = {{0, "KeyMeter", 1, k_meterKinds},
                                              {1, "VelMeter", 1, k_meterKinds},
                                              {2, "InternalKey", 1, k_intKinds},
                                              {3, "InternalVel", 1, k_intKinds},
                                              {4, "KeyPressed", 1, k_blockKinds}};
// Colour 0 fills the old keyboard, colour 1 draws its key outlines and colour 2 fills held keys
// that have no image.
const char k_keyboardColours[3][32] = {"Background", "Border", "Value"};
// After the three general images come key_wp and then one image for each of the twelve pitch
// classes, from C to B.
const char k_keyboardGraphics[16][32] = {"KeyboardBackground",
                                         "KeyboardValue",
                                         "KeyboardHandle",
                                         "key_wp",
                                         "key_cp",
                                         "key_csp",
                                         "key_dp",
                                         "key_dsp",
                                         "key_ep",
                                         "key_fp",
                                         "key_fsp",
                                         "key_gp",
                                         "key_gsp",
                                         "key_ap",
                                         "key_asp",
                                         "key_hp"};

constexpr int32_t k_labelBelowCentre = 23 << 8;
constexpr int32_t k_contextMenuTag = 0x7fffffff;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
constexpr int32_t k_commandVertical = 1;
constexpr int32_t k_commandNoteOff = 2;

// Pitch classes of the black keys, and the white pitch classes by white index.
constexpr int32_t k_blackClasses[5] = {1, 3, 6, 8, 10};
constexpr int32_t k_whiteClasses[7] = {0, 2, 4, 5, 7, 9, 11};
// The older keyboard's black keys start at these fractions of the octave.
constexpr float k_oldBlackStart[5] = {0.09285714f, 0.25f, 0.5142857f, 0.6714286f, 0.8214286f};
constexpr float k_defaultBlackPosition[5] = {0.13f, 0.3f, 0.55f, 0.71f, 0.87f};
const char* const k_blackPositionNames[5] = {"cs_pos_norm", "ds_pos_norm", "fs_pos_norm", "gs_pos_norm", "as_pos_norm"};

// Packs a command into the high 16 bits and a kind into the low 16 bits, so itemCode(2, 5) is
// 131077; performMenu takes it apart again with & 0xffff and >> 16.
int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

// Truncates toward zero and limits the result to 0..127, so 60.9 gives 60, -3 gives 0 and 200
// gives 127.
int32_t clampNote(double n)
{
    if (!(n >= 0.0)) return 0; // also NaN
    return n > 127.0 ? 127 : static_cast<int32_t>(n);
}

// Copies bytes instead of dereferencing a cast pointer, so a port buffer of any alignment can be
// read; a null buffer reads as 0.
float readFloat(const void* value)
{
    float v = 0.0f;
    if (value) std::memcpy(&v, value, sizeof v);
    return v;
}

} // namespace

// ===========================================================================
// Common part
// ===========================================================================

QV_View_KeyboardBase::QV_View_KeyboardBase(QV_ViewMan* viewMan, const QV_Rect& rect, const char* typeName)
    : QV_ViewControl(viewMan, rect), keyMeter(60.0f), velMeter(64.0f), internalKey(0.0f),
      internalVel(0.0f), keyPressed{}, keyCount(61), whiteWidth(0.0f), blackWidth(0.0f), octaveWidth(0.0f),
      blackHeight(0.0f), keyLeft{}
{
    // Each control gets a name made of its type and instance number, which also titles its edit
    // menu.
    char keyboardName[k_guiNameSize];
    QV_STD::Snprintf(keyboardName, sizeof(keyboardName), "%s %d", typeName, instanceNumber);
    setName(keyboardName);
    // Registers 5 ports, 3 colours and 16 graphic slots from the tables above.
    initControl(0, 5, k_keyboardPorts, 0, nullptr, 3, k_keyboardColours, 16, k_keyboardGraphics, true);
}

// A pitch class is a note modulo 12, with C as 0.
bool QV_View_KeyboardBase::isBlackKey(int32_t pitchClass)
{
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

// Returns the last white key at or below the pitch class, so a black key maps to the white key on
// its left: F sharp (6) gives 3, the index of F.
int32_t QV_View_KeyboardBase::whiteIndexOf(int32_t pitchClass)
{
    int32_t index = 0;
    for (int32_t k = 0; k < 7; ++k)
        if (k_whiteClasses[k] <= pitchClass) index = k;
    return index;
}

// Out-of-range indices are clamped, so a click in the far right of an octave still lands on B
// rather than reading past the table.
int32_t QV_View_KeyboardBase::pitchClassOfWhite(int32_t whiteIndex)
{
    return k_whiteClasses[std::clamp(whiteIndex, 0, 6)];
}

// Each port hands out the same buffer, the internal key.
void* QV_View_KeyboardBase::getPortData(int32_t) { return &internalKey; }

// The note the key meter currently points at, used to mark or light that key.
int32_t QV_View_KeyboardBase::meterNote() const { return clampNote(std::trunc(static_cast<double>(keyMeter))); }

void QV_View_KeyboardBase::setParameterValue(int32_t port, const void* value)
{
    switch (port) {
    case k_portKeyMeter: keyMeter = readFloat(value); break;
    case k_portVelMeter: velMeter = readFloat(value); break;
    case k_portInternalKey: internalKey = readFloat(value); break;
    case k_portInternalVel: internalVel = readFloat(value); break;
    case k_portKeyPressed: {
        // A block smaller than one bit per note is not a held-key block:
        // reading 16 bytes from it would run past its end.
        const params_Info* info = ports[k_portKeyPressed].parameter;
        // A null block, or a block the port does not declare as at least k_keyBytes, leaves the
        // held keys unchanged. Comparing against keyPressed skips copying the buffer onto itself.
        if (value && value != keyPressed && info && info->maxValue >= static_cast<float>(k_keyBytes))
            std::memcpy(keyPressed, value, k_keyBytes);
        break;
    }
    default: break;
    }
    QV_ViewControl::setParameterValue(port, value);
}

bool QV_View_KeyboardBase::isNoteHeld(int32_t note) const
{
    if (note < 0 || note > 127) return false;
    // Eight notes share a byte, low bit first: note 60 is bit 4 of byte 7.
    return (keyPressed[note / 8] & (1u << (note % 8))) != 0;
}

void QV_View_KeyboardBase::sendNote(int32_t note, int32_t velocity)
{
    const float n = static_cast<float>(note);
    const float v = static_cast<float>(velocity);
    // The key goes out before the velocity because KeyboardV2 records each incoming velocity
    // against whatever internalKey holds at that moment.
    changeParameterValue(k_portInternalKey, &n);
    changeParameterValue(k_portInternalVel, &v);
}

void QV_View_KeyboardBase::releaseCurrentNote()
{
    // A velocity of 0 sent for the current key is the note-off for it.
    internalVel = 0.0f;
    sendNote(clampNote(std::trunc(static_cast<double>(internalKey))), 0);
}

// Wheel turns do nothing on a keyboard.
void QV_View_KeyboardBase::mouseWheel(int32_t, int32_t) {}

void QV_View_KeyboardBase::timer()
{
    // Hidden keyboards skip polling until they are shown.
    if (!isVisible(false)) return;
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    if (!vi) return;
    bool changed = false;
    // The meters go through setParameterValue, not a plain store, so KeyboardV2 can also update
    // its per-note levels.
    for (int32_t port : {k_portKeyMeter, k_portVelMeter}) {
        const params_Info* info = ports[port].parameter;
        if (!info) continue;
        const void* current = vi->getParameterValue(info->ParamID);
        if (!current) continue;
        const float v = readFloat(current);
        if (v != (port == k_portKeyMeter ? keyMeter : velMeter)) {
            setParameterValue(port, current);
            changed = true;
        }
    }
    const params_Info* block = ports[k_portKeyPressed].parameter;
    // The same size check as in setParameterValue keeps the 16-byte compare and copy inside the
    // parameter's block.
    if (block && block->maxValue >= static_cast<float>(k_keyBytes)) {
        const void* current = vi->getParameterValue(block->ParamID);
        if (current && std::memcmp(current, keyPressed, k_keyBytes) != 0) {
            std::memcpy(keyPressed, current, k_keyBytes);
            changed = true;
        }
    }
    if (changed) invalidate();
}

void QV_View_KeyboardBase::boundsChanged()
{
    QV_ViewControl::boundsChanged();
    // Key positions scale with the bounds, so they are recomputed after every move or resize.
    computeLayout();
}

void QV_View_KeyboardBase::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    // "direction" is read and ignored: keyboards are horizontal.
    QV_ViewControl::setProperty(propertyName, id, valueText);
    // A property such as a black-key position changes keyLeft, so the layout is rebuilt and the
    // control is redrawn.
    computeLayout();
    invalidate();
}

void QV_View_KeyboardBase::setGraphic(QV_Graphic* graphic, int32_t slot)
{
    QV_ViewControl::setGraphic(graphic, slot);
    // KeyboardV2 measures its keys from the images, so a new image can change every key position.
    computeLayout();
}

void QV_View_KeyboardBase::beginEditMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (open) {
        // Only a menu opened here gets the tag and the title item with index 0, which performMenu
        // checks for and ignores.
        vm->beginMenu(this, point, k_contextMenuTag);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    // The base items are added to the open menu without showing it, followed by a separator and
    // the keyboard's own items.
    QV_ViewControl::createMenu(point, false);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    // The "vertical" item is accepted by performMenu without any effect.
    vm->addMenuItem(0, itemCode(k_commandVertical, k_kindOwn), "vertical", nullptr, k_stateChoice, nullptr);
}

// ===========================================================================
// KeyboardV2
// ===========================================================================

const ControlTypeInfo QV_View_KeyboardV2::typeInfo = {
    "KeyboardV2", 720, 108, k_labelBelowCentre, &QV_View_KeyboardV2::create, nullptr, 0};

QV_ViewControl* QV_View_KeyboardV2::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_KeyboardV2(viewMan, bounds);
}

QV_View_KeyboardV2::QV_View_KeyboardV2(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_View_KeyboardBase(viewMan, rect, "KeyboardV2"), controlMode(0), velocityEffectOnAlpha(0.0f), level{},
      imageScale(1.0f), whiteKeyCount(0)
{
    creator = &QV_View_KeyboardV2::create;
    // The black keys start at their default centres until properties move them.
    std::copy(std::begin(k_defaultBlackPosition), std::end(k_defaultBlackPosition), blackPosition);
    computeLayout();
}

const ControlTypeInfo* QV_View_KeyboardV2::getControlTypeInfo() const { return &typeInfo; }

void QV_View_KeyboardV2::computeLayout()
{
    // With both a background and a key_wp image, the size of the keyboard comes from how many
    // white keys fit across the background.
    QV_Graphic* background = graphics ? graphics[k_slotBackground] : nullptr;
    QV_Graphic* topKey = graphics ? graphics[k_slotTopKey] : nullptr;
    if (background && topKey) {
        const float keyWidth = topKey->getWidth();
        const float keyHeight = topKey->getHeight();
        if (!(keyWidth > 0.0f) || !(keyHeight > 0.0f)) {
            // A key image without a size would divide the background by 0.
            QV_STD::debugPrint("%s: key_wp has no size (%f x %f), layout kept", name, static_cast<double>(keyWidth),
                               static_cast<double>(keyHeight));
        } else {
            // Everything is scaled so the key image fills the control's height.
            imageScale = bounds.height / keyHeight;
            whiteKeyCount = static_cast<int32_t>(std::trunc(background->getWidth() / keyWidth));
            if (whiteKeyCount % 7 != 1)
                QV_STD::debugPrint("not good: numberOfWhiteKeysDefinedByBGGraphic %% 12 != 1: %d", whiteKeyCount);
            // Only whole octaves plus one top C are counted: 36 white keys give 36 / 7 = 5
            // octaves, so 5 * 12 + 1 = 61 keys.
            keyCount = whiteKeyCount / 7 * 12 + 1;
            QV_STD::debugPrint("calculated: this is a %d key keyboard", keyCount);
            whiteWidth = keyWidth * imageScale;
            octaveWidth = 7.0f * whiteWidth;
        }
    } else if (whiteWidth <= 0.0f) {
        // Without key images the keys still have places: 61 keys across.
        whiteWidth = bounds.width / 36.0f;
        octaveWidth = 7.0f * whiteWidth;
        blackWidth = octaveWidth * 0.0785714f + 2.0f;
    }
    // The C sharp image, when it has a width, decides the width of every black key.
    if (QV_Graphic* blackKey = graphics ? graphics[k_slotFirstKey + 1] : nullptr)
        if (blackKey->getWidth() > 0.0f) blackWidth = blackKey->getWidth() * imageScale;
    for (int32_t k = 0; k < 7; ++k) keyLeft[k_whiteClasses[k]] = static_cast<float>(k) * whiteWidth;
    // A black position is the key's centre as a fraction of the octave: 0.13 * 140 - 13 / 2 gives
    // 11.7 for C sharp.
    for (int32_t b = 0; b < 5; ++b) keyLeft[k_blackClasses[b]] = blackPosition[b] * octaveWidth - blackWidth / 2.0f;
    // The lower 35% of the height is white keys only; 108 pixels give a black height of 70.
    blackHeight = std::trunc(bounds.height * 0.65f);
}

int32_t QV_View_KeyboardV2::noteAt(const QV_Point& point) const
{
    const float x = point.x - bounds.x;
    const float y = point.y - bounds.y;
    int32_t octave = 0;
    float e = x;
    // Octaves are capped at 20 so a point far to the right cannot push the note computation out of
    // range before clampNote.
    if (octaveWidth > 0.0f && x >= octaveWidth) {
        octave = static_cast<int32_t>(std::min(std::floor(x / octaveWidth), 20.0f));
        e = x - static_cast<float>(octave) * octaveWidth;
    }
    // The last octave holds only the top C, so a point there, or a point below the black keys, is
    // resolved by white index alone.
    const int32_t lastOctave = (keyCount - 1) / 12;
    int32_t pitchClass = 11;
    if ((octave == lastOctave && e < whiteWidth) || y >= blackHeight) {
        const int32_t index = whiteWidth > 0.0f ? static_cast<int32_t>(std::trunc(e / whiteWidth)) : 0;
        pitchClass = pitchClassOfWhite(index);
    } else {
        // Each black key is tested before the white key that follows it, and a white key also has
        // to end before keyLeft of the next key, so a point over a black key never resolves to the
        // white key under it. A point that matches nothing falls through to B (11).
        for (int32_t pc = 0; pc <= 10; ++pc) {
            const float left = keyLeft[pc];
            if (isBlackKey(pc)) {
                if (e >= left && e <= left + blackWidth) {
                    pitchClass = pc;
                    break;
                }
            } else if (e >= left && e <= left + whiteWidth && e < keyLeft[pc + 1]) {
                pitchClass = pc;
                break;
            }
        }
    }
    // The left edge is note 36. For x = 150 near the top, with octaveWidth 140, the octave is 1
    // and e = 10, which lies left of C sharp at 11.7, so the note is C: 4 * 12 + 0 = 48.
    return clampNote((3.0 + octave) * 12.0 + pitchClass);
}

int32_t QV_View_KeyboardV2::velocityAt(const QV_Point& point, int32_t note) const
{
    const float h = isBlackKey(note % 12) ? blackHeight : bounds.height;
    if (!(h > 0.0f)) return 127;
    // Velocity grows toward the bottom of the key: on a white key 108 high, y = 54 gives
    // trunc(63.5) = 63.
    const float v = std::trunc((point.y - bounds.y) * 127.0f / h);
    // The top edge would compute 0, which is a release, not a soft press.
    return static_cast<int32_t>(std::clamp(v, 1.0f, 127.0f));
}

void QV_View_KeyboardV2::setParameterValue(int32_t port, const void* value)
{
    QV_View_KeyboardBase::setParameterValue(port, value);
    // The level array keeps the last velocity per note, scaled to 0..1, which opacityOf uses to
    // fade the key image.
    if (port == k_portVelMeter) level[meterNote()] = velMeter / 127.0f;
    if (port == k_portInternalVel)
        level[clampNote(std::trunc(static_cast<double>(internalKey)))] = internalVel / 127.0f;
}

bool QV_View_KeyboardV2::mouseDown(const QV_Point& point, int32_t)
{
    const int32_t note = noteAt(point);
    int32_t velocity = velocityAt(point, note);
    // Clicking a held note sends it with velocity 0, which releases it; clicking any other note
    // first releases the current one.
    if (isNoteHeld(note))
        velocity = 0;
    else
        releaseCurrentNote();
    sendNote(note, velocity);
    return true;
}

void QV_View_KeyboardV2::mouseDoubleClick(const QV_Point& point, int32_t modifiers) { mouseDown(point, modifiers); }

void QV_View_KeyboardV2::playAt(const QV_Point& point)
{
    // Dragging past the left or right edge keeps the last note instead of clamping to an end key.
    if (point.x < bounds.x || point.x >= bounds.x + bounds.width) return;
    const int32_t note = noteAt(point);
    // Moving within the same key does not restart it, so a drag only sends when it crosses onto
    // another note.
    if (static_cast<float>(note) == internalKey) return;
    releaseCurrentNote();
    sendNote(note, velocityAt(point, note));
}

void QV_View_KeyboardV2::mouseDrag(const QV_Point& point, int32_t) { playAt(point); }

void QV_View_KeyboardV2::mouseUp(const QV_Point& point, int32_t)
{
    // In mode 1 the note ends on release. playAt then does nothing while internalKey still matches
    // the note under the pointer.
    if (controlMode == 1) releaseCurrentNote();
    playAt(point);
}

bool QV_View_KeyboardV2::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    beginEditMenu(point, open);
    vm->addMenuItem(0, itemCode(k_commandNoteOff, k_kindOwn), "NoteOffOnMouseUp", nullptr,
                    controlMode == 1 ? k_stateChecked : k_stateChoice, nullptr);
    // When the menu is not opened here, the items only extend a menu being built elsewhere.
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_KeyboardV2::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 is the title item, so choosing it does nothing.
    if (index == 0 || !item) return true;
    // Only items from this control's own context menu are handled here; all other items go to the
    // base control.
    if ((item->id & 0xffff) == k_kindOwn && menuValue == k_contextMenuTag) {
        const int32_t command = item->id >> 16;
        if (command == k_commandVertical) return true;
        if (command == k_commandNoteOff) {
            // Toggles between 1 and 0; any other stored mode becomes 1.
            controlMode = controlMode == 1 ? 0 : 1;
            QV_STD::debugPrint("controlMode = %d", controlMode);
            return true;
        }
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

// With velocityEffectOnAlpha at 0 every held key is opaque. At 0.5, a note at level 0.25 is drawn
// at 0.5 * 0.25 + 0.5 = 0.625.
float QV_View_KeyboardV2::opacityOf(int32_t note) const
{
    const float a = velocityEffectOnAlpha;
    return a * level[note] + (1.0f - a);
}

void QV_View_KeyboardV2::draw(QV_Context* context)
{
    if (!context || !graphics) return;
    if (QV_Graphic* background = graphics[k_slotBackground])
        background->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    // The top note is drawn separately with the key_wp image, because the background has no octave
    // after it.
    const int32_t topNote = std::min(keyCount + k_lowestNote - 1, 127);
    for (int32_t note = k_lowestNote; note < topNote; ++note) {
        if (!isNoteHeld(note)) continue;
        const int32_t pc = note % 12;
        QV_Graphic* image = graphics[k_slotFirstKey + pc];
        if (!image) continue;
        const float octave = static_cast<float>((note - k_lowestNote) / 12);
        // The width follows the key colour, but the height comes from the key image, so image
        // heights decide how far down each key lights.
        const QV_Rect rect{bounds.x + octave * octaveWidth + keyLeft[pc], bounds.y,
                           isBlackKey(pc) ? blackWidth : whiteWidth, image->getHeight() * imageScale};
        image->drawFrame(context, rect, 1.0f, 0.0f, opacityOf(note), nullptr, nullptr);
    }
    QV_Graphic* topImage = graphics[k_slotTopKey];
    if (topImage && isNoteHeld(topNote)) {
        const float octave = static_cast<float>((topNote - k_lowestNote) / 12);
        const QV_Rect rect{bounds.x + octave * octaveWidth + keyLeft[topNote % 12], bounds.y, whiteWidth,
                           topImage->getHeight() * imageScale};
        topImage->drawFrame(context, rect, 1.0f, 0.0f, opacityOf(topNote), nullptr, nullptr);
    }
}

int32_t QV_View_KeyboardV2::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_ViewControl::getPropertyDescriptors(list);
    // Nothing is added unless all six entries fit, so the returned count stays within the list's
    // capacity.
    if (!list || count + 6 > k_maxPropertyDescriptors) return count;
    for (int32_t b = 0; b < 5; ++b)
        list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, k_blackPositionNames[b], &blackPosition[b], 0, 1,
                                               k_defaultBlackPosition[b], 0.001f);
    list[count++] =
        makePropertyDescriptor(QV_PROPERTY_FLOAT, "velocityEffectOnAlpha", &velocityEffectOnAlpha, 0, 1, 0, 0.01f);
    return count;
}

void QV_View_KeyboardV2::writeSetupText(FILE* file)
{
    if (!file) return;
    QV_ViewControl::writeSetupText(file);
    char line[160];
    for (int32_t b = 0; b < 5; ++b) {
        // Six decimals: the positions have a step of 0.001.
        std::snprintf(line, sizeof line, "\nPROPERTY control='%s' name='%s' id='0' value='%f'", name,
                      k_blackPositionNames[b], static_cast<double>(blackPosition[b]));
        std::fputs(line, file);
    }
    // velocityEffectOnAlpha gets no line of its own here; the base setup text covers the remaining
    // settings.
    QV_STD::Snprintf(line, sizeof line, "\nPROPERTY control='%s' name='controlMode' id='0' value='%d'", name,
                     controlMode);
    std::fputs(line, file);
}

void QV_View_KeyboardV2::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (propertyName && valueText) {
        float f = 0.0f;
        int32_t n = 0;
        for (int32_t b = 0; b < 5; ++b)
            if (std::strcmp(propertyName, k_blackPositionNames[b]) == 0 && std::sscanf(valueText, "%f", &f) == 1)
                blackPosition[b] = f;
        if (std::strcmp(propertyName, "controlMode") == 0 && std::sscanf(valueText, "%d", &n) == 1) controlMode = n;
        if (std::strcmp(propertyName, "velocityEffectOnAlpha") == 0 && std::sscanf(valueText, "%f", &f) == 1)
            velocityEffectOnAlpha = f;
    }
    // The base call rebuilds the layout, so new black positions take effect at once.
    QV_View_KeyboardBase::setProperty(propertyName, id, valueText);
}

// ===========================================================================
// Keyboard (the older form)
// ===========================================================================

const ControlTypeInfo QV_View_Keyboard::typeInfo = {"Keyboard", 720, 108, k_labelBelowCentre, &QV_View_Keyboard::create,
                                                    nullptr,    0};

QV_ViewControl* QV_View_Keyboard::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Keyboard(viewMan, bounds);
}

QV_View_Keyboard::QV_View_Keyboard(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_View_KeyboardBase(viewMan, rect, "Keyboard")
{
    creator = &QV_View_Keyboard::create;
    computeLayout();
}

const ControlTypeInfo* QV_View_Keyboard::getControlTypeInfo() const { return &typeInfo; }

void QV_View_Keyboard::computeLayout()
{
    keyCount = 61;
    // Counts the white keys of 61 keys: 5 full octaves give 35, and the last key, C (60 % 12 = 0),
    // adds whiteIndexOf(0) + 1 = 1, for 36.
    const int32_t whites = keyCount / 12 * 7 + whiteIndexOf((keyCount - 1) % 12) + 1;
    whiteWidth = bounds.width / static_cast<float>(whites);
    octaveWidth = 7.0f * whiteWidth;
    blackWidth = octaveWidth * 0.0785714f + 2.0f;
    for (int32_t k = 0; k < 7; ++k) keyLeft[k_whiteClasses[k]] = static_cast<float>(k) * whiteWidth;
    // Unlike KeyboardV2, these fractions are left edges rather than centres, and they cannot be
    // changed.
    for (int32_t b = 0; b < 5; ++b) keyLeft[k_blackClasses[b]] = k_oldBlackStart[b] * octaveWidth;
    blackHeight = std::trunc(bounds.height * 0.65f);
}

int32_t QV_View_Keyboard::noteAt(const QV_Point& point) const
{
    float x = point.x - bounds.x;
    const float y = point.y - bounds.y;
    int32_t octave = 0;
    // A point exactly on an octave boundary stays in the lower octave: at x = 140 with octaveWidth
    // 140, the octave is 0 and the white index 7 clamps to B.
    if (octaveWidth > 0.0f && x > octaveWidth) {
        octave = static_cast<int32_t>(std::min(std::ceil(x / octaveWidth) - 1.0f, 20.0f));
        x -= static_cast<float>(octave) * octaveWidth;
    }
    int32_t pitchClass = 0;
    // Below the black keys only white keys exist, so the white index decides the note.
    if (y >= blackHeight) {
        pitchClass = pitchClassOfWhite(whiteWidth > 0.0f ? static_cast<int32_t>(std::trunc(x / whiteWidth)) : 0);
    } else {
        // Boundaries from left to right: the starts and ends of the black
        // keys and the edge between E and F.
        const float edges[11] = {keyLeft[1],
                                 keyLeft[1] + blackWidth,
                                 keyLeft[3],
                                 keyLeft[3] + blackWidth,
                                 keyLeft[5],
                                 keyLeft[6],
                                 keyLeft[6] + blackWidth,
                                 keyLeft[8],
                                 keyLeft[8] + blackWidth,
                                 keyLeft[10],
                                 keyLeft[10] + blackWidth};
        // Counts how many boundaries lie left of x. With octaveWidth 140, x = 30 passes C sharp's
        // start (13) and end (26), giving 2, which is D; x = 20 passes only the start and gives C
        // sharp.
        for (float edge : edges)
            if (edge <= x) ++pitchClass;
    }
    return clampNote((3.0 + octave) * 12.0 + pitchClass);
}

int32_t QV_View_Keyboard::velocityAt(const QV_Point& point, int32_t note) const
{
    const float h = isBlackKey(note % 12) ? blackHeight : bounds.height;
    if (!(h > 0.0f)) return 127;
    // The older keyboard is louder toward the top: on a key 108 high, y = 54 gives 128 - 63 = 65,
    // and the bottom edge gives 1.
    const float v = 128.0f - std::trunc((point.y - bounds.y) * 127.0f / h);
    // The top edge would compute 128, past the largest MIDI velocity.
    return static_cast<int32_t>(std::clamp(v, 1.0f, 127.0f));
}

bool QV_View_Keyboard::mouseDown(const QV_Point& point, int32_t)
{
    const int32_t note = noteAt(point);
    // A held note is released directly without touching the current note.
    if (isNoteHeld(note)) {
        sendNote(note, 0);
    } else {
        releaseCurrentNote();
        sendNote(note, velocityAt(point, note));
    }
    return false;
}

void QV_View_Keyboard::mouseDoubleClick(const QV_Point& point, int32_t modifiers) { mouseDown(point, modifiers); }

bool QV_View_Keyboard::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    beginEditMenu(point, open);
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_Keyboard::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (index == 0 || !item) return true;
    if ((item->id & 0xffff) == k_kindOwn && menuValue == k_contextMenuTag && (item->id >> 16) == k_commandVertical)
        return true;
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

void QV_View_Keyboard::draw(QV_Context* context)
{
    if (!context || !graphics || !colours) return;
    // Everything below is clipped to the control's bounds.
    const QV_ClipScope clip(context, bounds);
    if (QV_Graphic* background = graphics[k_slotBackground])
        background->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    // The fill is painted after the background image.
    if (QV_Colour* fill = colours[0]) {
        context->setPaintColour(fill);
        context->fillRect(bounds);
    }
    // The number of white keys is taken from the drawn width rather than from keyCount.
    const int32_t whites = static_cast<int32_t>(std::lround(bounds.width / (whiteWidth > 0.0f ? whiteWidth : 1.0f)));
    const float bottom = bounds.y + bounds.height;
    const int32_t current = meterNote();
    if (QV_Colour* border = colours[1]) {
        context->setPaintColour(border);
        for (int32_t w = 0; w < whites; ++w) {
            const int32_t pc = pitchClassOfWhite(w % 7);
            // Walks the white keys in order: white index w lies in octave w / 7 at pitch class
            // pitchClassOfWhite(w % 7).
            const int32_t note = k_lowestNote + w / 7 * 12 + pc;
            const float x = bounds.x + static_cast<float>(w) * whiteWidth;
            // The black key to its left hides the top of the edge.
            const bool blackBefore = pc != 0 && pc != 5;
            context->drawLine({x, blackBefore ? bounds.y + bounds.height * 0.65f : bounds.y}, {x, bottom}, 1.0f);
            // The bottom edge of the key under the meter is drawn 4 pixels thick as a marker.
            context->drawLine({x, bottom}, {x + whiteWidth, bottom}, note == current ? 4.0f : 1.0f);
        }
        // Black keys are outlined by their left edge and bottom edge, octave by octave, stopping
        // at the first note past the keyboard's range.
        for (int32_t octave = 0; octave * 7 < whites; ++octave) {
            for (int32_t pc : k_blackClasses) {
                const int32_t note = k_lowestNote + octave * 12 + pc;
                if (note >= k_lowestNote + keyCount) break;
                const float x = bounds.x + static_cast<float>(octave) * octaveWidth + keyLeft[pc];
                const float y = bounds.y + blackHeight;
                context->drawLine({x, bounds.y}, {x, y}, 1.0f);
                context->drawLine({x, y}, {x + blackWidth, y}, note == current ? 4.0f : 1.0f);
            }
        }
    }
    // Exactly 61 notes can light up, the last one using the key_wp image.
    for (int32_t note = k_lowestNote; note <= k_lowestNote + 60; ++note) {
        if (!isNoteHeld(note)) continue;
        const int32_t pc = note % 12;
        const float octave = static_cast<float>((note - k_lowestNote) / 12);
        const bool black = isBlackKey(pc);
        const bool top = note == k_lowestNote + 60;
        QV_Graphic* image = graphics[top ? k_slotTopKey : k_slotFirstKey + pc];
        // White keys are placed by white index, and black keys one pixel left of keyLeft.
        const float x = bounds.x + octave * octaveWidth +
                        (black ? keyLeft[pc] - 1.0f : static_cast<float>(whiteIndexOf(pc)) * whiteWidth);
        const QV_Rect rect{x, bounds.y, black ? blackWidth : whiteWidth, black ? blackHeight : bounds.height};
        if (image) {
            image->drawFrame(context, rect, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
        } else if (QV_Colour* value = colours[2]) {
            // Without key art the held key is filled in the value colour.
            context->setPaintColour(value);
            context->fillRect(rect);
        }
    }
    // The value image is drawn last, on top of the keys.
    if (QV_Graphic* overlay = graphics[k_slotValue])
        overlay->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
}
