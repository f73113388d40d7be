/*
 * Displays text from one of two sources: a fixed caption, or the value of a text parameter on port
 * 0, kept in a long buffer when the parameter's declared size is above the short limit. Presses go
 * to the parent control, and only when the parent accepts them, so drags and releases follow the
 * same parent. In meta display the label joins the description, usage and author text parameters
 * into the long buffer. Draw measures the wrapped height, and timer then moves the label and its
 * parent toward that height in steps. Menu entries and setup-text properties toggle the flags, and
 * writePropertyLines writes keys that setProperty reads back.
 */
#include "controls/QV_View_Label.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "render/QV_Colour.h"
#include "render/QV_Context.h"
#include "render/QV_Graphic.h"
#include "view/QV_SetupText.h"
#include "view/QV_ViewMan.h"
#include "view/QV_View_Interface.h"

namespace {

// Draw reads these slots by index: colours[0] fills the background, colours[1] is the text colour,
// and graphics[0] is drawn as a frame behind the text.
const char k_labelColourNames[2][32] = {"LabelBackground", "Text"};
const char k_labelGraphicNames[1][32] = {"LabelBackground"};
constexpr int32_t k_textKinds[] = {k_complexText};
// Port 0 accepts only complex text parameters.
const QV_PortDefinition k_labelPorts[1] = {{0, "Text", 1, k_textKinds}};

constexpr int32_t k_ownMenu = 0x7FFFFFFF;
constexpr int32_t k_kindOwn = 5;
constexpr int32_t k_stateChoice = 0x20000;
constexpr int32_t k_stateChecked = 0x60000;
// Growth of a meta-text label per timer tick.
constexpr float k_growthPerTick = 16.0f;

// Packs the argument into the upper 16 bits and the kind into the lower 16, which performMenu
// splits again with id >> 16 and id & 0xffff; itemCode(3, 5) gives 0x30005.
int32_t itemCode(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

// Copies at most `limit` bytes of a text that may lack its terminator, and
// terminates the copy.
void copyBounded(char* out, size_t outSize, const char* in, size_t limit)
{
    // A zero-sized buffer cannot even hold a terminator, so nothing is written.
    if (!out || outSize == 0) return;
    // strnlen stops at a zero byte or at the smaller of limit and outSize - 1, so an unterminated
    // source is never read past either bound; with limit 10 and outSize 5, at most 4 bytes are
    // copied.
    size_t n = in ? strnlen(in, limit < outSize - 1 ? limit : outSize - 1) : 0;
    if (n) std::memcpy(out, in, n);
    out[n] = 0;
}

// The value of a text parameter, copied (at most limit characters) and
// unescaped; a parameter that is missing or holds no text reads as empty.
void readMetaPart(QV_View_Interface* vi, params_Info* parameter, char* out, size_t outSize, size_t limit)
{
    out[0] = 0;
    // Only complex text parameters carry a character block; for any other type, out stays empty.
    if (!vi || !parameter || parameter->type != k_complexText) return;
    const char* value = static_cast<const char*>(vi->getParameterValue(parameter->ParamID));
    if (!value) return;
    // maxValue is the block size in bytes, and a size that is not positive copies nothing, so a
    // value stored without a terminator is never read past its block.
    const size_t bytes = parameter->maxValue > 0 ? static_cast<size_t>(parameter->maxValue) : 0;
    copyBounded(out, outSize, value, bytes < limit ? bytes : limit);
    QV_STD::unescapeString(out);
}

// Appends "\n" and the part (none before the first part); empty parts and
// their separators are left out.
void appendPart(char* out, size_t outSize, const char* part)
{
    // Empty parts return before any separator is added, so missing parts leave no blank lines.
    if (!part[0]) return;
    // The newline goes in only when an earlier part was written and room for it remains.
    size_t used = strnlen(out, outSize);
    if (used && used + 1 < outSize) out[used++] = '\n';
    // The part gets the space that is left, minus one byte for the terminator, so a long part is
    // cut short instead of overflowing.
    if (used < outSize) copyBounded(out + used, outSize - used, part, outSize - used - 1);
}

} // namespace

const ControlTypeInfo QV_View_Label::typeInfo = {"Label", 64, 12, 0, &QV_View_Label::create, nullptr, 0};

QV_ViewControl* QV_View_Label::create(QV_ViewMan* viewMan, const QV_Rect& bounds)
{
    return new QV_View_Label(viewMan, bounds);
}

QV_View_Label::QV_View_Label(QV_ViewMan* viewMan, const QV_Rect& rect)
    : QV_FontControl(viewMan, rect), text{}, longText(nullptr), longCapacity(0), capacity(0), parentLabel(false),
      textLocked(false), parentTookPress(false), metaDisplay(0), hasShadow(0), clickThrough(0), fitTextToRect(0),
      wantedHeight(0.0f)
{
    // Name and caption both start as "Label N" from the instance number.
    char labelName[k_guiNameSize];
    QV_STD::Snprintf(labelName, sizeof(labelName), "Label %d", instanceNumber);
    setName(labelName);
    setText(labelName);
    creator = &QV_View_Label::create;
    // The fallbacks below fill only the colour and graphic slots that are still null after
    // initControl.
    initControl(0, 1, k_labelPorts, 0, nullptr, 2, k_labelColourNames, 1, k_labelGraphicNames, false);
    if (viewMan) {
        if (!colours[1]) colours[1] = viewMan->findColour("black");
        if (!graphics[0]) graphics[0] = viewMan->findGraphic("defaultLabelBackground");
    }
}

QV_View_Label::~QV_View_Label()
{
    // The long buffer belongs to the label and is allocated with new[] in ensureLongBuffer.
    delete[] longText;
    longText = nullptr;
}

const ControlTypeInfo* QV_View_Label::getControlTypeInfo() const { return &typeInfo; }

void QV_View_Label::setText(const char* newText)
{
    copyBounded(text, sizeof text, newText, k_maxTextLength);
    invalidate();
}

const char* QV_View_Label::getText() const { return text; }

void QV_View_Label::ensureLongBuffer(int32_t size)
{
    // An existing buffer that is large enough is reused. Growing discards the old content and
    // leaves a zero-filled buffer, so callers must refill it.
    if (size <= longCapacity && longText) return;
    delete[] longText;
    longText = new char[static_cast<size_t>(size)]();
    longCapacity = size;
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

void QV_View_Label::connectParameterPort(int32_t port, params_Info* parameter)
{
    if (port == 0 && parameter && parameter->type == k_complexText) {
        // For text parameters, maxValue is the size in bytes. A non-finite, non-positive or huge
        // size gives capacity 0, which counts as short.
        const float size = parameter->maxValue;
        const int32_t old = capacity;
        capacity = std::isfinite(size) && size > 0.0f && size < 1e8f ? static_cast<int32_t>(size) : 0;
        // The buffer grows only when the new capacity is above both the short limit and the old
        // capacity, with one extra byte for the terminator; a later, smaller capacity keeps the
        // bigger buffer.
        if (capacity > k_shortCapacity && capacity > old) ensureLongBuffer(capacity + 1);
    }
    QV_FontControl::connectParameterPort(port, parameter);
}

void QV_View_Label::setParameterValue(int32_t port, const void* value)
{
    QV_FontControl::setParameterValue(port, value);
    if (port != 0 || !value) return;
    const char* source = static_cast<const char*>(value);
    // A value that points into the label's own buffer is already shown, and copying it onto itself
    // would overlap.
    if (source == text || source == longText) return;
    if (capacity <= k_shortCapacity) {
        // The block holds capacity bytes, with or without a terminator.
        copyBounded(text, sizeof text, source, static_cast<size_t>(capacity > 0 ? capacity : 0));
    } else {
        // Makes sure the long buffer exists with room for capacity plus a terminator, even if
        // connectParameterPort did not grow it.
        ensureLongBuffer(capacity + 1);
        copyBounded(longText, static_cast<size_t>(longCapacity), source, static_cast<size_t>(capacity));
    }
    invalidate();
}

void QV_View_Label::receiveMessage(QV_Object* sender, int32_t message, int32_t value, void* data)
{
    // In edit mode the closed input edited the caption, so a redraw is enough. Otherwise the
    // edited buffer is sent to the parameter, using the long buffer when capacity uses it.
    if (message == k_msgTextInputClosed) {
        if (isInEditMode()) {
            invalidate();
        } else if (ports[0].parameter) {
            changeParameterValue(0, capacity > k_shortCapacity && longText ? longText : text);
        }
        return;
    }
    // Rebuilds the meta text so it shows the values of the loaded preset.
    if (message == k_msgPresetLoaded && metaDisplay) updateMetaText();
    QV_FontControl::receiveMessage(sender, message, value, data);
}

void QV_View_Label::updateMetaText()
{
    // Meta text always uses the long buffer, cleared first so appendPart starts from an empty
    // string.
    ensureLongBuffer(k_metaTextSize);
    std::memset(longText, 0, static_cast<size_t>(longCapacity));
    QV_ViewMan* vm = getViewManager();
    QV_View_Interface* vi = vm ? vm->getEditorInterface() : nullptr;
    // The author parameter is found by name; description and usage are taken from the next two
    // parameter IDs.
    params_Info* author = vi ? vi->findParameter("PCore", "MetaA") : nullptr;
    // The description and the usage follow the author in the table.
    params_Info* description = author && vi ? vi->getParameterInfo(author->ParamID + 1, false) : nullptr;
    // Usage is read only when a description was found.
    params_Info* usage = description && vi ? vi->getParameterInfo(author->ParamID + 2, false) : nullptr;
    char authorText[128];
    char descriptionText[512];
    char usageText[512];
    // Each limit is one less than its buffer, so the terminator always fits.
    readMetaPart(vi, author, authorText, sizeof authorText, 127);
    readMetaPart(vi, description, descriptionText, sizeof descriptionText, 511);
    readMetaPart(vi, usage, usageText, sizeof usageText, 511);
    const size_t size = static_cast<size_t>(longCapacity);
    // Shown in this order, one per line: description, then usage, then author, with empty ones
    // left out.
    appendPart(longText, size, descriptionText);
    appendPart(longText, size, usageText);
    appendPart(longText, size, authorText);
    // When all three parts are empty, a fixed placeholder is shown instead of a blank label.
    if (!longText[0]) QV_STD::copyText(longText, size, "- no information available -");
    invalidate();
}

// ---------------------------------------------------------------------------
// Mouse and keys
// ---------------------------------------------------------------------------

bool QV_View_Label::mouseDown(const QV_Point& point, int32_t modifiers)
{
    QV_ViewControl* owner = getParentControl();
    // The result is kept so that drag and release go to the parent only when it took this press.
    parentTookPress = owner && owner->mouseDown(point, modifiers);
    return parentTookPress;
}

void QV_View_Label::mouseDrag(const QV_Point& point, int32_t modifiers)
{
    if (QV_ViewControl* owner = parentTookPress ? getParentControl() : nullptr) owner->mouseDrag(point, modifiers);
}

void QV_View_Label::mouseUp(const QV_Point& point, int32_t modifiers)
{
    if (QV_ViewControl* owner = parentTookPress ? getParentControl() : nullptr) owner->mouseUp(point, modifiers);
    // Cleared after every press, so the next press is decided anew.
    parentTookPress = false;
}

void QV_View_Label::mouseDoubleClick(const QV_Point& /*point*/, int32_t /*modifiers*/)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return;
    // In edit mode a double click edits the caption. In use it edits the parameter value, with the
    // long buffer and full capacity when capacity is above the short limit. Without a parameter, a
    // double click outside edit mode does nothing.
    if (isInEditMode()) {
        vm->startTextInput(this, k_shortCapacity, text, nullptr, false);
    } else if (ports[0].parameter) {
        if (capacity > k_shortCapacity && longText)
            vm->startTextInput(this, capacity, longText, nullptr, true);
        else
            vm->startTextInput(this, k_shortCapacity, text, nullptr, false);
    }
}

bool QV_View_Label::handleKeyDown(int32_t keyCode, int32_t modifiers)
{
    // '+' and '-' change the font size only in edit mode; every other key goes to the base class.
    if (!isInEditMode()) return QV_FontControl::handleKeyDown(keyCode, modifiers);
    if (keyCode == '+') {
        setFontSize(FontSize + 1.0f);
    } else if (keyCode == '-') {
        // '-' stops at font size 3.
        if (FontSize > 3.0f) setFontSize(FontSize - 1.0f);
    } else {
        return QV_FontControl::handleKeyDown(keyCode, modifiers);
    }
    invalidate();
    return true;
}

QV_ViewControl* QV_View_Label::getControlInPoint(const QV_Point& point, bool relative, QV_ViewControl* best)
{
    if (!clickThrough || isInEditMode()) return QV_FontControl::getControlInPoint(point, relative, best);
    // Hidden from this walk only: later siblings and what lies below answer.
    const int32_t kept = controlFlags;
    controlFlags |= k_ctrlHiddenFromHits;
    QV_ViewControl* found = QV_FontControl::getControlInPoint(point, relative, best);
    // Restores only the hidden bit to its earlier state, so a label that was already hidden stays
    // hidden.
    controlFlags = (controlFlags & ~k_ctrlHiddenFromHits) | (kept & k_ctrlHiddenFromHits);
    return found;
}

// ---------------------------------------------------------------------------
// Timer
// ---------------------------------------------------------------------------

void QV_View_Label::timer()
{
    if (!metaDisplay) return;
    // d is the gap between the current height and the wrapped height that draw measured.
    float d = wantedHeight - bounds.height;
    if (d == 0.0f) {
        setTimerActive(false);
        return;
    }
    // Each tick moves at most 16: a gap of 40 goes 16, 16, then 8, and the timer stops after that
    // last step.
    const bool lastStep = std::fabs(d) <= k_growthPerTick;
    if (d > k_growthPerTick) d = k_growthPerTick;
    if (d < -k_growthPerTick) d = -k_growthPerTick;
    QV_ViewControl* owner = getParentControl();
    // The parent is invalidated before and after the change, so both its old and its new area are
    // redrawn.
    if (owner) owner->invalidate();
    bounds.height += d;
    // The parent's height changes by the same amount, so it grows and shrinks with the label.
    if (owner) owner->bounds.height += d;
    if (owner) owner->invalidate();
    invalidate();
    if (lastStep) setTimerActive(false);
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

bool QV_View_Label::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        // A new menu begins only when open is set; otherwise the entries are added to a menu the
        // caller already began. Base-class entries come before the label's own.
        vm->beginMenu(this, point, k_ownMenu);
        vm->addMenuItem(0, 0, name, nullptr, 0, nullptr);
    }
    QV_FontControl::createMenu(point, false);
    // Each entry shows a checked or an unchecked state according to its flag.
    auto state = [](bool on) { return on ? k_stateChecked : k_stateChoice; };
    // This entry shows and toggles parentTookPress, the state that records whether the parent took
    // the current press.
    vm->addMenuItem(0, itemCode(1, k_kindOwn), "parentClickThrough", nullptr, state(parentTookPress), nullptr);
    vm->addMenuItem(0, itemCode(2, k_kindOwn), "metaDisplay", nullptr, state(metaDisplay != 0), nullptr);
    vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr);
    vm->addMenuItem(0, itemCode(3, k_kindOwn), "align left", nullptr, state(FontAlignment == 0), nullptr);
    vm->addMenuItem(0, itemCode(4, k_kindOwn), "align center", nullptr, state(FontAlignment == 1), nullptr);
    vm->addMenuItem(0, itemCode(5, k_kindOwn), "align right", nullptr, state(FontAlignment == 2), nullptr);
    vm->addMenuItem(0, itemCode(6, k_kindOwn), "hasShadow", nullptr, state(hasShadow != 0), nullptr);
    // When the entries were added to another menu, the caller shows that menu.
    if (!open) return true;
    return vm->showPopupMenu();
}

