// The view manager's defaults: its built-in named colours, then the
// process-wide control types and value formatters (through the registry).
#include "render/QV_Colour.h"
#include "view/QV_ViewMan.h"

namespace {

struct BuiltInColour
{
    const char* name;
    uint32_t rgba;
};

// Listed and immutable: a saved setup never contains them.
const BuiltInColour k_markedColours[] = {
    {"black", 0x000000ff},       {"white", 0xffffffff},       {"grey", 0x7f7f7fff},      {"red", 0xff0000ff},
    {"green", 0x00ff00ff},       {"blue", 0x0000ffff},        {"yellow", 0xffff00ff},    {"orange", 0xff8800ff},
    {"trans white", 0xffffff80}, {"trans black", 0x00000080}, {"trans red", 0xff000080}, {"trans green", 0x00ff0080},
    {"trans blue", 0x0000ff80},  {"trans grey", 0x7f7f7f80},  {"invisible", 0x00000000}, {"grey20", 0x202020ff},
    {"grey40", 0x404040ff},      {"grey60", 0x606060ff},      {"greyA0", 0xa0a0a0ff},    {"greyC0", 0xc0c0c0ff},
};

// Written with a saved setup like the skin's own colours.
const BuiltInColour k_plainColours[] = {
    {"WireC1", 0xff8800ff},   {"WireC2", 0x8080ffff}, {"WireC3", 0xff0000ff},
    {"WireC4", 0xffff00ff},   {"WireC5", 0x60ff60ff}, {"WireC6", 0xafafafff},
    {"CC unset", 0x00ff003f}, {"CC set", 0x00ff005f}, {"CC select", 0x00ff00ff},
};

} // namespace

void QV_ViewMan::registerDefaults()
{
    for (const BuiltInColour& colour : k_markedColours) addColour(new QV_Colour(this, colour.name, colour.rgba));
    if (coloursHead) coloursHead->setEditorFlags(true, true, true);
    for (const BuiltInColour& colour : k_plainColours) addColour(new QV_Colour(this, colour.name, colour.rgba));
    if (registrar) registrar->registerDefaultTypes();
}
