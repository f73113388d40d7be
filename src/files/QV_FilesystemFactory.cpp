/*
 * Builds the program's root virtual file system from per-product folders that the factory looks
 * up. The root itself serves nothing, hides ".svn" entries, and mounts four real folders, the
 * support folder twice under two names. The preset mount falls back to an empty file system
 * whenever its folder is missing or cannot be prepared, so /patches then lists nothing instead of
 * failing.
 */
#include "files/QV_FilesystemFactory.h"

#include "core/QV_STD.h"
#include "files/QV_SpecialFolders.h"

#include <boost/filesystem.hpp>

QV_FilesystemFactory::~QV_FilesystemFactory() = default;

QV_String QV_FilesystemFactory::getPresetFolder(const QV_String&, const QV_String&)
{
    // The presets belong to the maker, whatever the product.
    QV_Directory folder;
    if (getSpecialFolder(2, 0, folder, QV_String(QV_MAKER_FOLDER), QV_String()) != 0) return QV_String();
    return folder.getPathRef();
}

QV_String QV_FilesystemFactory::getSupportFolder(const QV_String& product)
{
    QV_Directory folder;
    // Unlike the other two look-ups, the result code is ignored here, and the folder's path is
    // returned whatever getSpecialFolder answered.
    getSpecialFolder(8, 0, folder, QV_String(QV_MAKER_FOLDER), product);
    return folder.getPathRef();
}

QV_String QV_FilesystemFactory::getDataFolder(const QV_String& product)
{
    QV_Directory folder;
    if (getSpecialFolder(1, 0, folder, QV_String(QV_MAKER_FOLDER), product) != 0) return QV_String();
    return folder.getPathRef();
}

static QV_FilesystemPtr makePresetFilesystem(const QV_String& presetFolder)
{
    namespace fs = boost::filesystem;
    try {
        const std::string native = QV_FileObject::toNative(presetFolder);
        boost::system::error_code ec;
        // An error code from is_directory counts as a missing folder, just like an empty path.
        if (native.empty() || !fs::is_directory(fs::path(native), ec) || ec) {
            QV_STD::debugPrint("no presets folder: /patches stays empty");
            return QV_FilesystemPtr(new QV_Filesystem);
        }
        QV_FilesystemPtr presets(new QV_PlatformFilesystem(presetFolder));
        const fs::path programs = fs::path(native) / "MIDI Programs";
        // A failure to create the subfolder throws into the handler below, which then gives up the
        // whole preset mount.
        if (!fs::exists(programs)) fs::create_directory(programs);
        return presets;
    } catch (const std::exception& e) {
        QV_STD::debugPrint("presets folder: %s - /patches stays empty", e.what());
        return QV_FilesystemPtr(new QV_Filesystem);
    }
}

QV_FilesystemPtr buildMountedFilesystem(QV_FilesystemFactory& factory, const QV_String& product,
                                        const QV_String& secondName)
{
    QV_FilesystemPtr root(new QV_Filesystem);
    // The root checks this exclusion on the full path before delegating, so it hides ".svn" below
    // every mount too.
    root->addExclusion(&isSvnPath);
    const QV_String support = factory.getSupportFolder(product);
    root->mount("/module-patches", QV_FilesystemPtr(new QV_PlatformFilesystem(support)));
    root->mount("/patches", makePresetFilesystem(factory.getPresetFolder(product, secondName)));
    root->mount("/support", QV_FilesystemPtr(new QV_PlatformFilesystem(support)));
    root->mount("/data", QV_FilesystemPtr(new QV_PlatformFilesystem(factory.getDataFolder(product))));
    return root;
}
