/*
 * Keeps up to 16 named graphic factories in a file-scope table. Registering a name already present
 * swaps its factory in place; a new name is appended. Lookup scans the same table in order and
 * calls the matching factory with the view manager and kind. Nothing here locks the table.
 */
#include "view/QV_GraphicTypes.h"

#include <cstring>

#include "core/QV_STD.h"

namespace {

struct GraphicType
{
    char name[32];
    QV_GraphicFactory factory;
};

constexpr int32_t k_maxGraphicTypes = 16;
GraphicType g_graphicTypes[k_maxGraphicTypes];
int32_t g_numGraphicTypes = 0;

} // namespace

bool QV_registerGraphicType(const char* typeName, QV_GraphicFactory factory)
{
    // A name must fit the 32-byte slot with its terminator, so 31 characters is the longest
    // accepted.
    if (!typeName || !typeName[0] || !factory || std::strlen(typeName) >= sizeof(GraphicType::name)) return false;
    for (int32_t i = 0; i < g_numGraphicTypes; ++i)
        if (std::strcmp(g_graphicTypes[i].name, typeName) == 0) {
            g_graphicTypes[i].factory = factory;
            return true;
        }
    // A full table refuses only new names: names already present were replaced in the loop above.
    if (g_numGraphicTypes >= k_maxGraphicTypes) return false;
    GraphicType& entry = g_graphicTypes[g_numGraphicTypes++];
    QV_STD::copyText(entry.name, sizeof(entry.name), typeName);
    entry.factory = factory;
    return true;
}

QV_Graphic* QV_makeRegisteredGraphic(const char* typeName, QV_ViewMan* viewMan, int32_t kind)
{
    if (!typeName) return nullptr;
    for (int32_t i = 0; i < g_numGraphicTypes; ++i)
        if (std::strcmp(g_graphicTypes[i].name, typeName) == 0) return g_graphicTypes[i].factory(viewMan, kind);
    return nullptr;
}
