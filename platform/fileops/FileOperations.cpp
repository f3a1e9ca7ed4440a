/*
 * Puts items into a folder by checking the source, then trying candidate names in a loop until one
 * can be claimed. takeFreeName supplies the names, and a callback claims one, reports it taken or
 * fails. A copy is built by copyTree in a staging directory inside the folder and then renamed out
 * of it. A move renames directly and falls back to that copy plus removeTree when the rename
 * answers EXDEV. The helpers report errno values, which failure() wraps into a Result. The test
 * hooks are one process-wide object without a lock, so they must be set while no operation runs.
 */
#include "platform/fileops/FileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform::FileOperations {

namespace {

// More numbered names than any folder holds; past it something else is wrong.
constexpr int maxNumberedNames = 100000;

TestHooks &hooks()
{
    static TestHooks h;
    return h;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

Result failure(int err, const QString &what)
{
    Result r;
    r.error = Error::make(PosixErrorDomain, err, QStringLiteral("%1: %2").arg(what, errnoText(err)));
    return r;
}

Result success(const QString &path)
{
    Result r;
    r.path = path;
    return r;
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// Cleaning the path first drops a trailing slash: "/a/b/" gives "b", where QFileInfo alone would
// give an empty name.
QString fileNameOf(const QString &path)
{
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

// Absolute and without "." or ".." components, links resolved as far as the path exists.
QString realPath(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // canonicalFilePath is empty for a path that does not exist, so the parent is resolved instead
    // and the last name appended: with /l a link to /data, a missing /l/new becomes /data/new.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return parent.isEmpty() ? info.absoluteFilePath() : joined(parent, info.fileName());
}

// Best effort: an attribute that cannot be read or set is skipped and the copy goes on. Names
// outside the "user." namespace are left out.
void copyAttributes(int from, int to)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    QByteArray names(size, '\0');
    const ssize_t got = ::flistxattr(from, names.data(), size_t(names.size()));
    if (got <= 0)
        return;
    // The kernel returns the names one after another, each ended by a NUL, so the split yields an
    // empty last piece, which the prefix test drops.
    for (const QByteArray &name : names.left(got).split('\0')) {
        if (!name.startsWith("user."))
            continue;
        const ssize_t length = ::fgetxattr(from, name.constData(), nullptr, 0);
        if (length < 0)
            continue;
        QByteArray value(length, '\0');
        const ssize_t read = ::fgetxattr(from, name.constData(), value.data(), size_t(value.size()));
        if (read >= 0)
            ::fsetxattr(to, name.constData(), value.constData(), size_t(read), 0);
    }
}

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

// Writes the whole file, synced, so that a move may remove its source afterwards.
int copyFile(const QByteArray &from, const QByteArray &to, const struct stat &st)
{
    if (hooks().failCopy && hooks().failCopy(QFile::decodeName(from)))
        return ENOSPC;
    // copyTree saw a regular file here; O_NOFOLLOW makes the open fail if a link has taken its
    // place since.
    Fd in(::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (in.fd < 0)
        return errno;
    // The copy stays private to its owner until the content is complete; the source's mode is
    // applied at the end.
    Fd out(::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0)
        return errno;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            break;
        // write may accept fewer bytes than asked: if 40000 of 65536 are taken, the next round
        // starts at offset 40000 with 25536 left.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return errno;
            done += w;
        }
    }
    // Attributes go first, while the file still has mode 0600, because a read-only mode could
    // forbid setting them. Times come after the content, since each write changes the modification
    // time.
    copyAttributes(in.fd, out.fd);
    ::fchmod(out.fd, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.fd, times);
    if (::fsync(out.fd) != 0)
        return errno;
    return 0;
}

// Copies the item at from to the new name to; the first failure stops it and is answered.
int copyTree(const QByteArray &from, const QByteArray &to)
{
    struct stat st {};
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    if (S_ISREG(st.st_mode))
        return copyFile(from, to, st);
    if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminator and returns the length, so the buffer is cut to n before it
        // is used as a C string. The link text is copied unchanged, so a relative link is resolved
        // from its new place.
        QByteArray target(qsizetype(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0)
            return errno;
        target.truncate(n);
        return ::symlink(target.constData(), to.constData()) == 0 ? 0 : errno;
    }
    if (!S_ISDIR(st.st_mode))
        return ENOTSUP; // sockets, pipes and devices are not copied
    // Mode 0700 lets the children be created even when the source folder is read-only. Mode and
    // times follow after the children, whose creation changes the folder's modification time.
    if (::mkdir(to.constData(), 0700) != 0)
        return errno;
    DIR *dir = ::opendir(from.constData());
    if (!dir)
        return errno;
    int result = 0;
    while (struct dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A failure leaves the partial tree behind; copyItem clears it by removing the whole
        // staging directory.
        result = copyTree(from + '/' + name, to + '/' + name);
        if (result != 0)
            break;
    }
    ::closedir(dir);
    if (result != 0)
        return result;
    Fd src(::open(from.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd dst(::open(to.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (src.fd >= 0 && dst.fd >= 0)
        copyAttributes(src.fd, dst.fd);
    if (dst.fd >= 0) {
        ::fchmod(dst.fd, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(dst.fd, times);
    }
    return 0;
}

// True when nothing is left at path, so a missing item counts as removed. Because of lstat, a link
// is unlinked itself and its target is not entered.
bool removeTree(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.constData()) == 0;
    bool ok = true;
    if (DIR *dir = ::opendir(path.constData())) {
        while (struct dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            // The recursive call stands before "&& ok", so the remaining entries are still removed
            // after one has failed.
            if (name != "." && name != "..")
                ok = removeTree(path + '/' + name) && ok;
        }
        ::closedir(dir);
    }
    return ::rmdir(path.constData()) == 0 && ok;
}

// Taken sends takeFreeName on to the next number; Done and Failed end its loop.
enum class Take { Done, Taken, Failed };

// Renames from onto to, failing on an existing name. err is set for a failure.
Take renameNoReplace(const QByteArray &from, const QByteArray &to, bool isFolder, int *err)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return Take::Done;
    *err = errno;
    if (*err == EEXIST)
        return Take::Taken;
    // These three errors mean that the call or its flag is not supported. Others go back to the
    // caller; moveItem depends on seeing EXDEV.
    if (*err != EINVAL && *err != ENOSYS && *err != EOPNOTSUPP)
        return Take::Failed;
    // File systems without the flag: a hard link fails on an existing name; a folder takes a
    // name by an exclusive mkdir and is renamed onto that empty folder of its own.
    if (!isFolder) {
        if (::link(from.constData(), to.constData()) != 0) {
            *err = errno;
            return *err == EEXIST ? Take::Taken : Take::Failed;
        }
        // The file has two names at this point. If the old one cannot be removed, the new one is
        // withdrawn, so a failed move leaves the item where it was.
        if (::unlink(from.constData()) != 0) {
            *err = errno;
            ::unlink(to.constData());
            return Take::Failed;
        }
        return Take::Done;
    }
    if (::mkdir(to.constData(), 0700) != 0) {
        *err = errno;
        return *err == EEXIST ? Take::Taken : Take::Failed;
    }
    if (::rename(from.constData(), to.constData()) != 0) {
        *err = errno;
        ::rmdir(to.constData());
        return Take::Failed;
    }
    return Take::Done;
}

// Tries the names of name in folder in turn with take until one is taken.
template<typename TakeName>
Result takeFreeName(const QString &folder, const QString &name, const QString &what, TakeName take)
{
    // With "a.txt" and "a-2.txt" present, the first two rounds answer Taken and the third claims
    // "a-3.txt".
    for (int n = 1; n <= maxNumberedNames; ++n) {
        const QString target = joined(folder, numberedName(name, n));
        if (hooks().beforeTaking)
            hooks().beforeTaking(target);
        int err = 0;
        switch (take(encoded(target), &err)) {
        case Take::Done:
            return success(target);
        case Take::Taken:
            continue;
        case Take::Failed:
            return failure(err, what);
        }
    }
    return failure(EEXIST, what);
}

// The source is examined with lstat, so a dangling link is still a valid item; the folder with
// stat, so a link to a folder is accepted. On success st describes the source.
Result checkedSource(const QString &source, const QString &folder, struct stat *st, const QString &what)
{
    if (::lstat(encoded(source).constData(), st) != 0)
        return failure(errno, what);
    struct stat fst {};
    if (::stat(encoded(folder).constData(), &fst) != 0)
        return failure(errno, what);
    if (!S_ISDIR(fst.st_mode))
        return failure(ENOTDIR, what);
    // Copying a folder into itself would make copyTree descend into the staging directory it is
    // filling.
    if (S_ISDIR(st->st_mode) && isSameOrInside(folder, source))
        return failure(EINVAL, what);
    return success(source);
}

} // namespace

QString numberedName(const QString &fileName, int n)
{
    if (n <= 1)
        return fileName;
    // Only the last dot counts, and not at either end: "a.tar.gz" becomes "a.tar-2.gz", while
    // ".profile" becomes ".profile-2".
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const bool hasExtension = dot > 0 && dot < fileName.size() - 1;
    const QString number = u'-' + QString::number(n);
    return hasExtension ? fileName.left(dot) + number + fileName.mid(dot) : fileName + number;
}

bool isSameOrInside(const QString &folder, const QString &item)
{
    const QString f = realPath(folder);
    const QString i = realPath(item);
    // For the root, i + '/' would be "//", which no resolved path starts with.
    if (i == QLatin1String("/"))
        return true;
    // The added slash keeps /a/bc from counting as inside /a/b.
    return f == i || f.startsWith(i + u'/');
}

Result copyItem(const QString &source, const QString &folder)
{
    const QString what = QStringLiteral("\"%1\" cannot be copied to \"%2\"").arg(source, folder);
    struct stat st {};
    if (Result checked = checkedSource(source, folder, &st, what); !checked)
        return checked;
    // Built whole under a hidden name in the folder, then given its name.
    QByteArray staging = encoded(joined(folder, QStringLiteral(".skerrit-copy-XXXXXX")));
    // mkdtemp writes the real name over the X's in staging. Being inside the folder keeps the
    // final rename on one file system.
    if (!::mkdtemp(staging.data()))
        return failure(errno, what);
    const QByteArray built = staging + '/' + encoded(fileNameOf(source));
    if (const int err = copyTree(encoded(source), built); err != 0) {
        removeTree(staging);
        return failure(err, what);
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    Result r = takeFreeName(folder, fileNameOf(source), what, [&](const QByteArray &target, int *err) {
        return renameNoReplace(built, target, isFolder, err);
    });
    // Needed on both outcomes: after success it removes the emptied directory, after failure the
    // unused copy too.
    removeTree(staging);
    return r;
}

Result moveItem(const QString &source, const QString &folder)
{
    const QString what = QStringLiteral("\"%1\" cannot be moved to \"%2\"").arg(source, folder);
    struct stat st {};
    if (Result checked = checkedSource(source, folder, &st, what); !checked)
        return checked;
    // The source's parent is resolved, not the source, so a link lying in folder counts as being
    // there wherever it points.
    if (realPath(QFileInfo(QDir::cleanPath(QFileInfo(source).absoluteFilePath())).absolutePath()) == realPath(folder)) {
        Result r = success(source);
        r.unchanged = true;
        return r;
    }
    const bool isFolder = S_ISDIR(st.st_mode);
    bool acrossDevices = false;
    Result r = takeFreeName(folder, fileNameOf(source), what, [&](const QByteArray &target, int *err) {
        const Take t = hooks().crossDevice ? (*err = EXDEV, Take::Failed) : renameNoReplace(encoded(source), target, isFolder, err);
        acrossDevices = t == Take::Failed && *err == EXDEV;
        return t;
    });
    if (!acrossDevices)
        return r;
    // Another file system: the source goes only once its copy is complete.
    Result copied = copyItem(source, folder);
    if (!copied)
        return copied;
    // If the source cannot be removed, the result keeps the path of the copy and still converts to
    // true, so callers must look at error as well.
    if (!removeTree(encoded(source)))
        copied.error = Error::make(PosixErrorDomain, errno,
                                   QStringLiteral("\"%1\" was copied to \"%2\" but cannot be removed").arg(source, copied.path));
    return copied;
}

Result linkItem(const QString &source, const QString &folder)
{
    const QString what = QStringLiteral("No link to \"%1\" can be made in \"%2\"").arg(source, folder);
    struct stat st {};
    if (::lstat(encoded(source).constData(), &st) != 0)
        return failure(errno, what);
    // The path is made absolute but links in it are not resolved, so a link to a link points at
    // that link.
    const QByteArray target = encoded(QDir::cleanPath(QFileInfo(source).absoluteFilePath()));
    return takeFreeName(folder, fileNameOf(source), what, [&](const QByteArray &name, int *err) {
        if (::symlink(target.constData(), name.constData()) == 0)
            return Take::Done;
        *err = errno;
        return *err == EEXIST ? Take::Taken : Take::Failed;
    });
}

void setTestHooks(TestHooks h)
{
    hooks() = std::move(h);
}

} // namespace platform::FileOperations
