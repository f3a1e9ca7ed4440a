/*
 * Steers the application from start to quit. awakeFromNib sets up the settings and the document
 * controller; applicationDidFinishLaunching then decides by stored flags which first-run, iCloud,
 * version and compatibility steps to take. At a quit, applicationShouldTerminate saves the notes
 * and asks about those that fail; if it did not complete, applicationWillTerminate writes recovery
 * copies without asking. The paths of these copies stay in the user defaults until
 * showRecoveredNotes has named them at a later launch. quitReviewed_ links the two quit steps.
 */
#include "app/shell/RBAppDelegate.h"

#include "app/preferences/WelcomeWindowController.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/Q4Manager.h"
#include "app/shell/RBActivationNotices.h"
#include "app/shell/RBEdgeClickManager.h"
#include "app/shell/RBEdgeClickSettingViewController.h"
#include "app/shell/RBPresentationObserver.h"
#include "app/shell/RBShortcutMonitors.h"
#include "app/shell/RBStatusMenu.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/app/Application.h"
#include "platform/app/SystemVersion.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/ui/Alert.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ubiquity/KeyValueStore.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

bool isMavericksOrLater()
{
    // Rounding down comes before the comparison, so 999.95 becomes 999 and fails, while 1000.2
    // becomes 1000 and passes.
    return std::floor(platform::SystemVersion::foundationVersionNumber()) > 999.9;
}

QString tr(const char *key)
{
    return platform::localized(QString::fromUtf8(key));
}

// Copies written at a quit nobody could answer, not yet named to the user.
const QString KeyRecoveredNotes = QStringLiteral("RBRecoveredNotes");

using SaveFailures = QList<RBDocumentController::SaveFailure>;

// The controller if there is one; a quit never makes one (that would open every note).
RBDocumentController *existingDocumentController()
{
    // The cast also gives null when the shared controller is of another class, so callers test the
    // result before use.
    return dynamic_cast<RBDocumentController *>(platform::DocumentController::sharedDocumentController());
}

