#include "app/shell/RBAppDelegate.h"

#include "app/preferences/WelcomeWindowController.h"
#include "app/shell/AppGlobals.h"
#include "app/shell/PreferenceController.h"
#include "app/shell/Q4Manager.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/app/Application.h"
#include "platform/app/SystemVersion.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/ui/Alert.h"

#include <QDebug>
#include <QFileInfo>

#include <cmath>

namespace {

bool isMavericksOrLater()
{
    return std::floor(platform::SystemVersion::foundationVersionNumber()) > 999.9;
}

QString tr(const char *key)
{
    return platform::localized(QString::fromUtf8(key));
}

} // namespace

RBAppDelegate::RBAppDelegate()
    : relatedApplicationPaths_{QStringLiteral("/Applications/Veltrin.app"), QStringLiteral("/Applications/Veltrin Free.app"),
                               QStringLiteral("/Applications/Skerrit Free.app")}
{
}

RBAppDelegate::~RBAppDelegate()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void RBAppDelegate::awakeFromNib()
{
    qInfo("RBFoundationVersionNumber %f", platform::SystemVersion::foundationVersionNumber());
    PreferenceController::sharedPreferenceController();
    notesFeatureEnabled = true;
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

    activateStatusMenu();
    updateGlobalShortcut();

    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    if (!defaults.boolForKey(QStringLiteral("FirstRun"))) {
        platform::MainQueue::after(1.0, [this] {
            platform::UserDefaults &d = platform::UserDefaults::standard();
            d.setBool(QStringLiteral("FirstRun"), true);
            d.synchronize();
            welcomeWindowController_ = std::make_unique<WelcomeWindowController>();
            welcomeWindowController_->centerWindow();
            welcomeWindowController_->showWindow();
        });
        if (isMavericksOrLater() && controller)
            controller->firstRunICloudLookup();
    } else if (controller) {
        if (isMavericksOrLater()) {
            controller->moveToICloudFirstRun();
        } else if (defaults.boolForKey(QStringLiteral("RBDefaultUsesICloud"))) {
            controller->moveDocumentsFolderPathTo(QString(), true);
            defaults.setBool(QStringLiteral("RBDefaultUsesICloud"), false);
        }
    }

    const QString version = Q4Manager().versionString();
    if (version != defaults.stringForKey(QStringLiteral("RBAppLastVersion"))) {
        defaults.setObject(QStringLiteral("RBAppLastVersion"), version);
        qInfo().noquote() << "manager.versionString" << version;
        defaults.setInteger(QStringLiteral("RBAppLaunchCountForVersion"), 0);
        defaults.setBool(QStringLiteral("RBAppRatingDisplayed"), false);
    }

    QStringList names;
    for (const QString &path : relatedApplicationPaths_) {
        if (QFileInfo::exists(path))
            names.append(QFileInfo(path).completeBaseName());
    }
    if (!names.isEmpty() && !defaults.boolForKey(QStringLiteral("CompatibilityWarning")))
        platform::MainQueue::after(1.0, [this, names] { showCompatibilityNotice(names); });
}

void RBAppDelegate::showCompatibilityNotice(const QStringList &names)
{
    const int choice = platform::Alert::runModal({tr("Please Note"),
                                                  tr("CompatibilityWarning %@").replace(QStringLiteral("%@"), names.join(QStringLiteral(", "))),
                                                  {tr("OK"), tr("Do not show this again")}});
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

void RBAppDelegate::applicationWillTerminate()
{
    removeShortcutMonitors();
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// The status item, its menu and the shortcut monitors come with the menus; start-up calls
// them in their places already.
void RBAppDelegate::activateStatusMenu() {}
void RBAppDelegate::popUpStatusItemMenu() {}
void RBAppDelegate::updateGlobalShortcut() {}
void RBAppDelegate::removeShortcutMonitors() {}
