#pragma once

// A stream of change events for one folder, read from inotify on the main thread.
//
// The folder and every real subfolder below it are watched (symbolic links are never
// followed). Each change is reported under the folder's top-level entry it happened in, so a
// rewrite inside a package names the package. Changes are coalesced: the first change after a
// quiet period opens a window of `latency` seconds, and when it closes one batch of distinct
// paths (flags merged) is delivered. A batch that grows too large, or an overflow of the
// kernel's queue, becomes a single rescan event for the folder. When the folder itself goes
// away, the stream waits for a folder to appear at its path again and then watches that one,
// reporting it as a changed root to be compared whole.

#include "platform/foundation/Error.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

class QSocketNotifier;

namespace platform {

struct FolderEvent {
    enum Flag : quint32 {
        Created = 1u << 0,
        Removed = 1u << 1,
        Modified = 1u << 2,     // contents or attributes, or anything inside a subfolder
        Renamed = 1u << 3,      // a rename; moves in or out also carry Created or Removed
        MustRescan = 1u << 4,   // events were lost: compare the whole folder again
        RootChanged = 1u << 5,  // the watched folder itself was removed or moved away
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    QString path;   // the watched folder, or the top-level entry in it that changed
    Flags flags;
    quint64 id = 0; // increasing over the whole process
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FolderEvent::Flags)

class FolderEvents : public QObject {
    Q_OBJECT
public:
    FolderEvents(const QString &folderPath, double latencySeconds, QObject *parent = nullptr);
    ~FolderEvents() override;

    QString folderPath() const { return root_; }
    double latency() const { return latency_; }

    // Starts (or restarts) watching. False, with the reason in error, when the folder is
    // missing, is not a folder or cannot be watched within the system's inotify limits.
    bool start(Error *error = nullptr);
    // The same in two steps, for a caller that lists the folder itself: startFolderOnly
    // watches the folder alone, before the listing; watchSubfolders then watches the real
    // subfolders the listing found (their names), or reads the folder for them when given
    // none. Spares reading a large folder twice. watchSubfolders fails, and stops the stream,
    // only when the system's limits are reached.
    bool startFolderOnly(Error *error = nullptr);
    bool watchSubfolders(const std::optional<QStringList> &names, Error *error = nullptr);
    // Stops watching and drops what has not been delivered yet.
    void stop();
    bool isRunning() const { return fd_ >= 0; }

    // The number of distinct paths a batch may hold before it becomes a rescan.
    static constexpr int DefaultBatchLimit = 4096;
    void setBatchLimitForTesting(int limit) { batchLimit_ = limit; }

Q_SIGNALS:
    void eventsArrived(const QList<platform::FolderEvent> &batch);

private:
    struct RawEvent;

    void readEvents();
    void handleRead(const char *buffer, qsizetype length);
    void handleEvent(const RawEvent &event, bool paired);
    void deliver();

    // Adds watches for the folder at rel (relative to the root, "" for the root) and every
    // real folder below it. False only when the system's limits are reached.
    bool watchTree(const QString &rel, Error *error);
    int addWatch(const QString &rel, int *failure);
    void unwatchTree(const QString &rel);
    void renameTree(const QString &from, const QString &to);
    void dropAllWatches();
    // Watches the folder again when it is back, else the nearest folder above it for the next
    // step of its path.
    void awaitRoot();
    // Watches the folder above the watched one for the watched one's removal or move.
    void watchAbove();
    void rootWentAway(FolderEvent::Flags how);

    void note(const QString &path, FolderEvent::Flags flags);
    QString absolute(const QString &rel) const;

    QString root_;
    double latency_;
    int batchLimit_ = DefaultBatchLimit;

    int fd_ = -1;
    int rootWd_ = -1;
    int ancestorWd_ = -1;               // the folder above; while the folder is gone, the nearest one that is there
    QSocketNotifier *notifier_ = nullptr;
    QHash<int, QString> watches_;       // watch descriptor -> folder relative to the root
    QHash<quint32, QString> movedFrom_; // cookie -> folder moved away within the current read

    QTimer window_;
    QList<FolderEvent> pending_;
    QHash<QString, qsizetype> pendingIndex_;
    bool pendingRescan_ = false;
};

} // namespace platform
