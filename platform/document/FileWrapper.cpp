/*
 * Holds a file or a folder tree in memory, reads it from disk and writes it back so that a
 * replaced item changes in one step. Reading walks down from one open descriptor and charges each
 * file's bytes to one shared budget. Writing builds the complete new item under a temporary
 * sibling name, gives it the old item's mode and user attributes, syncs it, swaps it in and then
 * syncs the parent folder. A failure before the swap removes the temporary item and leaves the old
 * one where it was. A package marked for in-place updates instead sends its children one by one
 * through the same write path.
 */
#include "platform/document/FileWrapper.h"

#include "platform/document/PosixFile_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSharedData>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace platform {

// Guards names that become one path step below an open folder. A slash would reach into another
// folder, "." and ".." name existing folders, and a null character would cut the C string short at
// the system call.
bool isPlainFileNameComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The state behind a wrapper; QSharedData supplies the reference count that Qt's shared pointers
// need. Which fields matter depends on kind: contents for a regular file, children for a
// directory.
class FileWrapperData : public QSharedData {
public:
    // A default-constructed wrapper stays Null, which write(), writeTreeAt() and addFileWrapper()
    // refuse.
    FileWrapper::Kind kind = FileWrapper::Kind::Null;
    QByteArray contents;
    // Keyed by the name on disk. Writing uses the key and not the child's own filename, so code
    // that inserts here sets both to the same value.
    QMap<QString, FileWrapper> children;
    QString preferredFilename;
    QString filename;
    // Matters only when a directory wrapper is written over an existing folder; otherwise the
    // whole item is replaced.
    bool updatesInPlace = false;
};

using detail::UniqueFd;

namespace {

// One process-wide hook shared by the setter and write(), with no lock around it. An empty
// function means that no failure is simulated.
std::function<bool(const QString &)> &writeFailureForTesting()
{
    static std::function<bool(const QString &)> failWhen;
    return failWhen;
}

// ---- reading ---------------------------------------------------------------------------------

struct ReadBudget {
    // Bytes that may still be read for the whole tree. It is passed by reference through the
    // recursion, so with 100 bytes allowed, files of 60 and 40 fit and one more byte fails.
    qint64 remaining;
};

Error tooLarge(const QString &path)
{
    return Error::make(CocoaErrorDomain, FileReadTooLargeError,
                       QStringLiteral("\"%1\" is too large to read").arg(path));
}

// Reads to end of file and lowers the shared budget by what was read. The descriptor stays with
// the caller. On failure out may hold part of the file, so callers drop it.
bool readRegular(int fd, const QString &path, ReadBudget &budget, QByteArray &out, Error *error)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (error)
            *error = detail::readError(errno, path);
        return false;
    }
    // Refuses by the reported size first, before any memory is reserved for a file that cannot
    // fit. A size equal to the remaining budget passes.
    if (st.st_size > budget.remaining) {
        if (error)
            *error = tooLarge(path);
        return false;
    }
    out.clear();
    out.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the call before any data arrived, so the read is simply tried
            // again.
            if (errno == EINTR)
                continue;
            if (error)
                *error = detail::readError(errno, path);
            return false;
        }
        if (n == 0)
            break;
        // The file may grow while it is read; the bound holds for what is actually read.
        if (n > budget.remaining) {
            if (error)
                *error = tooLarge(path);
            return false;
        }
        budget.remaining -= n;
        out.append(buffer, n);
    }
    return true;
}

