#pragma once

#include "framework/OrvikGlobal.h"

#include <QString>

// Path and file-name operations on strings, and the string operations that sit beside them.
// The first argument is the string operated on; none changes it.
namespace RBPath {

struct Range {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const Range &) const = default;
};

enum class ItemKind { File, Folder };

// Outcome of creating or moving an item under a free name.
struct FreePathResult {
    QString path;         // the path created or moved to; empty on failure
    int errorCode = 0;    // errno of the failure
    QString errorString;  // its text
    explicit operator bool() const { return !path.isEmpty(); }
};

// The path itself when nothing is there, else the first of "base-2.ext", "base-3.ext", ...
// ("base-2" without an extension) at which nothing is. A symbolic link counts as taken even
// when it dangles. This only looks: to take the name, use createAtFirstFreePath.
ORVIK_EXPORT QString uniquePathForFolder(const QString &path);

// The file name part of uniquePathForFolder for the name inside the folder.
ORVIK_EXPORT QString uniqueFilenameForFolder(const QString &name, const QString &folder);

// Creates an empty file (mode 0644 before the umask) or a folder at the first free path of the
// same sequence. Taken names, symbolic links included, are skipped at creation time, so two
// callers never get the same path and nothing is written through a link.
ORVIK_EXPORT FreePathResult createAtFirstFreePath(const QString &path, ItemKind kind);

// Renames the source to the first free path of the sequence for the destination, never
// replacing what is there. Fails with EXDEV across file systems.
ORVIK_EXPORT FreePathResult moveToFirstFreePath(const QString &source, const QString &destinationPath);

// ":", "/" and "\" become spaces, a leading "." gets a space before it, line feeds go.
ORVIK_EXPORT QString safeFilename(const QString &name);

// The path without its last component; the separator before it stays.
ORVIK_EXPORT QString folderPath(const QString &path);

// -1, 0 or 1; runs of decimal digits compare as numbers, other characters by UTF-16 value.
ORVIK_EXPORT int compareNumerically(const QString &a, const QString &b);

// -1, 0 or 1; names beginning with "." sort after the others, the rest compare literally.
ORVIK_EXPORT int comparForFontFamilyName(const QString &a, const QString &b);

ORVIK_EXPORT Range fullRange(const QString &s);

// The index counted from the start for an index counted from the end (0 is the last character),
// in unsigned 32-bit arithmetic.
ORVIK_EXPORT quint32 reverseLocation(const QString &s, quint32 index);

// Without leading spaces and object replacement characters (U+FFFC) and without trailing spaces.
ORVIK_EXPORT QString omitSpacesAtBothEnds(const QString &s);

// Without leading and trailing spaces, commas and line feeds.
ORVIK_EXPORT QString omitSpacesReturnsAndCommaAtBothEnds(const QString &s);

} // namespace RBPath
