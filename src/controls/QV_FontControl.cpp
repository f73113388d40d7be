/*
 * Gives a text control its font, size, alignments and vertical offset. Alignments and sizes start
 * from the "Font" preferences, and the font list comes from the editor's font folder. The control
 * holds the font list from construction until its destructor. The context menu appends "Font" and
 * "Font Size" submenus to the base entries, and performMenu applies the chosen entry. The same
 * fields are copied to another font control, written and read as the "font" setup property, and
 * offered as four property descriptors.
 */
#include "controls/QV_FontControl.h"

#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "core/QV_String.h"
#include "render/QV_Font.h"
#include "render/QV_PropertyDescriptor.h"
#include "view/QV_ViewMan.h"

namespace {

// Menu value that createMenu passes to beginMenu when it opens the menu itself; performMenu
// handles only items carrying it.
constexpr int32_t k_ownMenu = 0x7FFFFFFF;
// Item state for an unticked font or size entry; the next constant is the ticked state of the
// current one.
constexpr int32_t k_menuCheckable = 0x220000;
constexpr int32_t k_menuCheckableChecked = 0x260000;
// Passed as the last argument of every preference read in the constructor.
constexpr int32_t k_preferenceKindGui = 1;

} // namespace

// Each size item's target points at its entry here, and performMenu reads the size back through
// that pointer, so this table must outlive the menu.
const float QV_FontControl::k_menuSizes[k_numMenuSizes] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 22, 28, 36, 48, 72};
const char* const QV_FontControl::k_menuSizeNames[k_numMenuSizes] = {
    "6px", "7px", "8px", "9px", "10px", "11px", "12px", "13px", "14px", "18px", "22px", "28px", "36px", "48px", "72px"};

QV_FontControl::QV_FontControl(QV_ViewMan* owner, const QV_Rect& bounds)
    : QV_ViewControl(owner, bounds), font(nullptr), FontAlignment(1), FontVAlignment(1), FontSize(9.0f),
      FontVOffset(-2.0f), fontList(nullptr)
{
    // Without a view manager the initializer defaults stay: alignments 1, size 9 and offset -2.
    QV_ViewMan* vm = getViewManager();
    if (vm) {
        FontAlignment = vm->getIntPreference("Font", "FontAlignment", 0, 1, k_preferenceKindGui);
        FontVAlignment = vm->getIntPreference("Font", "FontVAlignment", 0, 1, k_preferenceKindGui);
        FontSize = vm->getFloatPreference("Font", "FontSize", 0, 9.0f, k_preferenceKindGui);
        FontVOffset = vm->getFloatPreference("Font", "FontVOffset", 0, -2.0f, k_preferenceKindGui);
    }
    // With no view manager or no fonts folder, the list is acquired for an empty folder name.
    const char* folder = vm ? vm->getFolder(k_pathFonts) : nullptr;
    fontList = acquireFontList(QV_String(folder ? folder : ""));
}

QV_FontControl::~QV_FontControl()
{
    // The font belongs to the list, so only the list is released.
    font = nullptr;
    releaseFontList(fontList);
    fontList = nullptr;
}

QV_Font* QV_FontControl::getFirstFont() const { return fontList ? fontList->head : nullptr; }

void QV_FontControl::setFont(QV_Font* newFont) { font = newFont; }

void QV_FontControl::setFontSize(float size) { FontSize = size; }

void QV_FontControl::setFontAlignment(int32_t alignment) { FontAlignment = alignment; }

bool QV_FontControl::createMenu(const QV_Point& point, bool open)
{
    QV_ViewMan* vm = getViewManager();
    if (!vm) return false;
    if (open) {
        // The title item has id 0, and performMenu answers index 0 with true before looking at the
        // item.
        vm->beginMenu(this, point, k_ownMenu);
        vm->addMenuItem(0, 0, getName(), nullptr, 0, nullptr);
    }
    // Passing false lets the base add its entries into the menu opened here without opening a menu
    // of its own.
    QV_ViewControl::createMenu(point, false);

    const int32_t fonts = vm->addSubMenu(0, "Font", nullptr);
    // Walks the list's siblings from the first font; each item carries its font as target so
    // performMenu can select it directly.
    for (QV_Tree* node = getFirstFont(); node; node = node->nextSibling) {
        auto* entry = static_cast<QV_Font*>(node);
        QV_STD::debugPrint("inserting %s", entry->getName());
        vm->addMenuItem(fonts, k_menuFont, entry->getName(), nullptr,
                        entry == font ? k_menuCheckableChecked : k_menuCheckable, entry);
    }
    const int32_t sizes = vm->addSubMenu(0, "Font Size", nullptr);
    // The tick uses exact float equality, so a size set through the property, such as 9.5, ticks
    // no entry.
    for (int32_t i = 0; i < k_numMenuSizes; ++i)
        vm->addMenuItem(sizes, k_menuFontSize, k_menuSizeNames[i], nullptr,
                        k_menuSizes[i] == FontSize ? k_menuCheckableChecked : k_menuCheckable,
                        const_cast<float*>(&k_menuSizes[i]));
    if (open) return vm->showPopupMenu();
    return true;
}

