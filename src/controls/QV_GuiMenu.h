// The editor's appearance menu (skin, GUI size, text antialiasing, gamma),
// shared by the pane's right-click menu and the GUI switch: both list the
// same entries with the same item codes and answer them the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "view/QV_ViewMan_Init.h"

class QV_ViewMan;
class QV_ViewControl;
struct QV_SkinRecord;
struct params_Info;

namespace QV_GuiMenu {

// Item kinds (low 16 bits of an item code).
inline constexpr int32_t k_kindScale = 5;
inline constexpr int32_t k_kindSkin = 23;
inline constexpr int32_t k_kindTextAntialiasing = 30;
inline constexpr int32_t k_kindGamma = 31;
inline constexpr int32_t k_makeDefaultSkin = 999;
inline constexpr int32_t k_numScales = 14;

// The size table: scale and name of each row.
float scaleOfRow(int32_t row);
const char* nameOfRow(int32_t row);
// The "GScale" step of a row: 70% is -3, 200% is 10, and 100% is stored
// as -4 (0 is the step of an instance whose size nobody chose).
inline int32_t scaleStepOfRow(int32_t row) { return QV_ViewMan_scaleStepOfIndex(row); }

// One item per known skin, the current one ticked, when at least
// minimumSkins are known; then, when offered, a separator and "make
// default"; then a separator. Answers the number of skins listed.
int32_t addSkinItems(QV_ViewMan* vm, int32_t minimumSkins, bool offerMakeDefault);
// One item per size row, "140% - 966 x 649" for the root pane's size, the
// row of the editor's scale ticked.
void addScaleItems(QV_ViewMan* vm);
// A separator, "Text Antialiasing" and the "Gamma" submenu.
void addAppearanceItems(QV_ViewMan* vm);

// What a chosen item does to the two plug-in parameters that carry the
// skin and the size; the caller decides how they are written.
class ParameterSink
{
public:
    virtual ~ParameterSink() = default;
    virtual void setScaleStep(float step) = 0;
    virtual void setSkinName(const char* name) = 0;
};

// A text as the whole value block of a text parameter: the host reads the
// parameter's full size, so the text is copied into a zero-filled block of
// that size (cut to leave its end).
std::vector<char> textBlock(const params_Info* parameter, const char* text);

enum class Result { notMine, done, refused };
// Runs an item of tag 0 (kind and argument from its code).
Result perform(QV_ViewMan* vm, int32_t kind, int32_t argument, ParameterSink* sink);

} // namespace QV_GuiMenu
