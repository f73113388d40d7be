/*
 * Implements the path form. Raw text is normalised on construction, and every component-wise
 * operation (parent, filename, subPath, prefix test, makeRelative) walks the text through
 * QV_PathIterator, which yields a root "\\" for a rooted path and then each run of non-separator
 * characters. c_str converts into an 8-bit buffer that the path owns and replaces on every call.
 */
#include "core/QV_Path.h"

#include <cstdlib>
#include <utility>

namespace {

inline bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

} // namespace

QV_Path::QV_Path() : QV_String(), ansiCache(nullptr) {}

QV_Path::QV_Path(const char* ansi) : QV_String(ansi), ansiCache(nullptr) { normalise(); }

QV_Path::QV_Path(const char16_t* wide) : QV_String(wide), ansiCache(nullptr) { normalise(); }

QV_Path::QV_Path(const QV_String& other) : QV_String(other), ansiCache(nullptr) {}

// The 8-bit buffer belongs to one object, so a copy starts without one; sharing it would let both
// destructors free it.
QV_Path::QV_Path(const QV_Path& other) : QV_String(other), ansiCache(nullptr) {}

QV_Path::QV_Path(QV_Path&& other) noexcept : QV_String(std::move(other)), ansiCache(nullptr) {}

QV_Path& QV_Path::operator=(const QV_Path& other)
{
    assign(other);
    return *this;
}

QV_Path& QV_Path::operator=(QV_Path&& other) noexcept
{
    // ansiCache is left as it was; it is freed at the next c_str or at destruction.
    QV_String::operator=(std::move(other));
    return *this;
}

QV_Path::~QV_Path()
{
    std::free(ansiCache);
    ansiCache = nullptr;
}

// Separators are not collapsed here: "a\\\\b" keeps both, and the iterator skips the empty run
// between them.
void QV_Path::normalise()
{
    if (!text) return;
    int32_t len = 0;
    for (; text[len]; ++len)
        if (text[len] == u'/') text[len] = u'\\';
    while (len > 1 && text[len - 1] == u'\\') text[--len] = 0;
}

void QV_Path::assign(const QV_Path& other) { QV_String::assign(other); }

void QV_Path::appendComponent(const QV_String& component)
{
    const int32_t len = length();
    const int32_t componentLength = component.length();
    // A separator is added only when neither side brings one and both are non-empty: "a"+"b" gives
    // "a\\b", "\\"+"b" gives "\\b", ""+"b" gives "b".
    if (len > 0 && !isSeparator(text[len - 1]) && componentLength > 0 && !isSeparator(component.getWideString()[0])) {
        if (!appendChar(u'\\')) return;
    }
    append(component);
}

QV_Path QV_Path::join(const QV_String& component) const
{
    QV_Path result(*this);
    result.appendComponent(component);
    return result;
}

bool QV_Path::equals(const QV_Path& other) const { return QV_String::equals(other); }

const char* QV_Path::c_str(char separator) const
{
    std::free(ansiCache);
    ansiCache = nullptr;
    const size_t len = static_cast<size_t>(length());
    // First pass with a null target only measures; the buffer gets one more byte for the
    // terminator.
    const size_t needed = QV_Utf8::toAnsi(text, len, nullptr, 0);
    ansiCache = static_cast<char*>(std::malloc(needed + 1));
    // On allocation failure the returned text is a literal, not the cache.
    if (!ansiCache) return "";
    QV_Utf8::toAnsi(text, len, ansiCache, needed + 1);
    if (separator != '\\')
        for (char* p = ansiCache; *p; ++p)
            if (*p == '\\' || *p == '/') *p = separator;
    return ansiCache;
}

QV_Path QV_Path::extension() const
{
    QV_Path result;
    const int32_t dot = findLast(u'.');
    if (dot >= 0) result.appendWideString(text + dot + 1);
    return result;
}

// For "\\a\\b" the components are "\\", "a", "b", so this keeps two and gives "\\a"; a
// one-component path gives an empty one.
QV_Path QV_Path::parentPath() const { return subPath(0, componentCount() - 1); }

QV_Path QV_Path::filename() const
{
    QV_Path last;
    for (QV_PathIterator it = begin(), e = end(); it != e; ++it) last.assign(*it);
    return last;
}

int32_t QV_Path::componentCount() const
{
    int32_t n = 0;
    for (QV_PathIterator it = begin(), e = end(); it != e; ++it) ++n;
    return n;
}

QV_Path QV_Path::subPath(int32_t first, int32_t count) const
{
    QV_Path result;
    int32_t index = 0;
    for (QV_PathIterator it = begin(), e = end(); it != e && index < first + count; ++it, ++index)
        if (index >= first) result.appendComponent(*it);
    return result;
}

bool QV_Path::hasPrefix(const QV_Path& other) const
{
    // An empty prefix matches any path.
    if (other.length() == 0 || equals(other)) return true;
    // Only rooted paths have proper prefixes; each step drops one component,
    // so the walk ends at the root.
    if (length() > 1 && isSeparator(text[0])) return parentPath().hasPrefix(other);
    return false;
}

QV_Path QV_Path::makeRelative(const QV_Path& base, const QV_Path& path)
{
    // The first components are skipped by count, not compared: base "\\x\\y" has three, so path
    // "\\x\\y\\z\\w" gives "z\\w".
    const int32_t skip = base.componentCount();
    QV_Path result;
    int32_t index = 0;
    for (QV_PathIterator it = path.begin(), e = path.end(); it != e; ++it, ++index)
        if (index >= skip) result.appendComponent(*it);
    return result;
}

QV_PathIterator QV_Path::begin() const { return QV_PathIterator(*this); }

// len + 1 is the position increment leaves once the components are used up, so a finished walk
// compares equal to this.
QV_PathIterator QV_Path::end() const { return QV_PathIterator(*this, length() + 1); }

// ---------------------------------------------------------------------------
QV_PathIterator::QV_PathIterator(const QV_Path& walked) : position(0), current(), path(&walked)
{
    const char16_t* t = walked.getWideString();
    const int32_t len = walked.length();
    // All leading separators are consumed here so that the next increment starts on the first
    // name; an empty path goes through increment and lands straight on len + 1.
    if (len > 0 && isSeparator(t[0])) {
        current = QV_Path(QV_String(u"\\"));
        while (position < len && isSeparator(t[position])) ++position;
    } else {
        increment();
    }
}

QV_PathIterator::QV_PathIterator(const QV_Path& walked, int32_t pos) : position(pos), current(), path(&walked) {}

void QV_PathIterator::increment()
{
    const char16_t* t = path->getWideString();
    const int32_t len = path->length();
    while (position < len && isSeparator(t[position])) ++position;
    if (position < len) {
        int32_t stop = position;
        while (stop < len && !isSeparator(t[stop])) ++stop;
        QV_Path component;
        component.appendWide(t + position, stop - position);
        current = std::move(component);
        position = stop;
    } else {
        // Distinct from len, which is where the last component leaves the position, so the last
        // component is still reached before the walk equals end().
        position = len + 1;
    }
}
