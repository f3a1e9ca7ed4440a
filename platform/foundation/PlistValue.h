#pragma once

// Property lists (XML and binary) as QVariant trees.
//
// Value mapping, both ways:
//   dict    <-> QVariantMap (keys are strings)
//   array   <-> QVariantList
//   string  <-> QString
//   integer <-> qint64 (also accepted on write: int, uint, qlonglong, qulonglong)
//   real    <-> double (float accepted on write)
//   boolean <-> bool
//   data    <-> QByteArray
//   date    <-> QDateTime (UTC)
//   uid     <-> platform::PlistUid (keyed archives)
// Anything else is refused on write.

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
    int maxDepth = 256;                      // nesting of arrays and dicts
    qsizetype maxObjects = 4 * 1024 * 1024;  // values in the whole tree
};

// Reads an XML or binary property list (detected from the bytes). Returns nothing and sets
// *error (domain CocoaErrorDomain, code PropertyListReadCorruptError) when the bytes are not a
// property list or exceed the limits.
std::optional<QVariant> readPlist(const QByteArray &bytes, Error *error = nullptr,
                                  PlistFormat *formatOut = nullptr, const PlistLimits &limits = {});

// Reads a property-list file; a file larger than limits.maxBytes is refused unread.
std::optional<QVariant> readPlistFile(const QString &path, Error *error = nullptr,
                                      const PlistLimits &limits = {});

// Serialises a QVariant tree. Returns nothing (and sets *error, code
// PropertyListWriteInvalidError) when the tree holds a value of an unsupported type.
std::optional<QByteArray> writePlist(const QVariant &value, PlistFormat format, Error *error = nullptr);

// Writes atomically (temporary file, fsync, rename).
bool writePlistFile(const QString &path, const QVariant &value, PlistFormat format, Error *error = nullptr);

} // namespace platform

Q_DECLARE_METATYPE(platform::PlistUid)
