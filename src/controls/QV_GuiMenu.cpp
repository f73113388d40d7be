/*
 * Builds and answers the appearance entries of a context menu: skins, GUI size rows, text
 * antialiasing and gamma. Each item's code packs an argument into the high 16 bits and a kind into
 * the low 16 bits. perform receives the two halves back and acts on the view manager, reporting
 * scale and skin choices to an optional ParameterSink. The size rows come from two parallel tables
 * of 14 scales and names.
 */
#include "controls/QV_GuiMenu.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/QV_STD.h"
#include "module/params_Info.h"
#include "view/QV_ViewControl.h"
#include "view/QV_ViewMan.h"

namespace QV_GuiMenu {

namespace {

// Row i of this table pairs with row i of k_scaleNames; both tables are sized by k_numScales.
const float k_scales[k_numScales] = {0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f,
                                     1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2.0f};
const char k_scaleNames[k_numScales][8] = {"70%",  "80%",  "90%",  "100%", "110%", "120%", "130%",
                                           "140%", "150%", "160%", "170%", "180%", "190%", "200%"};
// A row's index is the gamma value itself: getGraphicsGamma is compared with it, and perform
// passes the argument to setGraphicsGamma.
const char k_gammaNames[5][16] = {"brighter", "bright", "neutral", "dark", "darker"};
const char k_antialiasingSection[] = "AllViews";
const char k_antialiasingName[] = "Text Antialiasing";

// For example, code(3, k_kindScale) is (3 << 16) | 5, or 0x30005.
int32_t code(int32_t argument, int32_t kind) { return (argument << 16) | kind; }

void separator(QV_ViewMan* vm) { vm->addMenuItem(0, 0, "-", nullptr, k_menuSeparator, nullptr); }

bool antialiasingOn(QV_ViewMan* vm)
{
    // A missing preference counts as "YES", and any text other than exactly "YES" counts as off.
    const char* now = vm->getPreferenceOrDefault(k_antialiasingSection, k_antialiasingName, "YES");
    return now && std::strcmp(now, "YES") == 0;
}

} // namespace

// A row outside 0..13 gives the neutral 1.0 and an empty name instead of reading past the tables.
float scaleOfRow(int32_t row) { return row >= 0 && row < k_numScales ? k_scales[row] : 1.0f; }

const char* nameOfRow(int32_t row) { return row >= 0 && row < k_numScales ? k_scaleNames[row] : ""; }

int32_t addSkinItems(QV_ViewMan* vm, int32_t minimumSkins, bool offerMakeDefault)
{
    if (!vm) return 0;
    // The skin count is found by probing indices until getSkin returns null.
    int32_t count = 0;
    while (vm->getSkin(count)) ++count;
    // Below the minimum, no items are added and 0 is returned, so the caller can leave out the
    // skin section.
    if (count == 0 || count < minimumSkins) return 0;
    for (int32_t i = 0; i < count; ++i) {
        QV_SkinRecord* skin = vm->getSkin(i);
        // A skin item's argument is its index, and perform passes that index back to getSkin and
        // selectSkin.
        vm->addMenuItem(0, code(i, k_kindSkin), skin->name, nullptr, vm->isCurrentSkin(skin) ? k_menuChecked : 0,
                        nullptr);
    }
    if (offerMakeDefault) {
        separator(vm);
        vm->addMenuItem(0, code(k_makeDefaultSkin, k_kindSkin), "make default", nullptr, 0, nullptr);
    }
    separator(vm);
    return count;
}

void addScaleItems(QV_ViewMan* vm)
{
    if (!vm) return;
    // The menu keeps pointers to its texts until it has run.
    static char texts[k_numScales][128];
    QV_ViewControl* root = vm->getRootPane();
    const float w = root ? root->bounds.width : 0.0f;
    const float h = root ? root->bounds.height : 0.0f;
    const float scale = vm->getGuiScale();
    for (int32_t i = 0; i < k_numScales; ++i) {
        // For a 690 x 464 root pane, row 4 (140%) gives 966 x 649, because 649.6 is truncated.
        std::snprintf(texts[i], sizeof texts[i], "%s - %d x %d", k_scaleNames[i], static_cast<int32_t>(k_scales[i] * w),
                      static_cast<int32_t>(k_scales[i] * h));
        // The tolerance absorbs float rounding between the stored scale and the table entry.
        const bool current = std::fabs(scale - k_scales[i]) < 0.001f;
        // Arguments run from 1 to 14; perform subtracts 1 to get back the row.
        vm->addMenuItem(0, code(i + 1, k_kindScale), texts[i], nullptr, current ? k_menuChecked : 0, nullptr);
    }
}

void addAppearanceItems(QV_ViewMan* vm)
{
    if (!vm) return;
    separator(vm);
    vm->addMenuItem(0, k_kindTextAntialiasing, k_antialiasingName, nullptr, antialiasingOn(vm) ? k_menuChecked : 0,
                    nullptr);
    const int32_t sub = vm->addSubMenu(0, "Gamma", nullptr);
    const int32_t gamma = vm->getGraphicsGamma();
    for (int32_t i = 0; i < 5; ++i)
        vm->addMenuItem(sub, code(i, k_kindGamma), k_gammaNames[i], nullptr, gamma == i ? k_menuChecked : 0, nullptr);
}

std::vector<char> textBlock(const params_Info* parameter, const char* text)
{
    // A missing parameter, a size below 1, or a size of 1e9 or more gives a 1-byte block, which
    // holds only the text's terminating zero.
    const float size = parameter ? parameter->maxValue : 0.0f;
    // At least room for the end of the text.
    std::vector<char> block(size >= 1.0f && size < 1e9f ? static_cast<size_t>(size) : 1, 0);
    // For a maxValue of 64, the block is 64 zero bytes, and the text is cut so its end fits inside
    // them.
    QV_STD::copyText(block.data(), block.size(), text ? text : "");
    return block;
}

Result perform(QV_ViewMan* vm, int32_t kind, int32_t argument, ParameterSink* sink)
{
    if (!vm) return Result::notMine;
    switch (kind) {
    case k_kindScale:
        // Scale arguments outside 1..14 are refused before the sink or the view manager is
        // touched.
        if (argument < 1 || argument > k_numScales) return Result::refused;
        // The sink gets the row's step before the scale changes; row 3 (100%) reports -4.
        if (sink) sink->setScaleStep(static_cast<float>(scaleStepOfRow(argument - 1)));
        vm->setGuiScale(k_scales[argument - 1]);
        return Result::done;
    case k_kindSkin:
        if (argument == k_makeDefaultSkin) {
            vm->makeDefaultTheme();
        } else if (QV_SkinRecord* skin = vm->getSkin(argument)) {
            vm->selectSkin(argument);
            if (sink) sink->setSkinName(skin->name);
        }
        return Result::done;
    case k_kindTextAntialiasing:
        // The preference flips between "YES" and "NO" from its current reading, and then every
        // view is redrawn so text picks up the change.
        vm->setPreferenceQuietly(k_antialiasingSection, k_antialiasingName, antialiasingOn(vm) ? "NO" : "YES", 0, 1,
                                 true);
        vm->redrawAll();
        return Result::done;
    case k_kindGamma: vm->setGraphicsGamma(argument); return Result::done;
    default: return Result::notMine;
    }
}

} // namespace QV_GuiMenu
