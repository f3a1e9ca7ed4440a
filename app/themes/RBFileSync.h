#pragma once

// Mirror of the local custom-themes folder with the folder "Mobile Themes" in the cloud
// container, which the mobile application reads and writes too. Items are matched by name;
// for an item on both sides the later modification time wins. The remote decides which items
// exist, but a local item is removed only when the remote held it at the last good
// synchronisation and no longer does: items never uploaded are copied up instead, and nothing
// is removed when the remote folder cannot be listed.

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class QFileSystemWatcher;
class QTimer;

namespace platform {
class KeyValueStore;
class UserDefaults;
}

class RBFileSyncDelegate {
public:
    virtual ~RBFileSyncDelegate() = default;
    // The end of every full synchronisation, with the paths it changed (possibly none).
    virtual void syncDidEnd(const QStringList &changes) { Q_UNUSED(changes); }
};

class RBFileSync : public QObject {
    Q_OBJECT

public:
    // What the mirror works with; empty members mean the application's own services.
    struct Environment {
        platform::UserDefaults *defaults = nullptr;
        platform::KeyValueStore *keyValueStore = nullptr;
        // The container look-up; runs on a background queue. An empty result: no container.
        std::function<QString()> containerLookup;
        // Asked before each file is copied (source, destination); false fails the copy.
        std::function<bool(const QString &, const QString &)> mayCopyFile;
    };

    static QString remoteFolderName() { return QStringLiteral("Mobile Themes"); }
    static QString modificationDateKey() { return QStringLiteral("RemoteFolderModificationDate"); }
    // The remote folder and the names it held at the last good synchronisation.
    static QString remoteRecordKey() { return QStringLiteral("RBFileSyncRemoteRecord"); }

    // Starts the container look-up at once; watching begins when it has ended.
    explicit RBFileSync(const QString &localFolder, QObject *parent = nullptr);
    RBFileSync(const QString &localFolder, Environment environment, QObject *parent = nullptr);
    ~RBFileSync() override;

    QString localFolder() const { return m_localFolder; }
    // Empty while no container is known.
    QString remoteFolder() const { return m_remoteFolder; }

    // Not owned; must outlive the mirror or be reset.
    RBFileSyncDelegate *delegate() const { return m_delegate; }
    void setDelegate(RBFileSyncDelegate *delegate) { m_delegate = delegate; }

    // The remote folder changed (query update); synchronises.
    void update();
    void iCloudAccountDidChange();
    void updateDocumentStorageContainerURLWithCompletionHandler(std::function<void()> completion);
    // One full synchronisation; main thread.
    void sync();
    // Synchronises when the remote folder changed since the last synchronisation.
    void updateIfNecessary();

    // Copies a local bundle up in the background.
    void addFileToRemote(const QString &localPath);
    // Gives the remote twin of a renamed local bundle the new name.
    void renameFile(const QString &oldPath, const QString &newPath);
    // Removes the remote twin of a removed local bundle.
    void localFileDeleted(const QString &localPath);

Q_SIGNALS:
    void remoteFolderChanged(const QString &remoteFolder);

private:
    void startWatching();
    void setRemoteFolder(const QString &folder);
    void watchRemoteFolder();
    void copyColourSets();
    QSet<QString> recordedRemoteNames() const;
    void recordRemoteNames(const QStringList &names);
    void storeRemoteModificationDate();

    platform::UserDefaults &defaults() const;
    platform::KeyValueStore &keyValueStore() const;

    QString m_localFolder;
    QString m_remoteFolder;
    Environment m_environment;
    RBFileSyncDelegate *m_delegate = nullptr;
    bool m_watching = false;
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    QTimer *m_updateTimer = nullptr;
    // Orders every change of the two folders, the background copy-up included.
    std::shared_ptr<std::mutex> m_folderLock;
};
