/*
 * Keeps a local folder and a folder in the cloud container alike, item by item. Construction
 * starts a background container look-up; its completion on the main thread sets the remote folder
 * and starts watching, and later folder changes pass through a coalescing timer to update() and
 * sync(). A synchronisation first goes through the local items, copying up or trashing, then lists
 * both sides again and copies down, and finally records the remote names that will tell a deletion
 * from an item never uploaded. The folder mutex covers these steps as well as single uploads,
 * renames and removals.
 */
#include "app/themes/RBFileSync.h"

#include "app/themes/TreeCopy.h"

#include "platform/app/SystemVersion.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/ubiquity/CloudContainer.h"
#include "platform/ubiquity/KeyValueStore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <optional>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using TreeCopy::MayCopyFile;

// Rapid changes to the remote folder (a copy in progress) make one synchronisation.
constexpr int UpdateCoalescingMs = 500;

struct Item {
    QString name;
    QString path;
    std::optional<timespec> modified;   // none when it could not be read
};

// Strictly later: equal times give false both ways, so neither twin replaces the other.
// Nanoseconds decide within one second: (100, 5) is later than (100, 4).
bool isLater(const timespec &a, const timespec &b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// The folder's visible items, by name, without descending. Symbolic links are left out: a link
// names something outside the mirror, which is neither copied nor removed. None when the folder
// cannot be read, which is not the same as an empty folder.
std::optional<QList<Item>> listFolder(const QString &folder)
{
    DIR *dir = ::opendir(encoded(folder).constData());
    if (!dir)
        return std::nullopt;
    QList<Item> items;
    bool failed = false;
    for (;;) {
        // readdir returns null both at the end and on an error; errno, cleared beforehand, tells
        // them apart. A partial listing must not pass for a full one, because absent names can be
        // read as deletions.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        // Besides the dot entries this hides the .sync- staging names of copyItemInto, so a
        // leftover of an interrupted copy is not mirrored.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        Item item{name, folder + QLatin1Char('/') + name, std::nullopt};
        struct stat st;
        // An item that cannot be examined stays in the list without a time, so its name still
        // counts as present and is not taken for deleted.
        if (::lstat(encoded(item.path).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
                continue;
            item.modified = st.st_mtim;
        }
        items << item;
    }
    ::closedir(dir);
    if (failed)
        return std::nullopt;
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.name < b.name; });
    return items;
}

const Item *findByName(const QList<Item> &items, const QString &name)
{
    for (const Item &item : items) {
        if (item.name == name)
            return &item;
    }
    return nullptr;
}

bool removeItem(const QString &path)
{
    struct stat st;
    // Something already gone counts as removed. lstat looks at a link itself, so a link is
    // unlinked and its target stays.
    if (::lstat(encoded(path).constData(), &st) != 0)
        return errno == ENOENT;
    if (S_ISDIR(st.st_mode))
        return QDir(path).removeRecursively();
    return ::unlink(encoded(path).constData()) == 0;
}

// Renames unless something is at the target.
bool renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean that the kernel or file system lacks the flag; others, such as EEXIST
    // for an occupied target, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat st;
    return ::lstat(to.constData(), &st) != 0 && errno == ENOENT && ::rename(from.constData(), to.constData()) == 0;
}

// Puts a copy of source at folder/name. The copy is made complete under a hidden name beside
// its destination and then swapped in, so a failed copy leaves whatever was there intact.
bool copyItemInto(const QString &source, const QString &folder, const QString &name, const MayCopyFile &mayCopy)
{
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    // Staging inside the destination folder keeps both names on one file system, which rename
    // requires; the random tag keeps two copies from sharing a staging name.
    const QString staging = folder + QStringLiteral("/.sync-") + tag;
    const QString destination = folder + QLatin1Char('/') + name;
    if (!TreeCopy::copyTree(source, staging, TreeCopy::Links::Skip, mayCopy)) {
        removeItem(staging);
        return false;
    }
    struct stat st;
    const bool replacing = ::lstat(encoded(destination).constData(), &st) == 0;
    const QByteArray staged = encoded(staging), target = encoded(destination);
    if (!replacing) {
        if (renameNoReplace(staged, target))
            return true;
        removeItem(staging);
        return false;
    }
    if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        removeItem(staging);   // now the old item
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        removeItem(staging);
        return false;
    }
    // No atomic exchange on this file system: move the old item aside first.
    const QByteArray aside = encoded(folder + QStringLiteral("/.sync-old-") + tag);
    if (::rename(target.constData(), aside.constData()) != 0) {
        removeItem(staging);
        return false;
    }
    // If the new item cannot take the name, the old one is moved back to it.
    if (::rename(staged.constData(), target.constData()) != 0) {
        ::rename(aside.constData(), target.constData());
        removeItem(staging);
        return false;
    }
    removeItem(QFile::decodeName(aside));
    return true;
}

