#pragma once

// File names Qt cannot hold. Qt keeps names as UTF-8 strings and leaves out of every folder
// listing a name that is not valid UTF-8, so such a file can be neither listed nor opened
// through a QString path; these functions find and show them.

#include <QByteArray>
#include <QList>
#include <QString>

namespace platform::FileNames {

// The names of the folder's entries that are not valid UTF-8, as their bytes, sorted.
QList<QByteArray> undecodableEntries(const QString &folder);

// The name as text: its valid UTF-8 as it is; every other byte, a control character and a
// backslash as \xHH.
QString escaped(const QByteArray &name);

} // namespace platform::FileNames
