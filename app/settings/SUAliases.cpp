/*
 * Works out what a path reaches and whether the process can read it. aliasResolvedTest() drives
 * the rest: it follows the link, tests readability, then turns to the shared solver for a grant
 * and, when asked, to the user. The readability test goes through one shared function that can be
 * swapped, so a replacement affects later callers too.
 */
#include "app/settings/SUAliases.h"

#include "app/settings/RBAliasSolverWindowController.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/Alert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace SUAliases {

namespace {

// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialization.
std::function<bool(const QString &)> &accessCheck()
{
    static std::function<bool(const QString &)> check;
    return check;
}

// The link's own destination, relative ones joined to the folder that holds the link.
QString linkDestination(const QString &path)
{
    const QString target = QFile::symLinkTarget(path);
    if (target.isEmpty())
        return {};
    return QDir::cleanPath(target);
}

} // namespace

bool isAlias(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isSymLink()) {
        const QString destination = linkDestination(path);
        // A link that leads back to its own path does not count; both sides are absolute and
        // cleaned before they are compared.
        if (!destination.isEmpty() && destination != QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
            return true;
    }
    return !getAliasPath(path).isEmpty();
}

bool isAccessible(const QString &path)
{
    if (accessCheck())
        return accessCheck()(path);
    return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

QString getAliasPath(const QString &)
{
    return {};
}

QUrl aliasResolvedTest(const QUrl &url, QUrl *bookmark, bool showAlert)
{
    QString path = url.toLocalFile();
    if (QFileInfo(path).isSymLink()) {
        const QString destination = linkDestination(path);
        if (!destination.isEmpty())
            path = destination;
    }
    const QString aliased = getAliasPath(path);
    if (!aliased.isEmpty())
        path = aliased;
    const QUrl resolved = QUrl::fromLocalFile(path);
    if (isAccessible(path))
        return resolved;

    RBAliasSolverWindowController &solver = RBAliasSolverWindowController::sharedController();
    const QString granted = solver.bookmarkedURLForPath(path);
    if (!granted.isEmpty()) {
        if (bookmark && QFileInfo::exists(granted))
            *bookmark = QUrl::fromLocalFile(granted);
        // The resolved URL is returned, not the granted one, which reaches the caller through
        // bookmark.
        return resolved;
    }
    // Without an alert the caller still gets the resolved URL, although the path failed the
    // readability test.
    if (!showAlert)
        return resolved;
    const int choice = platform::Alert::runModal({platform::localized(QStringLiteral("Not permitted")),
                                                  platform::localized(QStringLiteral("Permission Dialogue Message")),
                                                  {platform::localized(QStringLiteral("Yes")), platform::localized(QStringLiteral("No"))}});
    if (choice == 0) {
        solver.openWindow();
        solver.addFileAt(path);
    }
    return {};
}

void setAccessCheckForTesting(std::function<bool(const QString &)> check)
{
    accessCheck() = std::move(check);
}

} // namespace SUAliases
