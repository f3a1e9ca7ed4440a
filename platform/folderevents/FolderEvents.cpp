/*
 * Turns raw inotify reads into batches of change events for one folder tree. When the descriptor
 * has data, the reading code splits the buffer, pairs the halves of renames, keeps the table of
 * watch descriptors in step with the tree and merges flags per path, until a single-shot timer
 * hands the batch out. While the stream runs it is in one of two states: rootWd_ is set and the
 * folder is watched, or rootWd_ is -1 and only a folder above is watched, waiting for the path to
 * come back. The descriptor must be opened by startFolderOnly before subfolders can be added.
 */
#include "platform/folderevents/FolderEvents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The folder above the watched one: its removal or move shows there at once, even while the
// folder is held open (then the folder's own delete event waits for the last close).
constexpr quint32 AboveMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// IN_ONLYDIR makes the kernel refuse anything but a folder, so a name that turned into a file
// between listing and watching fails to be added and is passed over.
constexpr quint32 WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY
                              | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Reads per wake-up; a steady stream must not keep the main thread in here for ever. The
// notifier fires again while data is left.
constexpr int MaxReadsPerWakeUp = 64;

// Event ids keep increasing across streams, so a stream made again after a folder switch
// never repeats an id the application has already recorded. Main thread only.
quint64 lastIssuedId = 0;

// "a/b/c" gives "a"; a path without a slash is returned whole.
QString topLevelName(const QString &rel)
{
    const qsizetype slash = rel.indexOf(QLatin1Char('/'));
    return slash < 0 ? rel : rel.left(slash);
}

// An empty rel stands for the root and adds no slash, so relative paths in the watch table never
// start with one. The prefix tests in unwatchTree and renameTree depend on that form.
QString joined(const QString &rel, const QString &name)
{
    return rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
}

// Tells a shortage in the system, which would hit the next folder as well, from a failure that
// concerns one folder. watchTree gives up on the first kind and skips past the second.
bool isLimitErrno(int code)
{
    return code == ENOSPC || code == ENOMEM || code == EMFILE || code == ENFILE;
}

// ENOSPC from inotify means the watch limit, not a full disk, so the text of strerror would
// mislead here. The raw code is still kept in the error.
Error watchError(const QString &path, int code)
{
    QString reason;
    switch (code) {
    case ENOENT: reason = QStringLiteral("the folder does not exist"); break;
    case ENOTDIR: reason = QStringLiteral("it is not a folder"); break;
    case ENOSPC: reason = QStringLiteral("the system's limit of inotify watches is reached"); break;
    case EMFILE: reason = QStringLiteral("the system's limit of inotify instances is reached"); break;
    default: reason = QString::fromLocal8Bit(std::strerror(code)); break;
    }
    return Error::make(PosixErrorDomain, code, QStringLiteral("Cannot watch %1: %2").arg(path, reason));
}

} // namespace

// One inotify_event copied out of the read buffer with its name decoded, so that handleRead can
// look at a whole read before the first event is acted on.
struct FolderEvents::RawEvent {
    int wd = -1;
    quint32 mask = 0;
    // Joins the two halves of a rename; the kernel leaves it 0 for other events.
    quint32 cookie = 0;
    QString name;
};

// Only prepares the timer; nothing is watched before a start call. The cleaned path has no
// trailing slash, which the string work on root_ in awaitRoot relies on.
FolderEvents::FolderEvents(const QString &folderPath, double latencySeconds, QObject *parent)
    : QObject(parent)
    , root_(QDir::cleanPath(folderPath))
    , latency_(latencySeconds)
{
    window_.setSingleShot(true);
    // The coarse default may fire a twentieth of the latency late.
    window_.setTimerType(Qt::PreciseTimer);
    // Rounds to whole milliseconds: 0.0016 s becomes 1.6 + 0.5 = 2.1 and is cut to 2. A negative
    // latency becomes 0.
    window_.setInterval(qMax(0, int(latencySeconds * 1000.0 + 0.5)));
    connect(&window_, &QTimer::timeout, this, &FolderEvents::deliver);
}

FolderEvents::~FolderEvents()
{
    stop();
}