bool QV_View_Label::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    // Index 0 is the title line with the name, and choosing it does nothing.
    if (index == 0 || !item) return true;
    // Only entries built with k_kindOwn in the label's own menu are handled here; all others go to
    // the base class.
    if (menuValue == k_ownMenu && (item->id & 0xffff) == k_kindOwn) {
        const int32_t argument = item->id >> 16;
        if (argument == 1) parentTookPress = !parentTookPress;
        if (argument == 2) metaDisplay = metaDisplay ? 0 : 1;
        if (argument == 6) hasShadow = hasShadow ? 0 : 1;
        // Arguments 3 to 5 set alignment 0 to 2, the same values the check states compare with.
        if (argument >= 3 && argument <= 5) setFontAlignment(argument - 3);
        invalidate();
        return true;
    }
    return QV_FontControl::performMenu(position, menuValue, index, item);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void QV_View_Label::fitBoundText(QV_Context* context, char* out) const
{
    // A caption without a parameter is returned whole; only parameter text is shortened to fit.
    copyBounded(out, k_textSize, text, k_textSize - 1);
    if (!ports[0].parameter || !context) return;
    // The text must fit in 90% of the width, in scaled units: width 100 at scale 2 allows 180.
    const float limit = 0.9f * bounds.width * context->getScale();
    size_t length = std::strlen(out);
    if (context->getTextWidth(out) <= limit) return;
    // The dots replace the last three characters, then characters before
    // them go until the text fits; a text of three characters or less
    // becomes dots of its own length.
    if (length <= 3) {
        for (size_t i = 0; i < length; ++i) out[i] = '.';
        return;
    }
    std::memcpy(out + length - 3, "...", 4);
    // Each pass moves "..." and its terminator one place left, dropping the character before the
    // dots: "abcdefgh" becomes "abcde...", then "abcd...", and so on down to "..." alone.
    while (length > 3 && context->getTextWidth(out) > limit) {
        std::memmove(out + length - 4, out + length - 3, 4);
        --length;
    }
}

