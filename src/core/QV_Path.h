// A QV_String kept in path form: every separator is '\\' and there is no
// trailing separator (a lone "\\" keeps its one). Paths turn into native '/'
// paths only at the call into the operating system, through c_str('/').
#pragma once

#include "core/QV_String.h"

class QV_PathIterator;

class QV_Path : public QV_String
{
public:
    QV_Path();
    QV_Path(const char* ansi);
    QV_Path(const char16_t* wide);
    // Copies a text that is already in path form; no normalisation.
    explicit QV_Path(const QV_String& other);
    QV_Path(const QV_Path& other);
    QV_Path(QV_Path&& other) noexcept;
    QV_Path& operator=(const QV_Path& other);
    QV_Path& operator=(QV_Path&& other) noexcept;
    ~QV_Path() override;

    void normalise();
    void assign(const QV_Path& other);
    void appendComponent(const QV_String& component);
    QV_Path join(const QV_String& component) const;
    bool equals(const QV_Path& other) const;

    // 8-bit copy of the path, refreshed on every call and valid until the
    // next call or the path's destruction. A separator other than '\\'
    // replaces every '/' and '\\' of the copy.
    const char* c_str(char separator = '\\') const;

    QV_Path extension() const;
    QV_Path parentPath() const;
    QV_Path filename() const;
    int32_t componentCount() const;
    QV_Path subPath(int32_t first, int32_t count) const;
    bool hasPrefix(const QV_Path& other) const;
    static QV_Path makeRelative(const QV_Path& base, const QV_Path& path);

    QV_PathIterator begin() const;
    QV_PathIterator end() const;

private:
    mutable char* ansiCache;
};

// Walks the components of a path: a leading root "\\" when the path starts
// with a separator, then the texts between separators.
class QV_PathIterator
{
public:
    explicit QV_PathIterator(const QV_Path& path); // at the first component
    QV_PathIterator(const QV_Path& path, int32_t position);

    void increment();
    QV_PathIterator& operator++()
    {
        increment();
        return *this;
    }
    const QV_Path& operator*() const { return current; }
    const QV_Path* operator->() const { return &current; }
    bool operator==(const QV_PathIterator& other) const { return path == other.path && position == other.position; }
    bool operator!=(const QV_PathIterator& other) const { return !(*this == other); }

    int32_t position;
    QV_Path current;
    const QV_Path* path;
};