bool FolderEvents::start(Error *error)
{
    // The order matters: the folder's own watch must exist before its subfolders are read, or one
    // created in between would be missed. If the second step fails, it has already stopped the
    // stream.
    return startFolderOnly(error) && watchSubfolders(std::nullopt, error);
}

bool FolderEvents::startFolderOnly(Error *error)
{
    // A restart begins with empty tables, and events not yet delivered are dropped.
    stop();
    // Non-blocking is required: readEvents reads until nothing is left, and on a blocking
    // descriptor that last read would hang the main thread.
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        if (error)
            *error = watchError(root_, errno);
        return false;
    }
    int failure = 0;
    rootWd_ = addWatch(QString(), &failure);
    if (rootWd_ < 0) {
        if (error)
            *error = watchError(root_, failure);
        // Closes the descriptor, so isRunning() is false after a failed start.
        stop();
        return false;
    }
    watchAbove();
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
}

bool FolderEvents::watchSubfolders(const std::optional<QStringList> &names, Error *error)
{
    // Without a running stream this returns false and leaves error untouched.
    if (fd_ < 0)
        return false;
    Error limit;
    bool ok = true;
    if (!names) {
        // This adds the folder's own watch a second time. inotify returns the same descriptor for
        // the same folder, so rootWd_ stays valid.
        ok = watchTree(QString(), &limit);
    } else {
        for (const QString &name : *names) {
            if (!watchTree(name, &limit)) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        if (error)
            *error = limit;
        stop();
    }
    return ok;
}

void FolderEvents::watchAbove()
{
    if (ancestorWd_ >= 0)
        ::inotify_rm_watch(fd_, ancestorWd_);
    ancestorWd_ = -1;
    const QString above = QFileInfo(root_).path();
    // The path of "/" is "/" itself: there is no folder above it, and ancestorWd_ stays -1.
    if (above != root_)
        ancestorWd_ = ::inotify_add_watch(fd_, QFile::encodeName(above).constData(), AboveMask);
}

// The loss is noted first, because awaitRoot may find a new folder at the path at once and note
// that too. Both then merge into one event for root_: a delete followed by a quick re-creation
// arrives as Removed and Created together with RootChanged and MustRescan.
void FolderEvents::rootWentAway(FolderEvent::Flags how)
{
    note(root_, FolderEvent::RootChanged | how);
    dropAllWatches();
    awaitRoot();
}

void FolderEvents::stop()
{
    window_.stop();
    // The notifier must go before its descriptor is closed, since the system may reuse that number
    // for another file.
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);   // removes every watch with it
    fd_ = -1;
    rootWd_ = -1;
    ancestorWd_ = -1;
    watches_.clear();
    movedFrom_.clear();
    pending_.clear();
    pendingIndex_.clear();
    pendingRescan_ = false;
}

QString FolderEvents::absolute(const QString &rel) const
{
    return rel.isEmpty() ? root_ : root_ + QLatin1Char('/') + rel;
}

int FolderEvents::addWatch(const QString &rel, int *failure)
{
    // The folder itself may be reached through a link; nothing below it is.
    const quint32 mask = rel.isEmpty() ? WatchMask : WatchMask | IN_DONT_FOLLOW;
    const int wd = ::inotify_add_watch(fd_, QFile::encodeName(absolute(rel)).constData(), mask);
    if (wd < 0) {
        *failure = errno;
        return -1;
    }
    // A folder that is already watched gives back its existing descriptor, so insert replaces the
    // stored path and the table keeps one entry per descriptor.
    watches_.insert(wd, rel);
    return wd;
}

// Walks the tree with a list of folders still to visit in place of recursion, so depth costs no
// call stack. A folder that cannot be watched or opened is skipped; only a system limit ends the
// walk early, leaving the watches added so far to the caller.
bool FolderEvents::watchTree(const QString &rel, Error *limitError)
{
    QStringList todo{rel};
    while (!todo.isEmpty()) {
        const QString current = todo.takeLast();
        int failure = 0;
        if (addWatch(current, &failure) < 0) {
            if (isLimitErrno(failure)) {
                if (limitError)
                    *limitError = watchError(absolute(current), failure);
                return false;
            }
            continue;   // gone again, replaced by a file or a link, or unreadable
        }
        // Listed after the watch is in place, so a subfolder made meanwhile is not missed.
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (current.isEmpty() ? 0 : O_NOFOLLOW);
        const int dirFd = ::open(QFile::encodeName(absolute(current)).constData(), flags);
        if (dirFd < 0)
            continue;
        // On success dir owns dirFd and closedir closes both; only when this call fails must dirFd
        // be closed by hand.
        DIR *dir = ::fdopendir(dirFd);
        if (!dir) {
            ::close(dirFd);
            continue;
        }
        while (const struct dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            bool isDir = entry->d_type == DT_DIR;
            // Some file systems do not fill in the type. The stat does not follow links, so a link
            // to a folder is still not entered.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            if (isDir)
                todo.append(joined(current, QFile::decodeName(entry->d_name)));
        }
        ::closedir(dir);
    }
    return true;
}

