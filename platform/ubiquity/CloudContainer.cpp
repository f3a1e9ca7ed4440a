/*
 * Keeps the container folder in one user default and answers questions about it. Paths are cleaned
 * both when stored and when read, so setContainerPath() and isUbiquitousItem() compare like
 * spellings.
 */
#include "platform/ubiquity/CloudContainer.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

static QString cleanedPath(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QString CloudContainer::containerPath()
{
    return cleanedPath(UserDefaults::standard().stringForKey(pathDefaultsKey()));
}

QString CloudContainer::ubiquityContainerPath()
{
    const QString path = containerPath();
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return {};
    return path;
}

void CloudContainer::setContainerPath(const QString &path)
{
    const QString cleaned = cleanedPath(path);
    if (cleaned == containerPath())
        return;
    if (cleaned.isEmpty())
        UserDefaults::standard().removeObject(pathDefaultsKey());
    else
        UserDefaults::standard().setObject(pathDefaultsKey(), cleaned);
    // Posted after the default is stored, so an observer calling containerPath() gets the new
    // folder.
    NotificationCenter::defaultCenter().post(UbiquityIdentityDidChangeNotification);
}

bool CloudContainer::isUbiquitousItem(const QString &path)
{
    const QString container = containerPath();
    if (container.isEmpty() || path.isEmpty())
        return false;
    const QString item = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps siblings out: with /a/Cloud as container, /a/Cloud2/x does not match.
    // The comparison is textual, so symbolic links are not followed.
    return item == container || item.startsWith(container + QLatin1Char('/'));
}

} // namespace platform