QString describe(const SaveFailures &failures)
{
    QStringList lines;
    // Both values go into one arg call, which fills the places in a single pass: a file name that
    // itself contains "%2" is not replaced again.
    for (const RBDocumentController::SaveFailure &failure : failures)
        lines.append(tr("Unsaved Note %1 %2").arg(QFileInfo(failure.path).fileName(), failure.reason));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

RBAppDelegate::RBAppDelegate()
    : relatedApplicationPaths_{QStringLiteral("/Applications/Veltrin.app"), QStringLiteral("/Applications/Veltrin Free.app"),
                               QStringLiteral("/Applications/Skerrit Free.app")}
{
    registerPaneServices();
}

RBAppDelegate::~RBAppDelegate()
{
    unregisterPaneServices();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The document controller comes last because making it opens the notes; the settings, the feature
// flag and the click delegate have to be in place by then.
void RBAppDelegate::awakeFromNib()
{
    PreferenceController::sharedPreferenceController();
    notesFeatureEnabled = true;
    RBEdgeClickManager::registerDocumentControllerAsDelegate();
    if (!RBEdgeDocumentController::sharedDocumentController())
        qWarning("** Failed to initialize **");
}

void RBAppDelegate::applicationDidFinishLaunching()
{
    if (!platform::SystemVersion::securityScopedBookmarksAvailable()) {
        platform::Alert::runModal({QStringLiteral("Sorry"),
                                   tr("This app requires OSX Lion 10.8 or later.  Please update your system for free from Software Update"),
                                   {tr("OK")}});
        std::exit(0);
    }
    // This only queues its alert, so the launch steps below go on before the user has answered it.
    showRecoveredNotes();

    observeSystemState();
    activateStatusMenu();
    connectLinkActions();
    updateGlobalShortcut();

    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    // The flag is set in the delayed block, not here. A program that ends within that second
    // therefore counts as not yet run, and the welcome window comes at the next launch. The block
    // uses this, so the delegate must still exist when it runs.
    if (!defaults.boolForKey(QStringLiteral("FirstRun"))) {
        platform::MainQueue::after(1.0, [this] {
            platform::UserDefaults &d = platform::UserDefaults::standard();
            d.setBool(QStringLiteral("FirstRun"), true);
            d.synchronize();
            welcomeWindowController_ = std::make_unique<WelcomeWindowController>();
            welcomeWindowController_->centerWindow();
            welcomeWindowController_->showWindow();
        });
        // The lookup starts at once and does not wait for the welcome window.
        if (isMavericksOrLater() && controller)
            controller->firstRunICloudLookup();
    } else if (controller) {
        if (isMavericksOrLater()) {
            controller->moveToICloudFirstRun();
        } else if (defaults.boolForKey(QStringLiteral("RBDefaultUsesICloud"))) {
            controller->moveDocumentsFolderPathTo(QString(), true);
            // Clearing the setting keeps the move from being repeated at the next launch.
            defaults.setBool(QStringLiteral("RBDefaultUsesICloud"), false);
        }
    }

    const QString version = Q4Manager().versionString();
    // A changed version starts the review request afresh: a count of 250 with the request already
    // shown becomes 0 and not shown, so RBActivationNotices may ask once more after another 100
    // activations. Launches of the same version leave both values alone.
    if (version != defaults.stringForKey(QStringLiteral("RBAppLastVersion"))) {
        defaults.setObject(QStringLiteral("RBAppLastVersion"), version);
        defaults.setInteger(QStringLiteral("RBAppLaunchCountForVersion"), 0);
        defaults.setBool(QStringLiteral("RBAppRatingDisplayed"), false);
    }

    QStringList names;
    for (const QString &path : relatedApplicationPaths_) {
        // completeBaseName drops only the last suffix, here ".app", so the user reads the plain
        // application name.
        if (QFileInfo::exists(path))
            names.append(QFileInfo(path).completeBaseName());
    }
    // The names are copied into the block, as the local list is gone when it runs a second later.
    if (!names.isEmpty() && !defaults.boolForKey(QStringLiteral("CompatibilityWarning")))
        platform::MainQueue::after(1.0, [this, names] { showCompatibilityNotice(names); });

    platform::KeyValueStore::defaultStore().synchronize();
}

void RBAppDelegate::showCompatibilityNotice(const QStringList &names)
{
    const int choice = platform::Alert::runModal({tr("Please Note"),
                                                  tr("CompatibilityWarning %@").replace(QStringLiteral("%@"), names.join(QStringLiteral(", "))),
                                                  {tr("OK"), tr("Do not show this again")}});
    // The choice is the button's index. With OK (0) nothing is stored and the notice returns at
    // the next launch as long as one of the applications is installed.
    if (choice == 1)
        platform::UserDefaults::standard().setBool(QStringLiteral("CompatibilityWarning"), true);
}

void RBAppDelegate::applicationDidChangeScreenParameters()
{
    if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController())
        controller->alignAll();
}

bool RBAppDelegate::applicationShouldHandleReopen(bool)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // The notice comes at each reopen until the second button has been chosen; the first opens the
    // status menu and stores nothing.
    if (!defaults.boolForKey(QStringLiteral("DoubleClickWarning"))) {
        const int choice = platform::Alert::runModal({tr("Please Note"), tr("Double Click Warning"),
                                                      {tr("Where is the menu item?"), tr("Do not show this again")}});
        if (choice == 0)
            popUpStatusItemMenu();
        else if (choice == 1)
            defaults.setBool(QStringLiteral("DoubleClickWarning"), true);
    }
    return false;
}

// Returns true only when no unsaved note is left: each one was saved, copied or is gone. The quit
// stops when the user keeps the program running or cancels the folder panel. Without a document
// controller there is nothing to save, and quitReviewed_ stays false; keepRecoveryCopies then
// finds no controller either and returns.
bool RBAppDelegate::applicationShouldTerminate()
{
    RBDocumentController *controller = existingDocumentController();
    if (!controller)
        return true;
    SaveFailures failures = controller->saveAllDocuments();
    while (!failures.isEmpty()) {
        for (const RBDocumentController::SaveFailure &failure : failures)
            qWarning().noquote() << "cannot save" << failure.path << "at quit:" << failure.reason;
        const int choice = platform::Alert::runModal({tr("Unsaved Notes"),
                                                      tr("Unsaved Notes %@").replace(QStringLiteral("%@"), describe(failures)),
                                                      {tr("Keep Running"), tr("Save a Copy...")}});
        // Anything but the second button counts as Keep Running, so a dismissed alert cannot lose
        // notes.
        if (choice != 1)
            return false;
        const std::optional<QString> folder = platform::OpenPanel::chooseFolder(tr("Choose a Folder for the Copies"), QDir::homePath());
        if (!folder)
            return false;
        SaveFailures notCopied;
        for (const RBDocumentController::SaveFailure &failure : failures) {
            if (!failure.document)
                continue;   // gone meanwhile, with nothing left to keep
            QString why;
            const QString copy = controller->saveCopyOfDocument(failure.document, *folder, QFileInfo(failure.path).completeBaseName(), &why);
            if (copy.isEmpty())
                notCopied.append({failure.document, failure.path, why});
            else
                qInfo().noquote() << "the unsaved changes of" << failure.path << "are in" << copy;
        }
        // The next round deals only with the notes that could not be copied, now with the reason
        // the copy failed. If three notes fail to save and two are copied, the alert returns with
        // one; an empty list ends the loop.
        failures = notCopied;
    }
    quitReviewed_ = true;
    return true;
}

