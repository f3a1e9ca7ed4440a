#include "platform/folderlisting/FolderListing.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

Error posixError(int code)
{
    return Error::make(QStringLiteral("NSPOSIXErrorDomain"), code, QString::fromLocal8Bit(std::strerror(code)));
}

bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

std::optional<FolderEntry> entryAt(int dirFd, const char *name)
{
    struct statx st;
    if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MTIME | STATX_BTIME, &st) != 0)
        return std::nullopt;
    FolderEntry out;
    out.name = QFile::decodeName(name);
    out.isSymLink = S_ISLNK(st.stx_mode);
    out.isFolder = S_ISDIR(st.stx_mode);
    if (out.isSymLink) {
        struct stat target;
        out.isFolder = fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    out.modifiedMSecs = qint64(st.stx_mtime.tv_sec) * 1000 + st.stx_mtime.tv_nsec / 1000000;
    if (st.stx_mask & STATX_BTIME)
        out.createdMSecs = qint64(st.stx_btime.tv_sec) * 1000 + st.stx_btime.tv_nsec / 1000000;
    return out;
}

template <typename Each>
bool readFolder(const QString &path, Error *error, Each each)
{
    DIR *dir = opendir(QFile::encodeName(path).constData());
    if (!dir) {
        if (error)
            *error = posixError(errno);
        return false;
    }
    while (dirent *entry = readdir(dir)) {
        if (!isDotOrDotDot(entry->d_name))
            each(dirfd(dir), entry->d_name);
    }
    closedir(dir);
    return true;
}

} // namespace

std::optional<QList<FolderEntry>> listFolder(const QString &path, Error *error)
{
    QList<FolderEntry> entries;
    if (!readFolder(path, error, [&](int fd, const char *name) {
            if (std::optional<FolderEntry> entry = entryAt(fd, name))
                entries.append(std::move(*entry));
        }))
        return std::nullopt;
    return entries;
}

std::optional<QStringList> listFolderNames(const QString &path, Error *error)
{
    QStringList names;
    if (!readFolder(path, error, [&](int, const char *name) { names.append(QFile::decodeName(name)); }))
        return std::nullopt;
    return names;
}

std::optional<FolderEntry> folderEntry(const QString &folder, const QString &name)
{
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<FolderEntry> entry = entryAt(fd, QFile::encodeName(name).constData());
    close(fd);
    return entry;
}

} // namespace platform
