#pragma once

// Internals of RBPath shared with its tests.

#include "framework/RBPath.h"

#include <QString>

namespace RBPath::detail {

// The move with renameat2 (RENAME_NOREPLACE) tried first or, where a file system lacks it, only
// the fallback; exported so that the tests reach the fallback.
ORVIK_EXPORT FreePathResult moveToFirstFreePath(const QString &source, const QString &destinationPath,
                                                bool canRenameNoReplace);

// Path syntax as the names of the first-free-path sequence use it: a trailing separator does not
// end a component ("/a/b/" ends in "b"), and a leading dot is not an extension dot (".profile"
// has none, "archive.tar.gz" has "gz"). QFileInfo's suffix rules differ, so these are by hand.

// Runs of "/" collapsed to one, trailing "/" removed unless the whole path is "/".
inline QString fixSlashes(const QString &path)
{
    QString result;
    result.reserve(path.size());
    for (QChar c : path) {
        if (c == u'/' && result.endsWith(u'/'))
            continue;
        result.append(c);
    }
    if (result.size() > 1 && result.endsWith(u'/'))
        result.chop(1);
    return result;
}

// Index of the first character of the extension in a path with fixed slashes, or -1.
inline qsizetype startOfPathExtension(const QString &fixed)
{
    const qsizetype componentStart = fixed.lastIndexOf(u'/') + 1;
    const qsizetype dot = fixed.lastIndexOf(u'.');
    if (dot <= componentStart)
        return -1;
    if (fixed.size() - componentStart == 2 && dot == componentStart + 1 && fixed[componentStart] == u'.')
        return -1; // ".."
    return dot + 1;
}

inline QString lastPathComponent(const QString &path)
{
    const QString fixed = fixSlashes(path);
    if (fixed == QLatin1String("/"))
        return fixed;
    return fixed.mid(fixed.lastIndexOf(u'/') + 1);
}

inline QString pathExtension(const QString &path)
{
    const QString fixed = fixSlashes(path);
    const qsizetype start = startOfPathExtension(fixed);
    return start < 0 ? QString() : fixed.mid(start);
}

inline QString stringByDeletingPathExtension(const QString &path)
{
    const QString fixed = fixSlashes(path);
    const qsizetype start = startOfPathExtension(fixed);
    return start < 0 ? fixed : fixed.left(start - 1);
}

inline QString stringByAppendingPathComponent(const QString &path, const QString &component)
{
    if (path.isEmpty())
        return fixSlashes(component);
    if (component.isEmpty())
        return fixSlashes(path);
    return fixSlashes(path + u'/' + component);
}

} // namespace RBPath::detail