bool QV_FontControl::performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item)
{
    if (index == 0) return true;
    // Both item ids share the low 16 bits 19 (0x10013 & 0xffff is 0x13), so this test accepts both
    // font and size entries.
    if (menuValue == k_ownMenu && item && (item->id & 0xffff) == k_menuFont) {
        // The high half tells them apart: 0x10013 >> 16 is 1 for a size entry, and 19 >> 16 is 0
        // for a font entry.
        if ((item->id >> 16) == 1) {
            const float* size = static_cast<const float*>(item->target);
            if (size) {
                setFontSize(*size);
                QV_STD::debugPrint("oi, %s FontSize %f - %f", getName(), FontSize, *size);
            }
            invalidate();
            // A size choice also passes the item on to the base; a font choice ends here.
            return QV_ViewControl::performMenu(position, menuValue, index, item);
        }
        setFont(static_cast<QV_Font*>(item->target));
        invalidate();
        return true;
    }
    return QV_ViewControl::performMenu(position, menuValue, index, item);
}

void QV_FontControl::copyPropertiesTo(QV_ViewControl* copy)
{
    // A target that is not a font control receives nothing; the font list is not shared, because
    // each control keeps its own user of it.
    auto* target = dynamic_cast<QV_FontControl*>(copy);
    if (!target) return;
    target->FontAlignment = FontAlignment;
    target->FontVAlignment = FontVAlignment;
    target->FontSize = FontSize;
    target->FontVOffset = FontVOffset;
    target->setFont(font);
}

void QV_FontControl::writePropertyLines(FILE* file)
{
    // Without a font no line is written, so reading the setup back leaves whatever font the
    // reading control already has.
    if (file && font) {
        char line[128];
        QV_STD::Sprintf(line, "\nPROPERTY control='%s' name='font' id='0' value='%s'", getName(), font->getName());
        std::fputs(line, file);
    }
    QV_ViewControl::writePropertyLines(file);
}

void QV_FontControl::setProperty(const char* propertyName, int32_t id, const char* valueText)
{
    if (propertyName && std::strcmp(propertyName, "font") == 0) {
        QV_Font* first = getFirstFont();
        QV_Font* chosen = first;
        // With no value text the first font is used; a name not found in the list gives null, and
        // the control then draws with the context's default font.
        if (valueText && first) chosen = dynamic_cast<QV_Font*>(first->findByName(valueText));
        setFont(chosen);
        if (!font) QV_STD::debugPrint("%s - Font unavailable: %s", getName(), valueText ? valueText : "(null)");
    }
    // The base still sees every property, "font" included.
    QV_ViewControl::setProperty(propertyName, id, valueText);
}

int32_t QV_FontControl::getPropertyDescriptors(QV_PropertyDescriptor* list)
{
    int32_t count = QV_ViewControl::getPropertyDescriptors(list);
    // The four descriptors are added together or not at all; if fewer than four slots remain, only
    // the base's count is returned.
    if (!list || count + 4 > k_maxPropertyDescriptors) return count;
    // Each descriptor points at the field itself, so an edit writes the member directly; the third
    // number in each matches the constructor's default (9, -2, 1, 1).
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "FontSize", &FontSize, 7, 100, 9, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_FLOAT, "FontVOffset", &FontVOffset, -20, 20, -2, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_INT, "FontAlignment", &FontAlignment, 0, 2, 1, 1);
    list[count++] = makePropertyDescriptor(QV_PROPERTY_INT, "FontVAlignment", &FontVAlignment, 0, 2, 1, 1);
    return count;
}
