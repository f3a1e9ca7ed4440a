#pragma once

// The cloud container: a folder the user points at in the settings (the user default
// "RBCloudContainerPath"), typically inside a folder that a file-sync service keeps in step
// across machines. Without such a folder no container exists, no item is a cloud item, and
// every item is downloaded. Items inside a configured folder are plain local files, so they
// are always downloaded too; the calls stay so that the code paths for cloud items keep their
// places.

#include <QString>

namespace platform {

// Posted on the main thread when the container folder changes (the account changed).
inline const QString UbiquityIdentityDidChangeNotification = QStringLiteral("UbiquityIdentityDidChangeNotification");

class CloudContainer {
public:
    // The user default that names the container folder.
    static QString pathDefaultsKey() { return QStringLiteral("RBCloudContainerPath"); }

    // The container's folder as configured; empty when none is set. The folder need not exist.
    static QString containerPath();

    // The container look-up: the configured folder when it is an existing folder, else empty.
    // Blocks on the file system; callable from any thread.
    static QString ubiquityContainerPath();

    // The identity of the signed-in account: the container folder while it is configured and
    // exists, else empty (nobody is signed in). Blocks on the file system.
    static QString ubiquityIdentityToken() { return ubiquityContainerPath(); }

    // Stores the folder (empty: none) and posts UbiquityIdentityDidChangeNotification when it
    // changed. Main thread.
    static void setContainerPath(const QString &path);

    // Whether the path lies inside the configured container.
    static bool isUbiquitousItem(const QString &path);
    static bool isDownloaded(const QString &) { return true; }
    static void startDownloading(const QString &) {}
};

} // namespace platform
