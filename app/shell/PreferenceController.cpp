/*
 * Fills gaps in the user defaults from a bundled property list and answers from them which window
 * level and transparency a note gets. The constructor does the filling, so it is done before the
 * first getter can run. The getters read the standard defaults at each call and keep no copy, so a
 * changed setting counts from the next call.
 */
#include "app/shell/PreferenceController.h"

#include "app/storage/RimletsExtension.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlistValue.h"
#include "platform/windows/WindowLevel.h"

#include <QDebug>

PreferenceController &PreferenceController::sharedPreferenceController()
{
    static PreferenceController controller;
    return controller;
}

PreferenceController::PreferenceController()
{
    updateUserDefaults();
}

void PreferenceController::updateUserDefaults()
{
    const QString path = platform::Bundle::main().pathForResource(QStringLiteral("UserDefaults"), QStringLiteral("plist"));
    if (path.isEmpty())
        return;
    platform::Error error;
    const std::optional<QVariant> resource = platform::readPlistFile(path, &error);
    // An unreadable file and one whose root is not a dictionary end alike: a warning, and the
    // defaults stay as they were.
    if (!resource || resource->typeId() != QMetaType::QVariantMap) {
        qWarning() << "defaults resource unreadable:" << error.description;
        return;
    }
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QVariantMap values = resource->toMap();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The test is for the key, not its value: a setting stored as false or 0 counts as set and
        // is kept.
        if (!defaults.hasKey(it.key()))
            defaults.setObject(it.key(), it.value());
    }
    defaults.synchronize();
}

long PreferenceController::windowLevelForAnchor(long anchor) const
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    if (defaults.integerForKey(QStringLiteral("RBFloatOnTop")) == 0)
        return platform::NormalWindowLevel;
    if (anchor == AnchorTop)
        return platform::MainMenuWindowLevel + 4;
    // A top tab has returned by now, so a hidden Dock or RBEdgeBelowMenuBar lowers only the tabs
    // of other anchors.
    if (RimletsExtension::dockIsHidden() || defaults.boolForKey(QStringLiteral("RBEdgeBelowMenuBar")))
        return platform::DockWindowLevel - 2;
    return platform::MainMenuWindowLevel + 4;
}

double PreferenceController::transparency() const
{
    // Validity is tested first, so a missing setting gives 1.0 while a stored 0 stays 0.
    const QVariant v = platform::UserDefaults::standard().objectForKey(QStringLiteral("RBNotesTransparency"));
    return v.isValid() ? double(platform::UserDefaults::standard().floatForKey(QStringLiteral("RBNotesTransparency"))) : 1.0;
}

double PreferenceController::transparency(bool collapsed) const
{
    if (!collapsed)
        return transparency();
    const QString key = QStringLiteral("RBNotesTransparencyCollapsed");
    return platform::UserDefaults::standard().hasKey(key) ? double(platform::UserDefaults::standard().floatForKey(key)) : 1.0;
}