void QV_View_Label::draw(QV_Context* context)
{
    if (!context) return;
    if (font) context->setFont(font);
    context->setFontSize(FontSize);
    // Paint order is the background graphic, then the fill colour over it, then the text.
    if (graphics[0]) graphics[0]->drawFrame(context, bounds, 1.0f, 0.0f, 1.0f, nullptr, nullptr);
    if (colours[0]) {
        context->setPaintColour(colours[0]);
        context->fillRect(bounds);
    }
    // Without a text colour, a fixed packed colour is used.
    if (colours[1])
        context->setPaintColour(colours[1]);
    else
        context->setColourPacked(0x000000ffu);
    // Line height is 1.5 times the font size, truncated, so size 11 gives 16.
    const float lineHeight = std::trunc(FontSize * 1.5f);
    context->pushClip();
    // The clip reaches half a height below the bounds, so wrapped text can run below the label.
    context->clipTo({bounds.x, bounds.y, bounds.width, bounds.height * 1.5f});
    if (capacity <= k_shortCapacity || !longText) {
        char shown[k_textSize];
        fitBoundText(context, shown);
        if (fitTextToRect) {
            // drawTextWrapped returns the height it used; adding 10 gives wantedHeight, which
            // timer follows only in meta display.
            wantedHeight = context->drawTextWrapped(shown, bounds, FontAlignment, lineHeight) + 10.0f;
        } else if (shown[0]) {
            const QV_Rect moved{bounds.x, bounds.y + FontVOffset, bounds.width, bounds.height};
            context->drawText(shown, moved, FontAlignment, FontVAlignment);
        }
    } else {
        wantedHeight = context->drawTextWrapped(longText, bounds, FontAlignment, lineHeight) + 10.0f;
        // The timer starts only in meta display and only when the measured height differs; timer
        // stops it once the height is reached.
        if (wantedHeight != bounds.height && metaDisplay) setTimerActive(true);
    }
    context->popClip();
}