// Takes ownership of fd. Symbolic links and special files inside the tree are skipped.
bool readDirectory(int fd, const QString &path, ReadBudget &budget, QMap<QString, FileWrapper> &children,
                   Error *error)
{
    // From here the stream owns fd and closedir() closes it. If fdopendir() fails, ownership has
    // not passed and fd must be closed by hand, with errno saved first because close() may change
    // it.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        if (error)
            *error = detail::readError(err, path);
        return false;
    }
    const int dfd = ::dirfd(dir);
    // Errors inside the loop set this and break instead of returning, so that closedir() runs on
    // each way out.
    bool ok = true;
    for (;;) {
        // readdir() returns null both at the end and on error, and errno alone tells them apart.
        // It must be cleared before each call, or a value left by an earlier call would look like
        // a failure.
        errno = 0;
        const struct dirent *entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                if (error)
                    *error = detail::readError(errno, path);
                ok = false;
            }
            break;
        }
        const char *raw = entry->d_name;
        if (std::strcmp(raw, ".") == 0 || std::strcmp(raw, "..") == 0)
            continue;
        const QString name = QFile::decodeName(raw);
        const QString childPath = path + QLatin1Char('/') + name;
        struct stat st {};
        // Looks at the entry itself and not at a link's target, relative to the open folder, so
        // the lookup still works if the folder is renamed meanwhile. The path strings serve only
        // for error messages.
        if (::fstatat(dfd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;   // removed while we read
            if (error)
                *error = detail::readError(errno, childPath);
            ok = false;
            break;
        }
        FileWrapper child;
        if (S_ISREG(st.st_mode)) {
            // The entry may have changed since fstatat(). O_NOFOLLOW makes the open fail if it is
            // now a link, and O_NONBLOCK keeps it from waiting if it is now a pipe.
            UniqueFd cfd(::openat(dfd, raw, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            QByteArray contents;
            if (!cfd.isValid()) {
                if (error)
                    *error = detail::readError(errno, childPath);
                ok = false;
                break;
            }
            if (!readRegular(cfd.get(), childPath, budget, contents, error)) {
                ok = false;
                break;
            }
            child = FileWrapper::regularFile(contents, name);
        } else if (S_ISDIR(st.st_mode)) {
            // A plain int and not a UniqueFd, because readDirectory() takes the descriptor over
            // and closes it on success and on failure.
            int cfd = ::openat(dfd, raw, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (cfd < 0) {
                if (error)
                    *error = detail::readError(errno, childPath);
                ok = false;
                break;
            }
            QMap<QString, FileWrapper> grandChildren;
            if (!readDirectory(cfd, childPath, budget, grandChildren, error)) {
                ok = false;
                break;
            }
            child = FileWrapper::directory(grandChildren, name);
        } else {
            continue;   // symbolic links, sockets, devices
        }
        // The factory functions set only the preferred name of the wrapper they return, so the
        // actual name on disk is recorded here.
        child.setFilename(name);
        children.insert(name, child);
    }
    ::closedir(dir);
    return ok;
}

// ---- writing ---------------------------------------------------------------------------------

// Removes name (a file or a whole tree) inside dirFd without following symbolic links.
bool removeTreeAt(int dirFd, const QByteArray &name)
{
    struct stat st {};
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(dirFd, name.constData(), 0) == 0;
    int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (struct dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // The recursive call stands before "&& ok" so that it still runs after an earlier failure;
        // the other way round, the first failure would stop the removal of the remaining entries.
        ok = removeTreeAt(::dirfd(dir), QByteArray(entry->d_name)) && ok;
    }
    ::closedir(dir);
    // Removing a folder works only once it is empty, so this also fails when a child could not be
    // removed.
    return ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 && ok;
}

// A hidden sibling name for the temporary copy: ".<name>.XXXXXX", kept within NAME_MAX.
QByteArray temporaryName(const QByteArray &name)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The cut counts encoded bytes: one dot, up to 200 bytes of the name, one dot and six random
    // characters make at most 208, below the usual limit of 255. A multi-byte character may be
    // split, which does no harm in a temporary name.
    QByteArray out = "." + name.left(200) + ".";
    // sizeof counts the terminating null of the alphabet, so one is subtracted: the index runs
    // from 0 to 61 and the null is not picked.
    for (int i = 0; i < 6; ++i)
        out += alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))];
    return out;
}

// Creates name (never an existing item: *created tells whether anything was made) and writes
// it. Items inside a package are synced here; the top item is handed back open through keepOpen
// and synced by the caller once its attributes are set.
bool writeFileAt(int dirFd, const QByteArray &name, const QByteArray &contents, UniqueFd *keepOpen,
                 bool *created, const QString &displayPath, Error *error)
{
    // O_EXCL makes the call fail if the name exists, so no existing file is truncated. The mode
    // 0666 is narrowed by the umask; write() later applies the mode of the file being replaced.
    UniqueFd fd(::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.isValid()) {
        if (error)
            *error = detail::writeError(errno, displayPath);
        return false;
    }
    // Set only after the file was made here. The caller removes the temporary name on failure only
    // if this is true, so it does not delete an item that somebody else put there.
    if (created)
        *created = true;
    if (!detail::writeAll(fd.get(), contents.constData(), contents.size()) || (!keepOpen && ::fsync(fd.get()) != 0)) {
        if (error)
            *error = detail::writeError(errno, displayPath);
        return false;
    }
    if (keepOpen)
        *keepOpen = std::move(fd);
    return true;
}

