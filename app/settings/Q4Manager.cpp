/*
 * Looks up facts about the application in its bundle and builds store links from them. Nothing is
 * cached: each call reads the info dictionary again, and each link that needs a store identifier
 * reads the directory file again. The path of such a link runs from bundleID() through
 * productAppleID() to storeURL(), and a failure at any step comes out as an empty URL.
 */
#include "app/settings/Q4Manager.h"

#include "platform/bundle/Bundle.h"
#include "platform/foundation/PlistValue.h"

namespace {

// Link templates; each holds the store identifier once.
const char *const StoreAppTemplate = "appstream:%1";
const char *const StoreWebTemplate = "https://apps.pellmoor.example/app/%1?ls=1&mt=12";
const char *const StoreLinkTemplate = "https://apps.pellmoor.example/app/%1/review";
const char *const AppsFromUsLink = "https://apps.pellmoor.example/developer/pellmoor";

} // namespace

// The bundle is pointed to and not owned, so one passed to the other constructor must outlive this
// object.
Q4Manager::Q4Manager()
    : bundle_(&platform::Bundle::main())
{
}

QString Q4Manager::infoString(const char *key) const
{
    return bundle_->objectForInfoDictionaryKey(QString::fromLatin1(key)).toString();
}

QIcon Q4Manager::appIcon() const
{
    // The svg file is tried before the png, and a null icon comes back when the bundle has
    // neither.
    const QString name = infoString("CFBundleIconFile");
    for (const char *type : {"svg", "png"}) {
        const QString path = bundle_->pathForResource(name, QString::fromLatin1(type));
        if (!path.isEmpty())
            return QIcon(path);
    }
    return {};
}

QString Q4Manager::displayName() const { return infoString("CFBundleDisplayName"); }
QString Q4Manager::bundleName() const { return infoString("CFBundleName"); }
QString Q4Manager::bundleID() const { return infoString("CFBundleIdentifier"); }
QString Q4Manager::copyrightString() const { return infoString("NSHumanReadableCopyright"); }

QString Q4Manager::versionString() const
{
    // Both values go in with one arg() call, so a percent sign in the first cannot be taken for a
    // placeholder: "2.1" and "340" give "Version 2.1 (340)".
    return QStringLiteral("Version %1 (%2)").arg(infoString("CFBundleShortVersionString"), infoString("CFBundleVersion"));
}

QString Q4Manager::storeIdentifier(const QVariant &directory, const QString &bundleId)
{
    if (directory.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList entries = directory.toList();
    for (const QVariant &entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap map = entry.toMap();
        const QVariant id = map.value(QStringLiteral("Bundle ID"));
        // The first entry with this bundle identifier ends the search, even when its "Apple ID" is
        // missing or is a number, and the result is then empty.
        if (id.typeId() == QMetaType::QString && id.toString() == bundleId) {
            const QVariant appleId = map.value(QStringLiteral("Apple ID"));
            return appleId.typeId() == QMetaType::QString ? appleId.toString() : QString();
        }
    }
    return {};
}

QString Q4Manager::productAppleID() const
{
    const QString path = bundle_->pathForResource(QStringLiteral("PellmoorApps"), QStringLiteral("plist"));
    if (path.isEmpty())
        return {};
    const std::optional<QVariant> directory = platform::readPlistFile(path);
    return directory ? storeIdentifier(*directory, bundleID()) : QString();
}

QUrl Q4Manager::storeURL(const char *templ) const
{
    const QString id = productAppleID();
    if (id.isEmpty())
        return {};
    // The identifier is percent-encoded before it goes in, so a character such as "/" or "?" in it
    // cannot change the structure of the link.
    return QUrl(QString::fromLatin1(templ).arg(QString::fromLatin1(QUrl::toPercentEncoding(id))));
}

QUrl Q4Manager::macAppStoreURL() const { return storeURL(StoreAppTemplate); }
QUrl Q4Manager::macAppStoreInSafariURL() const { return storeURL(StoreWebTemplate); }
QUrl Q4Manager::storeReviewURL() const { return storeURL(StoreLinkTemplate); }
QUrl Q4Manager::storeLinkURL() const { return storeReviewURL(); }
QUrl Q4Manager::appsFromUs() const { return QUrl(QString::fromLatin1(AppsFromUsLink)); }