// Shows no alert, as the quit can no longer be stopped. It tries a normal save first and copies
// only what still fails; a note that cannot be copied either is logged, and the loop goes on with
// the rest.
void RBAppDelegate::keepRecoveryCopies()
{
    RBDocumentController *controller = existingDocumentController();
    if (!controller)
        return;
    const SaveFailures failures = controller->saveAllDocuments();
    if (failures.isEmpty())
        return;
    const QString folder = controller->recoveredNotesFolderPath();
    // Taken once before the loop, so all copies of one quit carry the same time, and copies of a
    // note from different quits get different names. Dots stand between the time parts because the
    // Finder does not allow a colon in a file name.
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // New paths are added to the stored ones, so copies from an earlier run that were not yet
    // named to the user are not forgotten.
    QStringList kept = defaults.stringArrayForKey(KeyRecoveredNotes);
    for (const RBDocumentController::SaveFailure &failure : failures) {
        if (!failure.document)
            continue;
        QString why;
        const QString copy = controller->saveCopyOfDocument(failure.document, folder,
                                                            QFileInfo(failure.path).completeBaseName() + QLatin1Char(' ') + when, &why);
        if (copy.isEmpty()) {
            qCritical().noquote() << QStringLiteral("Skerrit: cannot save %1 (%2), nor a copy of it: %3").arg(failure.path, failure.reason, why);
            continue;
        }
        qWarning().noquote() << QStringLiteral("Skerrit: cannot save %1 (%2); its unsaved changes are in %3").arg(failure.path, failure.reason, copy);
        kept.append(copy);
    }
    defaults.setObject(KeyRecoveredNotes, kept);
    defaults.synchronize();
}

void RBAppDelegate::showRecoveredNotes()
{
    QStringList recovered;
    for (const QString &path : platform::UserDefaults::standard().stringArrayForKey(KeyRecoveredNotes)) {
        // A copy the user has moved or deleted is not worth a notice. When none is left, the whole
        // key is removed below.
        if (QFileInfo::exists(path))
            recovered.append(path);
    }
    if (recovered.isEmpty()) {
        platform::UserDefaults::standard().removeObject(KeyRecoveredNotes);
        return;
    }
    for (const QString &path : recovered)
        qWarning().noquote() << "Skerrit: unsaved changes of the last run are in" << path;
    // Queued so that the modal alert does not hold up the launch. The stored list is changed only
    // after the alert closes, so a program that ends before then names the same copies again.
    platform::MainQueue::async([recovered] {
        platform::Alert::runModal({tr("Recovered Notes"), tr("Recovered Notes %@").replace(QStringLiteral("%@"), recovered.join(QLatin1Char('\n'))),
                                   {tr("OK")}});
        // Copies written while the notice was up are named next time.
        platform::UserDefaults &defaults = platform::UserDefaults::standard();
        // The list is read again and only the paths just shown are taken out. With A and B stored
        // and B deleted from disk, A is shown and B stays in the list; the next launch finds no
        // file for B and removes the key.
        QStringList left = defaults.stringArrayForKey(KeyRecoveredNotes);
        for (const QString &path : recovered)
            left.removeAll(path);
        if (left.isEmpty())
            defaults.removeObject(KeyRecoveredNotes);
        else
            defaults.setObject(KeyRecoveredNotes, left);
        defaults.synchronize();
    });
}

void RBAppDelegate::applicationWillTerminate()
{
    // A quit nobody could answer: what cannot be saved goes to recovery copies.
    if (!quitReviewed_)
        keepRecoveryCopies();
    // The monitors and observers go after the saving, so they stay in place while notes are
    // written.
    removeShortcutMonitors();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The status item and its menu are in RBAppDelegateMenus.cpp, the shortcut monitors in
// RBAppDelegateShortcuts.cpp.
