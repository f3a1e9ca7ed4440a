/*
 * Condenses a file or a whole folder tree into one comparable stamp, using plain POSIX calls.
 * ofPath stats the item itself; for a folder it then hands an open descriptor to addTree, which
 * recurses and folds what it finds into the same stamp, the time by maximum and the size by sum.
 */
#include "platform/document/DiskStamp.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

qint64 nanoseconds(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Adds the files below the open folder fd (taken over) to the stamp; links are not followed.
void addTree(int fd, DiskStamp &stamp)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const struct dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        // Subfolders and links count with their time too; only regular files add to the size.
        stamp.modificationTimeNs = std::max(stamp.modificationTimeNs, nanoseconds(st.st_mtim));
        if (S_ISREG(st.st_mode)) {
            stamp.size += st.st_size;
        } else if (S_ISDIR(st.st_mode)) {
            int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                addTree(child, stamp);
        }
    }
    ::closedir(dir);
}

} // namespace

QDateTime DiskStamp::modificationDate() const
{
    if (!isValid())
        return {};
    // Integer division drops the part below a millisecond: 1,999,999 ns becomes 1 ms.
    return QDateTime::fromMSecsSinceEpoch(modificationTimeNs / 1000000, QTimeZone::utc());
}

DiskStamp DiskStamp::ofPath(const QString &path)
{
    DiskStamp stamp;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0)
        return stamp;
    stamp.inode = st.st_ino;
    stamp.modificationTimeNs = nanoseconds(st.st_mtim);
    if (!S_ISDIR(st.st_mode)) {
        stamp.size = st.st_size;
        return stamp;
    }
    // Leaving -1 makes the stamp valid, so a folder that can be statted but not opened still gets
    // one from its own time.
    stamp.size = 0;
    int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        addTree(fd, stamp);
    return stamp;
}

} // namespace platform
