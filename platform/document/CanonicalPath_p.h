#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace platform::detail {

// The form of a path used to tell whether two paths name the same file: absolute, "." and ".."
// removed, symbolic links resolved as far as the path exists.
inline QString canonicalPath(const QString &path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString head = absolute;
    QString tail;
    for (;;) {
        const QString real = QFileInfo(head).canonicalFilePath();
        if (!real.isEmpty())
            return tail.isEmpty() ? real : QDir::cleanPath(real + QLatin1Char('/') + tail);
        const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return absolute;
        tail = tail.isEmpty() ? head.mid(slash + 1) : head.mid(slash + 1) + QLatin1Char('/') + tail;
        head = head.left(slash);
    }
}

} // namespace platform::detail