QString childPath(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0;
}

} // namespace

RBFileSync::RBFileSync(const QString &localFolder, QObject *parent)
    : RBFileSync(localFolder, Environment(), parent)
{
}

RBFileSync::RBFileSync(const QString &localFolder, Environment environment, QObject *parent)
    : QObject(parent)
    , m_localFolder(localFolder)
    , m_environment(std::move(environment))
    , m_folderLock(std::make_shared<std::mutex>())
{
    // Comes last, once the members are set, because the completion goes on to use them when it
    // runs startWatching on the main thread.
    updateDocumentStorageContainerURLWithCompletionHandler([this] { startWatching(); });
}

RBFileSync::~RBFileSync()
{
    qDebug("%s %s %d", "RBFileSync", "dealloc", __LINE__);
    // The account observer registered in startWatching captures this, so it must be gone before
    // the object is.
    platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void *>(this));
}

platform::UserDefaults &RBFileSync::defaults() const
{
    return m_environment.defaults ? *m_environment.defaults : platform::UserDefaults::standard();
}

platform::KeyValueStore &RBFileSync::keyValueStore() const
{
    return m_environment.keyValueStore ? *m_environment.keyValueStore : platform::KeyValueStore::defaultStore();
}

void RBFileSync::updateDocumentStorageContainerURLWithCompletionHandler(std::function<void()> completion)
{
    std::function<QString()> lookup = m_environment.containerLookup;
    if (!lookup)
        lookup = [] { return platform::CloudContainer::ubiquityContainerPath(); };
    platform::runThenOnMain(
        platform::DispatchQueue::global(), lookup,
        [this, completion](const QString &container) {
            // An empty container path clears the remote folder, which makes the mirroring methods
            // return at once until a later look-up finds one; completion runs in either case.
            if (container.isEmpty()) {
                setRemoteFolder({});
            } else {
                const QString folder = childPath(container, remoteFolderName());
                if (!exists(folder))
                    QDir().mkpath(folder);
                setRemoteFolder(folder);
                storeRemoteModificationDate();
            }
            if (completion)
                completion();
        },
        platform::DispatchContext(this));
}

void RBFileSync::setRemoteFolder(const QString &folder)
{
    if (folder == m_remoteFolder)
        return;
    m_remoteFolder = folder;
    // On the first look-up the timer does not exist yet, and startWatching sets the watch up
    // itself. Later ones, after an account change, must move it to the new folder.
    if (m_watching)
        watchRemoteFolder();
    Q_EMIT remoteFolderChanged(m_remoteFolder);
}

void RBFileSync::startWatching()
{
    if (m_watching)
        return;
    m_watching = true;
    copyColourSets();

    m_updateTimer = new QTimer(this);
    m_updateTimer->setSingleShot(true);
    m_updateTimer->setInterval(UpdateCoalescingMs);
    connect(m_updateTimer, &QTimer::timeout, this, &RBFileSync::update);
    watchRemoteFolder();
    // The watch's initial gathering has finished.
    QTimer::singleShot(0, this, &RBFileSync::update);

    if (platform::SystemVersion::foundationVersionNumber() > 944.99) {
        platform::NotificationCenter::defaultCenter().addObserver(
            platform::UbiquityIdentityDidChangeNotification, nullptr,
            [this](const platform::Notification &) { iCloudAccountDidChange(); }, this);
    }
}

void RBFileSync::watchRemoteFolder()
{
    m_watcher.reset();
    if (m_remoteFolder.isEmpty())
        return;
    m_watcher = std::make_unique<QFileSystemWatcher>(QStringList{m_remoteFolder});
    // Starting a running timer restarts it, so changes at 0, 200 and 400 ms lead to one update at
    // about 900 ms.
    connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, m_updateTimer, qOverload<>(&QTimer::start));
}

void RBFileSync::copyColourSets()
{
    platform::KeyValueStore &store = keyValueStore();
    store.synchronize();
    // Twelve keys, BGColorSet0 to BGColorSetTitle5, go one way from the cloud store to the
    // defaults; a key absent there leaves the local value alone.
    for (int index = 0; index <= 5; ++index) {
        for (const char *format : {"BGColorSet%1", "BGColorSetTitle%1"}) {
            const QString key = QString::fromLatin1(format).arg(index);
            const QVariant value = store.objectForKey(key);
            if (value.isValid())
                defaults().setObject(key, value);
        }
    }
}