void FolderEvents::unwatchTree(const QString &rel)
{
    // The slash keeps neighbours apart: dropping "ab" must not drop "abc".
    const QString prefix = rel + QLatin1Char('/');
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it.value() == rel || it.value().startsWith(prefix)) {
            ::inotify_rm_watch(fd_, it.key());
            // erase returns the next entry, so the iterator is advanced only in the other branch.
            // The IN_IGNORED event that follows each removal finds no entry and is ignored by
            // handleEvent.
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
}

// A watch follows the folder itself and not its path, so after a rename only the stored paths need
// changing. With from "a/b" and to "c", the entry "a/b/x" becomes "c" + "/x".
void FolderEvents::renameTree(const QString &from, const QString &to)
{
    const QString prefix = from + QLatin1Char('/');
    for (auto it = watches_.begin(); it != watches_.end(); ++it) {
        if (it.value() == from || it.value().startsWith(prefix))
            it.value() = to + it.value().mid(from.size());
    }
}

// The watch on the folder above is not in this table and stays until awaitRoot replaces it.
// Setting rootWd_ to -1 is what switches handleEvent to waiting.
void FolderEvents::dropAllWatches()
{
    for (auto it = watches_.cbegin(); it != watches_.cend(); ++it)
        ::inotify_rm_watch(fd_, it.key());
    watches_.clear();
    rootWd_ = -1;
}

void FolderEvents::awaitRoot()
{
    if (fd_ < 0)
        return;
    if (ancestorWd_ >= 0) {
        ::inotify_rm_watch(fd_, ancestorWd_);
        ancestorWd_ = -1;
    }
    // Another round is needed when the next step of the path appeared before the watch was set, or
    // when the folder exists but could not be watched. The bound keeps a path that changes all the
    // time from holding the main thread.
    for (int attempt = 0; attempt < 64; ++attempt) {
        struct stat st {};
        if (::stat(QFile::encodeName(root_).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            int failure = 0;
            rootWd_ = addWatch(QString(), &failure);
            if (rootWd_ >= 0) {
                // The watches come before the note, so changes made while the application compares
                // the folder are still seen.
                watchTree(QString(), nullptr);
                note(root_, FolderEvent::RootChanged | FolderEvent::Created | FolderEvent::MustRescan);
                watchAbove();
                return;
            }
        }
        // The nearest folder above that exists, watched for the next step of the path; looked
        // at again afterwards, since that step may have appeared meanwhile.
        QString above = QFileInfo(root_).path();
        while (above != QLatin1String("/") && !QFileInfo(above).isDir())
            above = QFileInfo(above).path();
        ancestorWd_ = ::inotify_add_watch(fd_, QFile::encodeName(above).constData(), AboveMask);
        // Finds the first missing step. For root_ "/a/b/c" with only "/a" present, above is "/a",
        // below is "b" and step is "/a/b". The root needs its own case because "/" already ends in
        // the slash.
        const QString below = root_.mid(above == QLatin1String("/") ? 1 : above.size() + 1).section(QLatin1Char('/'), 0, 0);
        const QString step = (above == QLatin1String("/") ? QString() : above) + QLatin1Char('/') + below;
        if (ancestorWd_ < 0 || !QFileInfo(step).isDir())
            return;
        ::inotify_rm_watch(fd_, ancestorWd_);
        ancestorWd_ = -1;
    }
}

// Called by the notifier and once more by deliver. Each read is handled completely before the
// next, and an empty queue shows up as a failed read that ends the loop.
void FolderEvents::readEvents()
{
    if (fd_ < 0)
        return;
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (int i = 0; i < MaxReadsPerWakeUp; ++i) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        handleRead(buffer, length);
    }
}

