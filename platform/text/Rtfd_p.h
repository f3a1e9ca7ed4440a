#pragma once

// Names inside RTFD packages.

#include <QSet>
#include <QString>

namespace platform::rtfd {

inline const QString TextFileName = QStringLiteral("TXT.rtf");

// A name for an attachment that no other file of the package has taken: the name itself, else
// "1__#$!@%!#__name", "2__#$!@%!#__name", ... as macOS makes them. A name that is not a plain
// component becomes its last component, or "Attachment".
QString uniqueName(const QString &preferred, const QSet<QString> &taken);

} // namespace platform::rtfd
