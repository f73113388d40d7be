// The three real folders behind the standard mounts, and the standard root.
#pragma once

#include "files/QV_Filesystem.h"

class QV_FilesystemFactory
{
public:
    virtual ~QV_FilesystemFactory();
    // The maker's presets folder (the names do not change it); "" on failure.
    virtual QV_String getPresetFolder(const QV_String& product, const QV_String& secondName);
    // The maker's support folder; the path as far as it was built on failure.
    virtual QV_String getSupportFolder(const QV_String& product);
    // The product's data folder; "" on failure.
    virtual QV_String getDataFolder(const QV_String& product);
};

// The standard root: "/module-patches" and "/support" on the support folder,
// "/patches" on the presets folder (with "MIDI Programs" in it; an empty file
// system when that folder is missing) and "/data" on the data folder; ".svn"
// folders are hidden.
QV_FilesystemPtr buildMountedFilesystem(QV_FilesystemFactory& factory, const QV_String& product,
                                        const QV_String& secondName);
