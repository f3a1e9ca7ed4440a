#pragma once

// The framework's own resources: the application's resource folder, the resource bundle
// "OrvikResources.bundle" in it, and the bundle's string tables. The framework cannot use the
// platform layer's bundle, so this is the small part of it that the framework needs.

#include "framework/OrvikGlobal.h"

#include <QHash>
#include <QString>

#include <optional>

namespace OrvikResources {

// $SKERRIT_RESOURCES when set, else "<program dir>/../resources" when it exists, else the
// source tree's resources folder.
ORVIK_EXPORT QString applicationResourceFolder();

// The resource bundle's folder; empty when there is none.
ORVIK_EXPORT QString bundlePath();

// The value of key in the bundle's table "<table>.strings", or none when the bundle, the table
// or the key is missing. Tables are read once per path and kept.
ORVIK_EXPORT std::optional<QString> lookUp(const QString &table, const QString &key);

// The entries of a string table in its text form ("key" = "value"; with /* */ and // comments,
// and the escapes \" \\ \n \t \r and \Uxxxx). Malformed text yields the entries before the fault.
ORVIK_EXPORT QHash<QString, QString> parseStrings(const QByteArray &bytes);

} // namespace OrvikResources
