// The base of every control that shows text: a font of the editor's font
// list, a size, horizontal and vertical alignment and a vertical offset, all
// editable properties of the setup text, and the "Font" and "Font Size"
// submenus of the control's context menu.
//
// The font list is the one of the editor's font folder, shared with the other
// font controls of editors using that folder (QV_FontList); a control without
// a font draws with the window context's default font.
#pragma once

#include <cstdint>

#include "view/QV_ViewControl.h"

class QV_Font;
struct QV_FontList;

class QV_FontControl : public QV_ViewControl
{
public:
    // Alignments and sizes come from the "Font" preferences (created with
    // their defaults 1, 1, 9 and -2 when missing).
    QV_FontControl(QV_ViewMan* viewMan, const QV_Rect& bounds);
    ~QV_FontControl() override;

    // A font or size chosen from the control's own menu (menu value
    // 0x7fffffff); anything else goes to the base.
    bool performMenu(const QV_Point& position, int32_t menuValue, int32_t index, QV_MenuItem* item) override;
    // The base entries, then "Font" (one checkable entry per font of the
    // list) and "Font Size" (6px to 72px).
    bool createMenu(const QV_Point& point, bool open) override;
    void copyPropertiesTo(QV_ViewControl* copy) override;
    // The "font" line before the base's lines.
    void writePropertyLines(FILE* file) override;
    // "font" picks a font of the list by name (null: the first font).
    void setProperty(const char* propertyName, int32_t id, const char* valueText) override;
    // FontSize, FontVOffset, FontAlignment, FontVAlignment after the base's.
    int32_t getPropertyDescriptors(QV_PropertyDescriptor* list) override;

    virtual void setFont(QV_Font* newFont);
    virtual void setFontSize(float size);
    virtual void setFontAlignment(int32_t alignment);

    QV_Font* getFont() const { return font; }
    QV_FontList* getFontList() const { return fontList; }
    // The first font of the list, null when the list is empty.
    QV_Font* getFirstFont() const;

    // Item ids of the menu entries.
    static constexpr int32_t k_menuFont = 19;
    static constexpr int32_t k_menuFontSize = 0x10013;
    static constexpr int32_t k_numMenuSizes = 15;
    // The sizes of the "Font Size" menu and their texts.
    static const float k_menuSizes[k_numMenuSizes];
    static const char* const k_menuSizeNames[k_numMenuSizes];

    QV_Font* font; // not owned
    int32_t FontAlignment;
    int32_t FontVAlignment;
    float FontSize;
    float FontVOffset;

private:
    QV_FontList* fontList; // one user of it per control
};