// Declared ahead because writeDirectoryAt() and writeTreeAt() call each other, one level of the
// package per round.
bool writeTreeAt(int dirFd, const QMap<QString, FileWrapper> &children, const QString &displayPath, Error *error);

// Makes the folder, fills it and then syncs it, so its entries are on disk before it is. It does
// not clean up after a failure inside; write() removes the whole temporary tree from the top.
bool writeDirectoryAt(int dirFd, const QByteArray &name, const QMap<QString, FileWrapper> &children,
                      UniqueFd *keepOpen, bool *created, const QString &displayPath, Error *error)
{
    if (::mkdirat(dirFd, name.constData(), 0777) != 0) {
        if (error)
            *error = detail::writeError(errno, displayPath);
        return false;
    }
    // Reported before the folder is filled, so that a failure further down still leads the caller
    // to remove the partial tree.
    if (created)
        *created = true;
    UniqueFd fd(::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isValid()) {
        if (error)
            *error = detail::writeError(errno, displayPath);
        return false;
    }
    if (!writeTreeAt(fd.get(), children, displayPath, error))
        return false;
    // EINVAL means that this kind of descriptor cannot be synced on the filesystem, which is not a
    // failed write. Other errors are reported.
    if (!keepOpen && ::fsync(fd.get()) != 0 && errno != EINVAL) {
        if (error)
            *error = detail::writeError(errno, displayPath);
        return false;
    }
    if (keepOpen)
        *keepOpen = std::move(fd);
    return true;
}

// Writes the children in key order and stops at the first failure.
bool writeTreeAt(int dirFd, const QMap<QString, FileWrapper> &children, const QString &displayPath, Error *error)
{
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        const QString childPath = displayPath + QLatin1Char('/') + it.key();
        // directory() accepts the keys of its map unchecked, so they are checked here, before they
        // become paths. A key such as "../a" or a Null child fails the whole write.
        if (!isPlainFileNameComponent(it.key()) || it.value().isNull()) {
            if (error)
                *error = Error::make(CocoaErrorDomain, FileWriteUnknownError,
                                     QStringLiteral("Invalid item \"%1\" in a package").arg(childPath));
            return false;
        }
        const QByteArray name = QFile::encodeName(it.key());
        const bool ok = it.value().isRegularFile()
                            ? writeFileAt(dirFd, name, it.value().regularFileContents(), nullptr, nullptr, childPath, error)
                            : writeDirectoryAt(dirFd, name, it.value().fileWrappers(), nullptr, nullptr, childPath, error);
        if (!ok)
            return false;
    }
    return true;
}

// Copies the user.* extended attributes of the item at fromPath onto fd. Best effort: a save
// does not fail because a filesystem keeps no attributes.
void copyUserXattrs(const QByteArray &fromPath, int fd)
{
    // The first call only measures the list and the second fills the buffer. Zero means that there
    // are no attributes, and a negative result that they cannot be listed; both end the copy
    // quietly.
    ssize_t size = ::listxattr(fromPath.constData(), nullptr, 0);
    if (size <= 0)
        return;
    QByteArray names(size, '\0');
    size = ::listxattr(fromPath.constData(), names.data(), size_t(names.size()));
    if (size <= 0)
        return;
    names.truncate(size);
    // The list is a run of null-terminated names, so splitting "user.a\0user.b\0" gives "user.a",
    // "user.b" and an empty last piece, which the prefix test drops.
    for (const QByteArray &attr : names.split('\0')) {
        if (!attr.startsWith("user."))
            continue;
        ssize_t valueSize = ::getxattr(fromPath.constData(), attr.constData(), nullptr, 0);
        if (valueSize < 0)
            continue;
        QByteArray value(valueSize, '\0');
        // The value may have changed since it was measured. If it grew, the call fails and the
        // attribute is skipped; if it shrank, the new valueSize is what gets written.
        valueSize = ::getxattr(fromPath.constData(), attr.constData(), value.data(), size_t(value.size()));
        if (valueSize < 0)
            continue;
        if (::fsetxattr(fd, attr.constData(), value.constData(), size_t(valueSize), 0) != 0)
            qWarning("Could not keep the attribute %s of %s on its saved copy: %s", attr.constData(), fromPath.constData(),
                     std::strerror(errno));
    }
}

