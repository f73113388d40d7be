// Graphic types that layers above the editor framework add to those the
// setup reader makes from GRAPHIC lines (the shapes are built in). A type is
// registered once per process, on the GUI thread.
#pragma once

#include <cstdint>

class QV_Graphic;
class QV_ViewMan;

typedef QV_Graphic* (*QV_GraphicFactory)(QV_ViewMan* viewMan, int32_t kind);

// Registers (or replaces) the factory of a type name; false for an empty name,
// a null factory or a full table.
bool QV_registerGraphicType(const char* typeName, QV_GraphicFactory factory);

// A new graphic of a registered type, or null.
QV_Graphic* QV_makeRegisteredGraphic(const char* typeName, QV_ViewMan* viewMan, int32_t kind);
