/*
 * Gives an attachment a name that is free in the package, cleaning it first and numbering it only
 * on a clash.
 */
#include "platform/text/Rtfd_p.h"

#include "platform/document/FileWrapper.h"

namespace platform::rtfd {

QString uniqueName(const QString &preferred, const QSet<QString> &taken)
{
    QString name = preferred;
    name.remove(QChar(0));
    name = name.section(QLatin1Char('/'), -1);
    if (!isPlainFileNameComponent(name))
        name = QStringLiteral("Attachment");
    // TXT.rtf counts as taken even when the set lacks it.
    if (!taken.contains(name) && name != TextFileName)
        return name;
    for (int n = 1;; ++n) {
        const QString candidate = QString::number(n) + QLatin1String("__#$!@%!#__") + name;
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace platform::rtfd
