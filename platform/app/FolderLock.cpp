/*
 * Takes an flock on a folder's own descriptor and shares it among the FolderLock objects of this
 * process. acquire() opens the folder, looks up its device and inode among the known holds, and
 * asks the kernel for the lock if no living hold is found. The map keeps weak pointers, so the
 * last FolderLock to go closes the descriptor and thereby drops the lock.
 */
#include "platform/app/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace detail {

// One open descriptor of the folder with the lock on it; closing it drops the lock.
struct FolderHold {
    int fd = -1;
    ~FolderHold()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace detail

namespace {

constexpr QLatin1StringView kErrorDomain("FolderLock");

// Another descriptor of a folder this process holds would meet our own lock: the holds of this
// process, by device and inode.
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<detail::FolderHold>> &holds()
{
    static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<detail::FolderHold>> map;
    return map;
}

QString describe(const QString &what, const QString &path, int err)
{
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace

bool FolderLock::folderLeftItsPath() const
{
    if (!m_hold || m_hold->fd < 0)
        return false;
    struct stat held = {};
    struct stat there = {};
    if (::fstat(m_hold->fd, &held) != 0)
        return false;
    // If the folder was renamed and a new one created at the path, stat() succeeds but the inode
    // differs, giving true. A path that cannot be examined counts as left too.
    return ::stat(QFile::encodeName(m_path).constData(), &there) != 0 || held.st_dev != there.st_dev
           || held.st_ino != there.st_ino;
}

FolderLock FolderLock::acquire(const QString &folder)
{
    FolderLock lock;
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    lock.m_path = canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;

    auto hold = std::make_shared<detail::FolderHold>();
    hold->fd = ::open(QFile::encodeName(lock.m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st = {};
    if (hold->fd < 0 || ::fstat(hold->fd, &st) != 0) {
        // Saved at once, because building the message may overwrite errno.
        const int err = errno;
        lock.m_error = Error::make(QString(kErrorDomain), err, describe(QStringLiteral("Cannot open the folder"), lock.m_path, err));
        return lock;
    }

    const std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    auto &known = holds();
    if (const auto it = known.find(key); it != known.end()) {
        // The descriptor just opened closes on return. An flock belongs to the open it was taken
        // through, so the shared lock survives that. An expired entry falls through and is
        // replaced after locking.
        if (std::shared_ptr<detail::FolderHold> existing = it->second.lock()) {
            lock.m_hold = std::move(existing);
            lock.m_status = Status::Held;
            return lock;
        }
    }

    int rc;
    do {
        rc = ::flock(hold->fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK) {
            lock.m_status = Status::HeldElsewhere;
            lock.m_error = Error::make(QString(kErrorDomain), err,
                                       QStringLiteral("The folder \"%1\" is in use by another process").arg(lock.m_path));
        } else {
            lock.m_error = Error::make(QString(kErrorDomain), err, describe(QStringLiteral("Cannot lock the folder"), lock.m_path, err));
        }
        return lock;
    }
    known[key] = hold;
    lock.m_hold = std::move(hold);
    lock.m_status = Status::Held;
    return lock;
}

} // namespace platform