void RBFileSync::update()
{
    qDebug("%s %s %d", "RBFileSync", "update:", __LINE__);
    qDebug("_query %d", m_remoteFolder.isEmpty() ? 0 : int(listFolder(m_remoteFolder).value_or(QList<Item>()).size()));
    sync();
}

void RBFileSync::iCloudAccountDidChange()
{
    // Another account may have another container, or none, so the path is looked up again before
    // synchronising.
    updateDocumentStorageContainerURLWithCompletionHandler([this] { sync(); });
}

void RBFileSync::updateIfNecessary()
{
    if (m_remoteFolder.isEmpty())
        return;
    const QDateTime stored = defaults().objectForKey(modificationDateKey()).toDateTime();
    const QDateTime current = QFileInfo(m_remoteFolder).lastModified();
    // With no stored date there is nothing to compare with, so it synchronises. sync() stores the
    // date when it ends, so a stored 10:00 against a folder time of 10:05 means a change since.
    if (!stored.isValid() || current > stored) {
        qDebug("Update sync");
        sync();
    }
}

QSet<QString> RBFileSync::recordedRemoteNames() const
{
    const QVariantMap record = defaults().dictionaryForKey(remoteRecordKey());
    // A record of another container says nothing about this one.
    if (record.value(QStringLiteral("RemoteFolder")).toString() != m_remoteFolder)
        return {};
    QSet<QString> names;
    for (const QVariant &name : record.value(QStringLiteral("Names")).toList())
        names.insert(name.toString());
    return names;
}

void RBFileSync::recordRemoteNames(const QStringList &names)
{
    defaults().setObject(remoteRecordKey(), QVariantMap{{QStringLiteral("RemoteFolder"), m_remoteFolder},
                                                        {QStringLiteral("Names"), names}});
}

void RBFileSync::storeRemoteModificationDate()
{
    const QFileInfo info(m_remoteFolder);
    defaults().setObject(modificationDateKey(), info.exists() ? QVariant(info.lastModified()) : QVariant());
}

void RBFileSync::sync()
{
    if (platform::SystemVersion::foundationVersionNumber() <= 999.9 || m_localFolder.isEmpty() || m_remoteFolder.isEmpty())
        return;
    // A missing local folder is created, else its listing would fail and nothing would come down.
    if (!exists(m_localFolder))
        QDir().mkpath(m_localFolder);

    QStringList changes;
    {
        // Held for the listings and copies but released before the delegate is called: the mutex
        // is not recursive, so a delegate calling renameFile or localFileDeleted from syncDidEnd
        // could otherwise deadlock.
        std::lock_guard<std::mutex> lock(*m_folderLock);
        const MayCopyFile &mayCopy = m_environment.mayCopyFile;
        const std::optional<QList<Item>> local = listFolder(m_localFolder);
        const std::optional<QList<Item>> remote = listFolder(m_remoteFolder);
        // Without both listings nothing can be told apart from a deletion: change nothing.
        if (local && remote) {
            // With A and B recorded, A on the remote and A, B and C here, B is trashed as deleted
            // elsewhere and C, never recorded, is copied up.
            QSet<QString> held = recordedRemoteNames();
            // An empty remote folder where the record knows items is more likely one not yet
            // delivered than one emptied: treat every local item as never uploaded.
            if (remote->isEmpty())
                held.clear();

            // Local to remote.
            for (const Item &item : *local) {
                // Without a time it cannot be compared, so it is neither uploaded nor trashed this
                // round.
                if (!item.modified)
                    continue;
                const Item *twin = nullptr;
                bool pendingDownload = false;
                for (const Item &candidate : *remote) {
                    if (candidate.name != item.name)
                        continue;
                    // A twin not yet downloaded cannot be compared; the flag keeps its local item
                    // from being taken for deleted or copied over it.
                    if (!platform::CloudContainer::isDownloaded(candidate.path)) {
                        platform::CloudContainer::startDownloading(candidate.path);
                        pendingDownload = true;
                        continue;
                    }
                    twin = &candidate;
                }
                const QString remotePath = childPath(m_remoteFolder, item.name);
                if (twin) {
                    if (twin->modified && isLater(*item.modified, *twin->modified)
                        && copyItemInto(item.path, m_remoteFolder, item.name, mayCopy))
                        changes << remotePath;
                } else if (pendingDownload) {
                    // It comes down once downloaded.
                } else if (held.contains(item.name)) {
                    // Removed on another device since the last synchronisation.
                    if (QFile::moveToTrash(item.path))
                        changes << remotePath;
                } else if (copyItemInto(item.path, m_remoteFolder, item.name, mayCopy)) {
                    changes << remotePath;
                }
            }

            // Remote to local.
            const std::optional<QList<Item>> localNow = listFolder(m_localFolder);
            // Listed afresh, since the first pass may have added remote items and trashed local
            // ones.
            const std::optional<QList<Item>> remoteNow = listFolder(m_remoteFolder);
            if (localNow && remoteNow) {
                for (const Item &item : *remoteNow) {
                    if (!item.modified) {
                        qDebug("failed to get resource");
                        continue;
                    }
                    if (!platform::CloudContainer::isDownloaded(item.path)) {
                        platform::CloudContainer::startDownloading(item.path);
                        continue;
                    }
                    const QString localPath = childPath(m_localFolder, item.name);
                    if (const Item *twin = findByName(*localNow, item.name)) {
                        if (twin->modified && isLater(*item.modified, *twin->modified)
                            && copyItemInto(item.path, m_localFolder, item.name, mayCopy))
                            changes << localPath;
                    } else if (copyItemInto(item.path, m_localFolder, item.name, mayCopy)) {
                        changes << localPath;
                    }
                }
            }

            // Read again so that the names just uploaded are recorded: C from the example above
            // becomes a known name, and its later absence from the remote will count as a
            // deletion. If the listing fails, the previous record stays.
            if (const std::optional<QList<Item>> after = listFolder(m_remoteFolder)) {
                QStringList names;
                for (const Item &item : *after)
                    names << item.name;
                recordRemoteNames(names);
            }
        }
    }

    if (m_delegate)
        m_delegate->syncDidEnd(changes);
    qDebug("sync end");
    // Done after the copies, because those into the remote folder change its time; dated earlier,
    // the mirror's own writes would look like a change to updateIfNecessary.
    storeRemoteModificationDate();
}

