#include "platform/text/Rtfd_p.h"

namespace platform::rtfd {

bool isPlainComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString uniqueName(const QString &preferred, const QSet<QString> &taken)
{
    QString name = preferred;
    name.remove(QChar(0));
    name = name.section(QLatin1Char('/'), -1);
    if (!isPlainComponent(name))
        name = QStringLiteral("Attachment");
    if (!taken.contains(name) && name != TextFileName)
        return name;
    for (int n = 1;; ++n) {
        const QString candidate = QString::number(n) + QLatin1String("__#$!@%!#__") + name;
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace platform::rtfd
