/*
 * Joins folder names to the user's generic data location as plain text; no directory is created
 * here, so callers must not assume that one exists.
 */
#include "app/settings/SupportFolder.h"

#include "app/settings/Q4Manager.h"

#include <QDir>
#include <QStandardPaths>

namespace SupportFolder {

QString path(const QString &name)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QLatin1Char('/') + name;
}

QString customThemes()
{
    return path(QStringLiteral("%1 Custom Themes").arg(Q4Manager().bundleName()));
}

} // namespace SupportFolder
