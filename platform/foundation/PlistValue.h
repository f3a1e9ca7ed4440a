#pragma once

// Property lists (XML and binary) as QVariant trees.
//
// Value mapping, both ways:
//   dict    <-> QVariantMap (keys are strings)
//   array   <-> QVariantList (QStringList accepted on write)
//   string  <-> QString
//   integer <-> qint64 (also accepted on write: int, uint, qlonglong, qulonglong up to 2^63-1;
//               an unsigned value above 2^63-1 in a file reads as its 64-bit two's complement)
//   real    <-> double (float accepted on write)
//   boolean <-> bool
//   data    <-> QByteArray
//   date    <-> QDateTime (UTC)
//   uid     <-> platform::PlistUid (keyed archives; values below 2^32; in XML a dict whose only
//               key is "CF$UID" with an integer)
// Anything else is refused on write, as are strings holding U+0000 and dates outside the years
// 0 to 9999. The XML form keeps dates to the whole second.

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform {

struct PlistUid {
    quint64 value = 0;
    bool operator==(const PlistUid &o) const { return value == o.value; }
};

enum class PlistFormat { Xml, Binary };

struct PlistLimits {
    qsizetype maxBytes = 64 * 1024 * 1024;   // input size
    int maxDepth = 256;                      // nesting of arrays and dicts (at most 2048)
    qsizetype maxObjects = 4 * 1024 * 1024;  // values in the whole tree, a shared one per use;
                                             // string and data bytes are bounded by maxBytes too
};

// Reads an XML or binary property list (detected from the bytes). Returns nothing and sets
// *error (domain CocoaErrorDomain, code PropertyListReadCorruptError) when the bytes are not a
// property list or exceed the limits. A dict key given twice keeps its last value.
std::optional<QVariant> readPlist(const QByteArray &bytes, Error *error = nullptr,
                                  PlistFormat *formatOut = nullptr, const PlistLimits &limits = {});

// Reads a property-list file. Only a regular file (or a link to one) is read, and never one
// larger than limits.maxBytes; anything else is refused without blocking (see ReadFile.h).
std::optional<QVariant> readPlistFile(const QString &path, Error *error = nullptr,
                                      const PlistLimits &limits = {});

// Serialises a QVariant tree. Returns nothing (and sets *error, code
// PropertyListWriteInvalidError) when the tree holds a value of an unsupported type or nests
// deeper than the default limit.
std::optional<QByteArray> writePlist(const QVariant &value, PlistFormat format, Error *error = nullptr);

// Writes atomically (temporary file, fsync, rename).
bool writePlistFile(const QString &path, const QVariant &value, PlistFormat format, Error *error = nullptr);

} // namespace platform

Q_DECLARE_METATYPE(platform::PlistUid)
