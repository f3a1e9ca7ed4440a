#pragma once

// Our own reader and writer of the XML property-list form. Both take time linear in the size of
// the document (libplist's XML reader looks every dict key up in a list).

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace platform::plist_detail {

// The tree of an XML property list, or nothing with *failure saying why. maxDepth bounds the
// nesting of arrays and dicts, maxObjects the values in the tree.
std::optional<QVariant> readXmlPlist(const QByteArray &bytes, int maxDepth, qsizetype maxObjects,
                                     QString *failure);

// The XML form of a tree, or nothing with *failure saying why (a value that is not a
// property-list type, a string holding U+0000, containers nested more than maxDepth deep).
std::optional<QByteArray> writeXmlPlist(const QVariant &value, int maxDepth, QString *failure);

} // namespace platform::plist_detail
