/*
 * Opens an item once and later asks the kernel, through the descriptor's entry in /proc, which
 * name it has now.
 */
#include "platform/bookmarks/HeldLocation.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

HeldLocation::HeldLocation(const QString &path)
{
    // O_PATH only refers to the item, so no read permission on it is needed.
    if (!path.isEmpty())
        fd_ = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
}

HeldLocation::~HeldLocation()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<QString> HeldLocation::currentPath() const
{
    if (fd_ >= 0) {
        struct stat held {};
        if (::fstat(fd_, &held) != 0 || held.st_nlink == 0)
            return std::nullopt;
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd_);
        QByteArray target(4096, '\0');
        const ssize_t n = ::readlink(link.constData(), target.data(), size_t(target.size()));
        // A completely filled buffer may hold a cut-off path, so it counts as a failure.
        if (n <= 0 || n >= target.size())
            return std::nullopt;
        target.truncate(n);
        // The same item must be there: a name the kernel reports for a removed item is not.
        struct stat there {};
        if (::stat(target.constData(), &there) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino)
            return QFile::decodeName(target);
    }
    return std::nullopt;
}

} // namespace platform