// ---------------------------------------------------------------------------
// Clone and setup text
// ---------------------------------------------------------------------------

QV_ViewControl* QV_View_Label::clone(bool withSiblings, QV_ViewControl* newParent, float dx, float dy)
{
    // The caption is copied here. parentLabel is kept only when the copy gets a parent.
    QV_ViewControl* copy = QV_FontControl::clone(withSiblings, newParent, dx, dy);
    if (auto* label = dynamic_cast<QV_View_Label*>(copy)) {
        label->setText(text);
        label->parentLabel = parentLabel && newParent != nullptr;
    }
    return copy;
}

int32_t QV_View_Label::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_FontControl::getPropertyDescriptors(list);
    // clickThrough is added only when a list is given and it has room for one more entry.
    if (!list || count + 1 > k_maxPropertyDescriptors) return count;
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLAG, "clickThrough", &clickThrough, 0, 1, 0, 1);
    return count;
}

void QV_View_Label::writePropertyLines(FILE* file)
{
    if (!file) return;
    QV_FontControl::writePropertyLines(file);
    char line[k_textSize + 96];
    // The caption line is written only when no parameter is connected; a connected label takes its
    // text from the parameter.
    if (!ports[0].parameter) {
        // A caption the line format cannot carry is logged by the check and
        // written as it is: the name and the rest of the control still load.
        checkSetupValue("label text", text);
        QV_STD::Snprintf(line, sizeof(line), "\nPROPERTY control='%s' name='labeltext' id='0' value='%s'", name, text);
        std::fputs(line, file);
    }
    const struct
    {
        const char* key;
        bool on;
    } flags[] = {{"parentLabel", parentLabel},
                 {"metaDisplay", metaDisplay != 0},
                 {"hasShadow", hasShadow != 0},
                 {"clickThrough", clickThrough != 0},
                 {"fitTextToRect", fitTextToRect != 0}};
    // Only flags that are on are written, so a setup without the line leaves the flag off, as set
    // in the constructor.
    for (const auto& flag : flags) {
        if (!flag.on) continue;
        QV_STD::Snprintf(line, sizeof(line), "\nPROPERTY control='%s' name='%s' id='0' value='yes'", name, flag.key);
        std::fputs(line, file);
    }
}

