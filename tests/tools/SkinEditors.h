// Shared by the tests that open the built-in skins as a host does: the
// snapshot options of an edition at GUI scale 1.0, and a control found by
// name below the root pane.
#pragma once

#include "Snapshot.h"
#include "view/QV_AGG_ViewMan.h"

inline SnapshotOptions skinOptionsFor(const char* code, float scale = 1.0f)
{
    SnapshotOptions options;
    options.edition = code;
    options.scale = scale;
    options.skinFolder = QV_SKINS_DIR;
    return options;
}

template <typename T>
T* findInSkin(QV_AGG_ViewMan* vm, const char* name)
{
    QV_ViewControl* root = vm ? vm->getRootPane() : nullptr;
    return root ? dynamic_cast<T*>(root->findByName(name)) : nullptr;
}
