/*
 * Keeps a path in the framework's form together with a type and two lazily filled probe results,
 * and splits the path into parent and name at its '\\' separators. The path constructor and
 * setPath keep a folder's path ending in '\\', which the parent and name look-ups rely on. The
 * operating system is reached only through nativePath().
 */
#include "files/QV_FileObject.h"

#include "platform/os/QV_OsFiles.h"

QV_FileObject::QV_FileObject(const QV_String& p, int32_t t)
    : path(p.isValid() ? p : QV_String()), type(t), state(0), modificationDate(0)
{
    if (type == kTypeDirectory) {
        const int32_t len = path.length();
        if (len == 0 || *path.at(len - 1) != u'\\') path.appendChar(u'\\');
    }
}

QV_FileObject::QV_FileObject(int32_t t) : path(), type(t), state(0), modificationDate(0) {}

QV_FileObject::~QV_FileObject() = default;

const char* QV_FileObject::getTypeName() { return getType() == kTypeDirectory ? "Directory" : "File"; }

int32_t QV_FileObject::getType()
{
    // Probes only while the type is unknown. A probe that answers kTypeUnknown leaves it so, and
    // the next call probes again.
    if (type == kTypeUnknown) type = QV_OsFiles::probeType(nativePath());
    return type;
}

void QV_FileObject::getPath(QV_String& target) const { target.assign(path); }

void QV_FileObject::setPath(const QV_String& newPath)
{
    path.assign(newPath.isValid() ? newPath : QV_String());
    // Another file: what was probed for the old path no longer holds.
    state = 0;
    modificationDate = 0;
    if (type == kTypeDirectory) {
        const int32_t len = path.length();
        if (len == 0 || *path.at(len - 1) != u'\\') path.appendChar(u'\\');
    }
}

// Position of the last '\\' before the last character, -1 when none.
static int32_t parentSeparator(const QV_String& p)
{
    if (!p.isValid() || p.length() < 2) return -1;
    // Searching before the last character skips a folder's own trailing '\\'. For "a\b\" it finds
    // index 1, so the parent is "a\" and getName gives "b".
    return p.findLastBefore(u'\\', p.length() - 2);
}

QV_FileErr QV_FileObject::getParentPath(QV_String& target) const { return getParentOf(*this, target); }

QV_FileErr QV_FileObject::getParentOf(const QV_FileObject& other, QV_String& target) const
{
    const int32_t sep = parentSeparator(other.path);
    if (sep >= 0) {
        QV_String parent;
        parent.appendSubstring(other.path, 0, sep + 1);
        target.assign(parent);
    }
    return 0;
}

void QV_FileObject::getName(QV_String& target) const
{
    const int32_t sep = parentSeparator(path);
    int32_t len = path.isValid() ? path.length() : 0;
    if (len > 0 && *path.at(len - 1) == u'\\') --len;
    QV_String name;
    if (len > sep + 1) name.appendSubstring(path, sep + 1, len - sep - 1);
    target.assign(name);
}

QV_FileErr QV_FileObject::remove()
{
    const std::string native = nativePath();
    return getType() == kTypeDirectory ? QV_OsFiles::removeDirectory(native) : QV_OsFiles::removeFile(native);
}

std::string QV_FileObject::toNative(const QV_String& frameworkPath)
{
    if (!frameworkPath.isValid()) return std::string();
    const char16_t* wide = frameworkPath.getWideString();
    const size_t units = QV_Utf8::wideLength(wide);
    // Two passes: the first call, with no buffer, only measures; the second fills a buffer one
    // char longer for the terminator, which the resize then drops.
    const size_t needed = QV_Utf8::toAnsi(wide, units, nullptr, 0);
    std::string out(needed + 1, '\0');
    QV_Utf8::toAnsi(wide, units, out.data(), out.size());
    out.resize(needed);
    return QV_OsFiles::toNative(out);
}

QV_String QV_FileObject::fromNative(const std::string& nativePath)
{
    return QV_String(QV_OsFiles::toFramework(nativePath).c_str());
}