void QV_View_Label::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (!propertyName) return;
    const char* v = valueText ? valueText : "";
    // Any value other than exactly "yes" turns the flag off.
    const bool yes = std::strcmp(v, "yes") == 0;
    // A locked label keeps the text it was given and ignores the stored caption.
    if (std::strcmp(propertyName, "labeltext") == 0) {
        // setText keeps the text within its buffer, however long the line.
        if (!textLocked) setText(v);
    } else if (std::strcmp(propertyName, "parentLabel") == 0) {
        parentLabel = yes;
    } else if (std::strcmp(propertyName, "metaDisplay") == 0) {
        metaDisplay = yes ? 1 : 0;
        // Turning meta display on fills the long buffer at once, without waiting for a preset to
        // load.
        if (yes) updateMetaText();
    } else if (std::strcmp(propertyName, "hasShadow") == 0) {
        hasShadow = yes ? 1 : 0;
    } else if (std::strcmp(propertyName, "fitTextToRect") == 0) {
        fitTextToRect = yes ? 1 : 0;
    } else if (std::strcmp(propertyName, "labelTextAlignment") == 0) {
        int32_t n = 0;
        // A value is applied only when it parses; otherwise the setting stays as it was.
        if (std::sscanf(v, "%d", &n) == 1) setFontAlignment(n);
    } else if (std::strcmp(propertyName, "labelTextVAlignment") == 0) {
        int32_t n = 0;
        if (std::sscanf(v, "%d", &n) == 1) FontVAlignment = n;
    } else if (std::strcmp(propertyName, "displayTextSize") == 0) {
        float f = 0.0f;
        if (std::sscanf(v, "%f", &f) == 1) setFontSize(f);
    } else if (std::strcmp(propertyName, "displayTextVOffset") == 0) {
        float f = 0.0f;
        if (std::sscanf(v, "%f", &f) == 1) FontVOffset = f;
    } else if (std::strcmp(propertyName, "clickThrough") == 0 && yes) {
        // The label's own line says "yes"; the descriptor's line "YES".
        clickThrough = 1;
    } else {
        QV_FontControl::setProperty(propertyName, id, valueText);
    }
}