// Works in two passes: the first copies out the events and collects the rename cookies, the second
// handles them. A MOVED_FROM can only be judged once it is known whether its MOVED_TO follows.
void FolderEvents::handleRead(const char *buffer, qsizetype length)
{
    QList<RawEvent> events;
    QSet<quint32> fromCookies, toCookies;
    qsizetype offset = 0;
    while (offset + qsizetype(sizeof(struct inotify_event)) <= length) {
        struct inotify_event header;
        std::memcpy(&header, buffer + offset, sizeof header);
        const qsizetype nameStart = offset + qsizetype(sizeof header);
        // A record whose name would run past the data read ends the loop.
        if (nameStart + qsizetype(header.len) > length)
            break;
        RawEvent event{header.wd, header.mask, header.cookie, {}};
        // The kernel pads names with zero bytes and counts them in len: "ab" may come with len 16,
        // and qstrnlen cuts it back to 2.
        if (header.len > 0)
            event.name = QFile::decodeName(QByteArray(buffer + nameStart, qstrnlen(buffer + nameStart, header.len)));
        if (header.mask & IN_MOVED_FROM)
            fromCookies.insert(header.cookie);
        if (header.mask & IN_MOVED_TO)
            toCookies.insert(header.cookie);
        events.append(std::move(event));
        offset = nameStart + qsizetype(header.len);
    }
    // Both halves of a rename in this read: a rename inside the folder, not a move in or out.
    for (const RawEvent &event : std::as_const(events)) {
        // With cookie 7 in both sets, both halves count as paired; with 7 only in fromCookies, the
        // entry is taken as moved out.
        const bool paired = (event.mask & (IN_MOVED_FROM | IN_MOVED_TO)) && fromCookies.contains(event.cookie)
                            && toCookies.contains(event.cookie);
        handleEvent(event, paired);
    }
    // Pairs are matched within one read only, so no cookie may carry over to the next.
    movedFrom_.clear();
}

// The order of the tests matters: an overflow carries no watch descriptor and comes first, then
// the folder above, then the waiting state, and only then the table of watched folders.
void FolderEvents::handleEvent(const RawEvent &event, bool paired)
{
    if (event.mask & IN_Q_OVERFLOW) {
        note(root_, FolderEvent::MustRescan);
        // Folders made while events were lost have no watch yet.
        if (rootWd_ >= 0)
            watchTree(QString(), nullptr);
        return;
    }
    // ancestorWd_ is -1 when there is no such watch, and that value must not match an event.
    if (event.wd == ancestorWd_ && ancestorWd_ >= 0) {
        if (rootWd_ < 0) {
            awaitRoot();   // something appeared on the way to the folder, or the way went
        } else if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) && event.name == QFileInfo(root_).fileName()) {
            rootWentAway(event.mask & IN_DELETE ? FolderEvent::Removed : FolderEvent::Renamed);
        } else if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            rootWentAway(event.mask & IN_DELETE_SELF ? FolderEvent::Removed : FolderEvent::Renamed);
        }
        return;
    }
    if (rootWd_ < 0)
        return;   // the watched folder is gone: only its return is reported
    const auto found = watches_.constFind(event.wd);
    if (found == watches_.cend())
        return;   // a watch already dropped
    const QString rel = found.value();

    if (event.name.isEmpty()) {
        // An event about a watched folder itself.
        if (event.wd == rootWd_) {
            if (event.mask & IN_DELETE_SELF) {
                rootWentAway(FolderEvent::Removed);
            } else if (event.mask & IN_MOVE_SELF) {
                rootWentAway(FolderEvent::Renamed);
            } else if (event.mask & (IN_UNMOUNT | IN_IGNORED)) {
                // The watch ended without saying whether the folder was removed or moved, so
                // RootChanged is noted alone.
                rootWentAway({});
            } else if (event.mask & IN_ATTRIB) {
                note(root_, FolderEvent::Modified);
            }
        } else if (event.mask & IN_IGNORED) {
            // This is where a deleted subfolder leaves the table; its IN_DELETE in the parent does
            // not touch it.
            watches_.remove(event.wd);
        } else if (event.mask & IN_ATTRIB) {
            note(absolute(topLevelName(rel)), FolderEvent::Modified);
        }
        return;
    }

    const QString child = joined(rel, event.name);
    if (event.mask & IN_ISDIR) {
        if (event.mask & IN_CREATE) {
            // The whole tree is walked, since subfolders may already have been made in the new
            // folder before this event was read.
            watchTree(child, nullptr);
        } else if (event.mask & IN_MOVED_FROM) {
            // A folder moved out lives on elsewhere with its watches, which would go on reporting
            // changes under the old path.
            if (paired)
                movedFrom_.insert(event.cookie, child);
            else
                unwatchTree(child);
        } else if (event.mask & IN_MOVED_TO) {
            // The cookie is stored only when the first half came from a folder in the table. A
            // folder moved in from the one above has none and gets new watches.
            if (paired && movedFrom_.contains(event.cookie))
                renameTree(movedFrom_.take(event.cookie), child);
            else
                watchTree(child, nullptr);
        }
    }

    if (!rel.isEmpty()) {
        // Anything below a top-level folder changes that folder (a package's contents).
        note(absolute(topLevelName(rel)), FolderEvent::Modified);
        return;
    }
    // One event may set several flags. A rename from "a" to "b" at the top level notes both paths
    // as Renamed; a move out adds Removed to the old path.
    FolderEvent::Flags flags;
    if (event.mask & IN_CREATE)
        flags |= FolderEvent::Created;
    if (event.mask & IN_DELETE)
        flags |= FolderEvent::Removed;
    if (event.mask & IN_MOVED_FROM)
        flags |= paired ? FolderEvent::Renamed : FolderEvent::Renamed | FolderEvent::Removed;
    if (event.mask & IN_MOVED_TO)
        flags |= paired ? FolderEvent::Renamed : FolderEvent::Renamed | FolderEvent::Created;
    if (event.mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB))
        flags |= FolderEvent::Modified;
    if (flags)
        note(absolute(child), flags);
}

