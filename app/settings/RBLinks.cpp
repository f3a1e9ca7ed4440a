/*
 * Supplies the web addresses the application links to and passes them to the desktop. Some are
 * fixed, two come from the string table and one from the bundle's store directory; the latter
 * three can be empty, and openURL() refuses an empty address, so callers need no test of their
 * own.
 */
#include "app/settings/RBLinks.h"

#include "app/settings/Q4Manager.h"
#include "platform/bundle/Bundle.h"
#include "platform/ui/Alert.h"

#include <QDesktopServices>

namespace RBLinks {

namespace {

std::function<void(const QUrl &)> &testOpener()
{
    static std::function<void(const QUrl &)> opener;
    return opener;
}

QUrl fromStringTable(const char *key)
{
    const QString k = QString::fromLatin1(key);
    const QString value = platform::localized(k);
    // A lookup that gives back the key itself counts as having no entry and yields an empty URL.
    // Strict parsing makes a malformed value invalid, so openURL() turns it down too.
    return value == k ? QUrl() : QUrl(value.trimmed(), QUrl::StrictMode);
}

} // namespace

QUrl websiteURL() { return fromStringTable("PELLMOOR_WEBSITE"); }
QUrl helpVideoURL() { return fromStringTable("QUILLET_VIDEO_PATH"); }
QUrl storePageURL() { return Q4Manager().macAppStoreInSafariURL(); }
QUrl iOSVersionURL() { return QUrl(QStringLiteral("https://apps.pellmoor.example/app/skerrit-mobile")); }
QUrl fileSyncReferralURL() { return QUrl(QStringLiteral("https://sync.pellmoor.example/referral/skerrit")); }
QUrl quilletStoreURL() { return QUrl(QStringLiteral("https://apps.pellmoor.example/app/quillet")); }
QUrl releaseNoteURL() { return QUrl(QStringLiteral("https://www.pellmoor.example/skerrit/release.txt")); }
QUrl themeEditorStoreURL() { return QUrl(QStringLiteral("https://apps.pellmoor.example/app/skerrit-theme-editor")); }
QUrl themeCollectionsURL() { return QUrl(QStringLiteral("https://www.pellmoor.example/skerrit/themes")); }

bool openURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The list names what may pass, so a "file" address or one without a scheme is refused before
    // any opener sees it.
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto")))
        return false;
    if (testOpener())
        testOpener()(url);
    else
        QDesktopServices::openUrl(url);
    // True means the address was handed over; the desktop's own answer is not looked at.
    return true;
}

void setOpenerForTesting(std::function<void(const QUrl &)> opener)
{
    testOpener() = std::move(opener);
}

void offerIOSVersion()
{
    const int choice = platform::Alert::runModal({platform::localized(QStringLiteral("iOS Version")),
                                                  platform::localized(QStringLiteral("You can download iOS version")),
                                                  {platform::localized(QStringLiteral("iOS Version")),
                                                   platform::localized(QStringLiteral("Close"))}});
    // Choice 0 is the first button in the list above; any other result opens nothing.
    if (choice == 0)
        openURL(iOSVersionURL());
}

} // namespace RBLinks