// Puts the complete temporary item tmp in place of name. The old item stays at name until the
// new one replaces it in one step.
bool swapIn(int dirFd, const QByteArray &tmp, const QByteArray &name, bool targetExists, bool bothRegular,
            const QString &displayPath, Error *error)
{
    if (!targetExists) {
        if (::renameat(dirFd, tmp.constData(), dirFd, name.constData()) == 0)
            return true;
    } else if (::renameat2(dirFd, tmp.constData(), dirFd, name.constData(), RENAME_EXCHANGE) == 0) {
        // After the exchange the name tmp refers to the old item, so this removes the old copy.
        // Failing to do so is only a warning, since the new item is already in place.
        if (!removeTreeAt(dirFd, tmp))
            qWarning("Could not remove the old copy of %s", qPrintable(displayPath));
        return true;
    } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        // No exchange on this filesystem. A file over a file is still one rename; a change of
        // kind keeps the old item under a backup name until the new one is in place.
        if (bothRegular) {
            if (::renameat(dirFd, tmp.constData(), dirFd, name.constData()) == 0)
                return true;
        } else {
            QByteArray backup = temporaryName(name);
            if (::renameat(dirFd, name.constData(), dirFd, backup.constData()) == 0) {
                if (::renameat(dirFd, tmp.constData(), dirFd, name.constData()) == 0) {
                    if (!removeTreeAt(dirFd, backup))
                        qWarning("Could not remove the old copy of %s", qPrintable(displayPath));
                    return true;
                }
                // The rename that puts the backup back may overwrite errno, so the cause of the
                // first failure is kept for the error reported below.
                const int err = errno;
                ::renameat(dirFd, backup.constData(), dirFd, name.constData());
                errno = err;
            }
        }
    }
    if (error)
        *error = detail::writeError(errno, displayPath);
    return false;
}

} // namespace

// ---- FileWrapper -----------------------------------------------------------------------------

FileWrapper::FileWrapper() : d(new FileWrapperData) {}
FileWrapper::FileWrapper(const FileWrapper &) = default;
FileWrapper &FileWrapper::operator=(const FileWrapper &) = default;
FileWrapper::~FileWrapper() = default;

FileWrapper FileWrapper::regularFile(const QByteArray &contents, const QString &preferredFilename)
{
    FileWrapper w;
    w.d->kind = Kind::RegularFile;
    w.d->contents = contents;
    w.d->preferredFilename = preferredFilename;
    return w;
}

// Each child is copied and its filename set to its key, so the two agree whatever name the child
// came with. Its preferred name is left alone.
FileWrapper FileWrapper::directory(const QMap<QString, FileWrapper> &children, const QString &preferredFilename)
{
    FileWrapper w;
    w.d->kind = Kind::Directory;
    w.d->preferredFilename = preferredFilename;
    for (auto it = children.cbegin(); it != children.cend(); ++it) {
        FileWrapper child = it.value();
        child.setFilename(it.key());
        w.d->children.insert(it.key(), child);
    }
    return w;
}

// Opens the item once and decides from the open descriptor whether it is a file or a folder, so
// the type checked is that of the item read. maxTotalBytes covers all files of a package together.
std::optional<FileWrapper> FileWrapper::readFromPath(const QString &path, Error *error, qint64 maxTotalBytes)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray encoded = QFile::encodeName(clean);
    // The item itself may be reached through a symbolic link; nothing inside it is.
    UniqueFd fd(::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid()) {
        if (error)
            *error = detail::readError(errno, clean);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        if (error)
            *error = detail::readError(errno, clean);
        return std::nullopt;
    }
    ReadBudget budget{maxTotalBytes};
    // Taken from the path as given, so an item reached through a link carries the link's name.
    // Cleaning has removed a trailing slash, which would otherwise make this empty: "/a/b/" gives
    // "b".
    const QString name = QFileInfo(clean).fileName();
    FileWrapper result;
    if (S_ISREG(st.st_mode)) {
        QByteArray contents;
        if (!readRegular(fd.get(), clean, budget, contents, error))
            return std::nullopt;
        result = regularFile(contents, name);
    } else if (S_ISDIR(st.st_mode)) {
        QMap<QString, FileWrapper> children;
        // release() gives up the descriptor because readDirectory() closes it; keeping it in fd as
        // well would close it twice.
        if (!readDirectory(fd.release(), clean, budget, children, error))
            return std::nullopt;
        result = directory(children, name);
    } else {
        if (error)
            *error = Error::make(CocoaErrorDomain, FileReadUnknownError,
                                 QStringLiteral("\"%1\" is neither a file nor a folder").arg(clean));
        return std::nullopt;
    }
    result.setFilename(name);
    return result;
}

