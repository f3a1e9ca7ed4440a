/*
 * Switches the notes folder by way of the shared document controller, which holds the path and
 * does the moving. The folder routes end by asking currentFolder() again instead of echoing their
 * argument, so callers see what really took effect. Choosing and resetting go through switchTo(),
 * which leaves the notes in place, while the sync and cloud routes have them moved. The cloud
 * route may finish later on the main queue and reports through a callback.
 */
#include "app/preferences/NotesFolderRoutes.h"

#include "app/preferences/FolderPanel.h"
#include "app/settings/SettingsTable.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/app/SystemVersion.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/ubiquity/CloudContainer.h"
#include "platform/ui/Alert.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <memory>

namespace NotesFolderRoutes {

namespace {

RBEdgeDocumentController *controller()
{
    return RBEdgeDocumentController::sharedDocumentController();
}

QString canonical(const QString &path)
{
    // canonicalFilePath() is empty for a path that does not exist. The cleaned absolute path then
    // stands in, with ".." removed but links left unresolved.
    const QFileInfo info(path);
    const QString c = info.canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : c;
}

QString lastComponent(const QString &path)
{
    // Cleaned first because fileName() is empty after a trailing slash: "/a/b/" gives "b" this
    // way.
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

void storeUsesICloud(bool on)
{
    platform::UserDefaults::standard().setBool(SettingsTable::KeyDefaultUsesICloud, on);
}

bool isMavericksOrLater()
{
    return std::floor(platform::SystemVersion::foundationVersionNumber()) > 999.9;
}

} // namespace

QString currentFolder()
{
    RBEdgeDocumentController *c = controller();
    return c ? c->documentsFolderPath() : QString();
}

bool sameFolder(const QString &a, const QString &b)
{
    // Settled before any path is resolved: two empty paths are equal, and an empty one never
    // matches a real folder.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() && b.isEmpty();
    return canonical(a) == canonical(b);
}

QString chooseFolder(QWidget *parent)
{
    FolderPanelOptions options;
    options.startFolder = currentFolder();
    options.canCreateFolders = true;
    options.parent = parent;
    const std::optional<QString> chosen = FolderPanel::chooseFolder(options);
    if (!chosen)
        return currentFolder();
    return switchTo(*chosen);
}

QString switchTo(const QString &folder)
{
    // An empty folder is passed through unchanged; reset() uses it to ask for the default.
    if (RBEdgeDocumentController *c = controller())
        c->moveDocumentsFolderPathTo(folder.isEmpty() ? folder : QDir::cleanPath(folder));
    return currentFolder();
}

QString reset()
{
    return switchTo(QString());
}

QString appsFolder()
{
    return QDir::homePath() + QStringLiteral("/Dropbox/Apps");
}

bool panelShouldEnableURL(const QString &path)
{
    // Compares the name alone, so a folder of that name is enabled wherever it lies.
    return lastComponent(path) == SyncFolderName;
}

bool panelValidateURL(const QString &path)
{
    // Only the folder itself: one inside it would be taken and then not used.
    return !path.isEmpty() && lastComponent(path) == SyncFolderName;
}

QString locateSyncFolder(QWidget *parent)
{
    const QString apps = appsFolder();
    FolderPanelOptions options;
    options.message = platform::localized(QStringLiteral("Please select Wennick! Notes folder and click Open"));
    options.startFolder = apps;
    options.canCreateFolders = false;
    options.shouldEnable = panelShouldEnableURL;
    options.validate = panelValidateURL;
    options.parent = parent;
    const std::optional<QString> chosen = FolderPanel::chooseFolder(options);
    // Checked again because an answer from an installed responder has not been through the
    // dialog's own validation.
    if (!chosen || !panelValidateURL(*chosen))
        return currentFolder();
    // mkpath() also succeeds when the folder exists already, so the alert appears only if it
    // cannot be made. The move is then not attempted.
    if (!sameFolder(currentFolder(), apps) && !QDir().mkpath(apps)) {
        platform::Alert::runModal({platform::localized(QStringLiteral("The folder \"%@\" could not be made.")).replace(QStringLiteral("%@"), apps),
                                   QString(), {platform::localized(QStringLiteral("OK"))}});
        return currentFolder();
    }
    return setDropboxPathTo(*chosen);
}

QString setDropboxPathTo(const QString &folder)
{
    // Compared as resolved paths, so another spelling of the present folder beeps too and no move
    // is started.
    if (sameFolder(currentFolder(), folder)) {
        QApplication::beep();
        return currentFolder();
    }
    if (RBEdgeDocumentController *c = controller())
        c->moveDocumentsFolderPathTo(QDir::cleanPath(folder), true);
    return currentFolder();
}

bool iCloudEnabled()
{
    return isMavericksOrLater() && !platform::CloudContainer::ubiquityIdentityToken().isEmpty();
}

void setUsesICloud(bool on, QObject *context, std::function<void()> done)
{
    // Holds its own copy of done, since it can run after setUsesICloud() has returned.
    auto finish = [done] {
        if (done)
            done();
    };
    if (on && !iCloudEnabled()) {
        const bool modern = isMavericksOrLater();
        platform::Alert::runModal(
            {platform::localized(modern ? QStringLiteral("Requires iCloud") : QStringLiteral("iCloud is not supported")),
             platform::localized(modern ? QStringLiteral("To use iCloud, please setup iCloud account and enable for this application in System Preferences.")
                                        : QStringLiteral("iCloud sync is not supported on OSX 10.7/10.8")),
             {platform::localized(QStringLiteral("OK"))}});
        // The stored switch and the callback wait until the alert has been dismissed and a further
        // tenth of a second has passed. Passing context drops them if it is destroyed in the
        // meantime.
        platform::MainQueue::after(0.1, [finish] {
            storeUsesICloud(false);
            finish();
        }, context);
        return;
    }
    if (!on) {
        if (RBEdgeDocumentController *c = controller()) {
            // The value is inverted because success here means having left the cloud: switched
            // true stores false, and a move that did not happen stores true, leaving the switch
            // on.
            c->moveDocumentsFolderPathToWithDialogue(QString(), platform::localized(QStringLiteral("Migrating from iCloud Message")),
                                                     [](bool switched) { storeUsesICloud(!switched); });
        }
        finish();
        return;
    }
    // The container path is fetched on a background queue; the second function gets it on the main
    // thread, where the dialogue and the controller are used.
    platform::runThenOnMain(
        platform::DispatchQueue::global(), [] { return platform::CloudContainer::ubiquityContainerPath(); },
        [finish](const QString &container) {
            if (container.isEmpty()) {
                // No container after all: the notes stay, and so must the switch.
                storeUsesICloud(false);
                finish();
                return;
            }
            const QString folder = container + QStringLiteral("/Documents");
            // Made before the comparison, so that sameFolder() can resolve links in a path that
            // exists.
            QDir().mkpath(folder);
            // The notes are already there, so just the setting is stored and no dialogue is shown.
            // In the other branch the setting follows whether the move took place.
            if (sameFolder(folder, currentFolder())) {
                storeUsesICloud(true);
            } else if (RBEdgeDocumentController *c = controller()) {
                c->moveDocumentsFolderPathToWithDialogue(folder, platform::localized(QStringLiteral("Migrating to iCloud Message")),
                                                         [](bool switched) { storeUsesICloud(switched); });
            }
            finish();
        },
        context);
}

} // namespace NotesFolderRoutes