void RBFileSync::addFileToRemote(const QString &localPath)
{
    if (m_remoteFolder.isEmpty())
        return;
    const QString remoteFolder = m_remoteFolder;
    const QString name = QFileInfo(localPath).fileName();
    // The task works on copies and a shared mutex and never touches this object, which may be gone
    // before it runs.
    const std::shared_ptr<std::mutex> folderLock = m_folderLock;
    const MayCopyFile mayCopy = m_environment.mayCopyFile;
    platform::DispatchQueue::global().async([=] {
        std::lock_guard<std::mutex> lock(*folderLock);
        // Checked when the task runs, not when it was queued, so a bundle removed meanwhile is
        // skipped. An existing remote item is replaced without comparing times.
        struct stat st;
        // A link would upload whatever it points at.
        if (name.isEmpty() || ::lstat(encoded(localPath).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            return;
        if (!copyItemInto(localPath, remoteFolder, name, mayCopy))
            qDebug("error %s", qPrintable(QStringLiteral("could not copy \"%1\" to the cloud container").arg(name)));
    });
}

void RBFileSync::renameFile(const QString &oldPath, const QString &newPath)
{
    if (m_remoteFolder.isEmpty())
        return;
    // Without this the next synchronisation would upload the new name and bring the old one down
    // again. A remote that lacks the old name is left alone.
    const QString from = childPath(m_remoteFolder, QFileInfo(oldPath).fileName());
    const QString to = childPath(m_remoteFolder, QFileInfo(newPath).fileName());
    std::lock_guard<std::mutex> lock(*m_folderLock);
    if (from == to || !exists(from))
        return;
    // Never over another remote item.
    renameNoReplace(encoded(from), encoded(to));
}

void RBFileSync::localFileDeleted(const QString &localPath)
{
    if (m_localFolder.isEmpty() || m_remoteFolder.isEmpty())
        return;
    const QString name = QFileInfo(localPath).fileName();
    // A path ending in a slash has no file name; the twin would then be the remote folder itself,
    // and removing it would delete everything in it.
    if (name.isEmpty())
        return;
    const QString twin = childPath(m_remoteFolder, name);
    std::lock_guard<std::mutex> lock(*m_folderLock);
    // The twin goes too because the next synchronisation would otherwise copy the bundle back
    // down.
    if (exists(twin))
        removeItem(twin);
}