bool FileWrapper::writeToPath(const QString &path, Error *error) const
{
    return write(path, error, true);
}

// followLink is true for the item the caller names and false for children written in place. Apart
// from the in-place branch, the order is fixed: write the temporary item, set mode and attributes,
// sync, swap, sync the folder.
bool FileWrapper::write(const QString &path, Error *error, bool followLink) const
{
    if (isNull()) {
        if (error)
            *error = Error::make(CocoaErrorDomain, FileWriteUnknownError, QStringLiteral("Nothing to write"));
        return false;
    }
    QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Asked before anything on disk is touched. In-place updates call write() for each child, so
    // the hook sees those paths too and can make a save fail halfway through a package.
    if (const auto &failWhen = writeFailureForTesting(); failWhen && failWhen(target)) {
        if (error)
            *error = detail::writeError(ENOSPC, target);
        return false;
    }
    struct stat st {};
    // st holds meaningful data only while exists is true, so later uses of st.st_mode test exists
    // first.
    bool exists = ::lstat(QFile::encodeName(target).constData(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode) && followLink) {
        // Replace what the link points at, as an editor would, and keep the link.
        const QString real = QFileInfo(target).canonicalFilePath();
        // The canonical path is empty for a link whose target is missing. The target then stays
        // the link itself, and the new item replaces it.
        if (!real.isEmpty()) {
            target = real;
            exists = ::lstat(QFile::encodeName(target).constData(), &st) == 0;
        }
    }
    const QFileInfo info(target);
    const QByteArray name = QFile::encodeName(info.fileName());
    // Checked after links are resolved, since the resolved name is the one written. A path such as
    // "/" has no last component and is refused here.
    if (!isPlainFileNameComponent(info.fileName())) {
        if (error)
            *error = Error::make(CocoaErrorDomain, FileWriteUnknownError,
                                 QStringLiteral("Invalid file name \"%1\"").arg(path));
        return false;
    }
    // Each child is replaced in one step but the package as a whole is not: if the third child
    // fails, the first two are already new. Items on disk without an entry in children stay, and
    // the folder keeps its own mode and attributes.
    if (isDirectory() && d->updatesInPlace && exists && S_ISDIR(st.st_mode)) {
        // Inside the package nothing is followed: a link there is replaced, never written through.
        for (auto it = d->children.cbegin(); it != d->children.cend(); ++it) {
            if (!it.value().write(target + QLatin1Char('/') + it.key(), error, false))
                return false;
        }
        return true;
    }
    const QString parentPath = info.path();
    UniqueFd dirFd(::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd.isValid()) {
        if (error)
            *error = detail::writeError(errno, target);
        return false;
    }

    // Write the complete new item under a temporary sibling name.
    QByteArray tmp;
    UniqueFd itemFd;
    struct stat tmpSt {};
    // The temporary item must be a sibling because a rename cannot cross filesystems. A name taken
    // between this check and the creation is still caught, as creating an existing name fails.
    do
        tmp = temporaryName(name);
    while (::fstatat(dirFd.get(), tmp.constData(), &tmpSt, AT_SYMLINK_NOFOLLOW) == 0);
    bool created = false;
    const bool written =
        isRegularFile() ? writeFileAt(dirFd.get(), tmp, d->contents, &itemFd, &created, target, error)
                        : writeDirectoryAt(dirFd.get(), tmp, d->children, &itemFd, &created, target, error);
    if (!written) {
        // Closed before the removal so that no descriptor to the discarded item stays open.
        itemFd.reset();
        if (created)
            removeTreeAt(dirFd.get(), tmp);
        return false;
    }

    const bool targetIsRegular = exists && S_ISREG(st.st_mode);
    const bool targetIsDirectory = exists && S_ISDIR(st.st_mode);
    if (exists) {
        // The mode carries over only between items of the same kind: a file's 0644 on a folder
        // would take away the execute bit needed to enter it. The mask strips the type bits, so
        // 0100640 becomes 0640.
        if ((isRegularFile() && targetIsRegular) || (isDirectory() && targetIsDirectory))
            ::fchmod(itemFd.get(), st.st_mode & 07777);
        // Attributes are read by path, which follows links, so for a link being replaced this
        // would copy those of its target.
        if (!S_ISLNK(st.st_mode))
            copyUserXattrs(QFile::encodeName(target), itemFd.get());
    }
    // Comes after the mode and attributes so that they reach the disk with the item. For a regular
    // file it is also the first sync of the contents, which writeFileAt() left to its caller by
    // handing the descriptor back open.
    if (::fsync(itemFd.get()) != 0 && errno != EINVAL) {
        if (error)
            *error = detail::writeError(errno, target);
        itemFd.reset();
        removeTreeAt(dirFd.get(), tmp);
        return false;
    }
    itemFd.reset();

    if (!swapIn(dirFd.get(), tmp, name, exists, isRegularFile() && targetIsRegular, target, error)) {
        removeTreeAt(dirFd.get(), tmp);
        return false;
    }
    // The rename is durable only once the folder itself is on disk.
    if (::fsync(dirFd.get()) != 0 && errno != EINVAL) {
        if (error)
            *error = detail::writeError(errno, target);
        return false;
    }
    return true;
}