void FolderEvents::note(const QString &path, FolderEvent::Flags flags)
{
    // A path already in the batch never counts as over the limit. With a limit of 4096, the 4097th
    // distinct path turns the batch into a rescan.
    const bool overLimit = !pendingRescan_ && !pendingIndex_.contains(path) && pending_.size() >= batchLimit_;
    if (!pendingRescan_ && ((flags & FolderEvent::MustRescan) || overLimit)) {
        // One rescan of the whole folder replaces the paths gathered so far.
        FolderEvent::Flags rootFlags = FolderEvent::MustRescan;
        // Flags already noted for the folder, such as RootChanged, must survive the replacement.
        if (const auto it = pendingIndex_.constFind(root_); it != pendingIndex_.cend())
            rootFlags |= pending_.at(*it).flags;
        pending_ = {FolderEvent{root_, rootFlags, 0}};
        pendingIndex_ = {{root_, 0}};
        pendingRescan_ = true;
    }
    if (pendingRescan_) {
        // Once a rescan is pending, changes to other paths add nothing, since the whole folder is
        // compared anyway.
        if (path == root_)
            pending_.first().flags |= flags;
    } else if (const auto it = pendingIndex_.constFind(path); it != pendingIndex_.cend()) {
        pending_[*it].flags |= flags;
    } else {
        pendingIndex_.insert(path, pending_.size());
        pending_.append(FolderEvent{path, flags, 0});
    }
    // A running window is not restarted, so a steady stream of changes cannot put off delivery.
    if (!window_.isActive())
        window_.start();
}

void FolderEvents::deliver()
{
    readEvents();   // what has already happened belongs to this window
    // The timer has already fired, so a note made by the read above may have started it again; its
    // events go out now, and a second firing would be pointless.
    window_.stop();
    if (pending_.isEmpty())
        return;
    // Pending state is moved out and reset before the signal, so a slot may call stop or start
    // without touching the batch it is reading.
    QList<FolderEvent> batch = std::move(pending_);
    pending_.clear();
    pendingIndex_.clear();
    pendingRescan_ = false;
    for (FolderEvent &event : batch)
        event.id = ++lastIssuedId;
    Q_EMIT eventsArrived(batch);
}

} // namespace platform
