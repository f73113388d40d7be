// The editors library: the larger views (curve editors, browsers, the
// MIDI-learn overlay, the skin editor's inspector views) above the controls.
#pragma once

#include "view/QV_View_ControlsRegistrar.h"

// Registers every control type, in the default table's order: the controls
// library's own classes, this library's classes in their rows, placeholders
// for the rest; and the default formatters.
void QV_registerAllControlTypes(QV_View_ControlsRegistrar* registrar);

// Makes QV_ViewMan::registerDefaults register every control type. Whoever
// creates an editor (the plug-in wrappers, the editor tests' fixture, the
// snapshot tool, the benchmarks) calls it once before the first view manager
// starts.
void QV_installAllControlTypes();