bool FileWrapper::updatesPackageInPlace() const
{
    return d->updatesInPlace;
}

// Applies to this wrapper alone; a folder nested in the package is updated in place only if its
// own flag is set.
void FileWrapper::setUpdatesPackageInPlace(bool inPlace)
{
    d->updatesInPlace = inPlace;
}

// The predicate receives the cleaned absolute path, before links are resolved, and returns true to
// make that write fail as if the disk were full. Passing an empty function turns it off.
void FileWrapper::setWriteFailureForTesting(std::function<bool(const QString &path)> failWhen)
{
    writeFailureForTesting() = std::move(failWhen);
}

FileWrapper::Kind FileWrapper::kind() const
{
    return d->kind;
}

QString FileWrapper::preferredFilename() const
{
    return d->preferredFilename;
}

void FileWrapper::setPreferredFilename(const QString &name)
{
    d->preferredFilename = name;
}

QString FileWrapper::filename() const
{
    return d->filename;
}

// Changes only the name recorded in the wrapper. It renames nothing on disk and does not move the
// entry in a parent's map, whose key decides the name that is written.
void FileWrapper::setFilename(const QString &name)
{
    d->filename = name;
}

// Empty for a directory or a Null wrapper as well as for an empty file, so kind() is needed to
// tell them apart.
QByteArray FileWrapper::regularFileContents() const
{
    return d->contents;
}

QMap<QString, FileWrapper> FileWrapper::fileWrappers() const
{
    return d->children;
}

// Unique names follow the rule of Finder copies inside packages: "image.png", "image-2.png",
// "image-3.png"; names without an extension become "name-2". Names that differ only in case
// count as taken, so the package stays valid on case-insensitive filesystems.
QString FileWrapper::addFileWrapper(FileWrapper child)
{
    if (!isDirectory() || child.isNull())
        return {};
    QString name = child.preferredFilename();
    if (name.isEmpty())
        name = child.filename();
    // Separators are replaced and not refused, so "a/b.png" becomes "a_b.png". What is still
    // unusable, such as an empty name or "..", falls back to "Untitled".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    if (!isPlainFileNameComponent(name))
        name = QStringLiteral("Untitled");

    // Scans all keys because the map compares them with case: a lookup of "Image.png" would miss
    // "image.png".
    auto taken = [this](const QString &candidate) {
        for (auto it = d->children.cbegin(); it != d->children.cend(); ++it)
            if (it.key().compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    QString unique = name;
    if (taken(unique)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // Only a dot after the first character starts an extension, so ".hidden" becomes
        // ".hidden-2". The last dot counts: "a.tar.gz" becomes "a.tar-2.gz".
        const QString base = dot > 0 ? name.left(dot) : name;
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        for (int n = 2; taken(unique); ++n)
            unique = base + QLatin1Char('-') + QString::number(n) + extension;
    }
    // An existing preferred name is kept even when the stored name got a number, so a child may
    // prefer "image.png" and be filed as "image-2.png".
    if (child.preferredFilename().isEmpty())
        child.setPreferredFilename(unique);
    child.setFilename(unique);
    d->children.insert(unique, child);
    return unique;
}

QString FileWrapper::addRegularFile(const QByteArray &contents, const QString &preferredFilename)
{
    return addFileWrapper(regularFile(contents, preferredFilename));
}

// Needs the exact key, including case, as returned by addFileWrapper(). An unknown name or a
// wrapper that is no directory changes nothing.
void FileWrapper::removeFileWrapper(const QString &name)
{
    if (isDirectory())
        d->children.remove(name);
}

} // namespace platform
