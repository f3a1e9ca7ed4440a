#pragma once

// Facts about the running application, read from its bundle at every call, and the links to
// its page in the application store.

#include <QIcon>
#include <QString>
#include <QUrl>

namespace platform { class Bundle; }

class Q4Manager {
public:
    Q4Manager();
    explicit Q4Manager(const platform::Bundle &bundle) : bundle_(&bundle) {}

    QIcon appIcon() const;
    QString displayName() const;
    QString bundleName() const;
    QString bundleID() const;
    QString versionString() const;
    QString copyrightString() const;

    QString productAppleID() const;          // empty when this application is not listed
    QUrl macAppStoreURL() const;             // opens the store application
    QUrl macAppStoreInSafariURL() const;     // the same page for a web browser
    QUrl storeReviewURL() const;
    QUrl storeLinkURL() const;
    QUrl appsFromUs() const;

    // The store identifier of bundleId in a store directory (array of {"Bundle ID", "Apple ID"});
    // the first matching entry wins.
    static QString storeIdentifier(const QVariant &directory, const QString &bundleId);

private:
    QString infoString(const char *key) const;
    QUrl storeURL(const char *templ) const;

    const platform::Bundle *bundle_;
};
