#include "platform/loginitems/LoginItems.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {
// Exec values quote arguments with double quotes; these characters must be escaped inside.
QString quotedForExec(const QString &program)
{
    QString escaped = program;
    for (const char *c : {"\\", "\"", "`", "$"})
        escaped.replace(QLatin1String(c), QLatin1String("\\") + QLatin1String(c));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}
} // namespace

QString LoginItems::entryPath(const QString &identifier)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + identifier + QStringLiteral(".desktop");
}

bool LoginItems::isEnabled(const QString &identifier)
{
    return QFileInfo::exists(entryPath(identifier));
}

bool LoginItems::setEnabled(const QString &identifier, const QString &program, bool enabled)
{
    const QString path = entryPath(identifier);
    if (!enabled)
        return !QFileInfo::exists(path) || QFile::remove(path);
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\nX-GNOME-Autostart-enabled=true\nNoDisplay=true\n")
                              .arg(identifier, quotedForExec(program));
    file.write(entry.toUtf8());
    return file.commit();
}

} // namespace platform
