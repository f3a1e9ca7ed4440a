/*
 * Lists a folder in two phases: the names are read one after another, then the costly work per
 * name is split into index ranges with applyInParallel. Each range writes only to its own slots of
 * a result sized beforehand, which needs no lock and keeps directory order. That relies on
 * applyInParallel returning only when every range is done, because the folder descriptor and the
 * name buffers are released afterwards.
 */
#include "platform/folderlisting/FolderListing.h"

#include "platform/dispatch/Dispatch.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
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

// Compares up to the closing zero, so names such as ".x" or "..a" are kept.
bool isDotOrDotDot(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Returns none when the entry cannot be examined, for instance because it vanished after its name
// was read. The name is resolved against dirFd, so a rename of the folder meanwhile does no harm.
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
        // The second stat follows the link; a broken link fails here and counts as no folder.
        out.isFolder = fstatat(dirFd, name, &target, 0) == 0 && S_ISDIR(target.st_mode);
    }
    // 5 s and 250000000 ns give 5250.
    out.modifiedMSecs = qint64(st.stx_mtime.tv_sec) * 1000 + st.stx_mtime.tv_nsec / 1000000;
    // The kernel reports in stx_mask which fields it filled in; without this test a missing
    // creation time would read as a real date.
    if (st.stx_mask & STATX_BTIME)
        out.createdMSecs = qint64(st.stx_btime.tv_sec) * 1000 + st.stx_btime.tv_nsec / 1000000;
    return out;
}

// The name passed to each is valid only until the next readdir, so a callback must copy what it
// keeps.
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
    DIR *dir = opendir(QFile::encodeName(path).constData());
    if (!dir) {
        if (error)
            *error = posixError(errno);
        return std::nullopt;
    }
    // The names first (one getdents per few hundred), then a statx each. A large folder's
    // statx calls are spread over a few threads: the kernel answers them side by side.
    std::vector<std::string> names;
    while (dirent *entry = readdir(dir)) {
        if (!isDotOrDotDot(entry->d_name))
            names.emplace_back(entry->d_name);
    }
    const int fd = dirfd(dir);
    std::vector<std::optional<FolderEntry>> found(names.size());
    applyInParallel(names.size(), 1024, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i)
            found[i] = entryAt(fd, names[i].c_str());
    });
    closedir(dir);

    QList<FolderEntry> entries;
    entries.reserve(qsizetype(names.size()));
    for (std::optional<FolderEntry> &entry : found) {
        // Entries that vanished are left out, so the list can be shorter than the names read.
        if (entry)
            entries.append(std::move(*entry));
    }
    return entries;
}

std::optional<QStringList> listFolderNames(const QString &path, Error *error)
{
    std::vector<std::string> raw;
    if (!readFolder(path, error, [&](int, const char *name) { raw.emplace_back(name); }))
        return std::nullopt;
    QStringList names(qsizetype(raw.size()));
    // Taken once before the threads start: data() detaches the list here, and the threads then
    // write through a plain pointer.
    QString *out = names.data();
    applyInParallel(raw.size(), 2048, [&](size_t first, size_t last) {
        for (size_t i = first; i < last; ++i)
            out[i] = QFile::decodeName(QByteArray::fromRawData(raw[i].data(), qsizetype(raw[i].size())));
    });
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
