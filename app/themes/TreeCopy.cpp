/*
 * Copies a tree by mutual recursion: copyItem inspects one entry without following links and picks
 * the way to copy it, and copyContents calls it for each name in a folder. The first failure ends
 * the whole walk, and what was copied by then stays in place for the caller to deal with.
 */
#include "app/themes/TreeCopy.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TreeCopy {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool copyRegularFile(const QByteArray &from, const QByteArray &to, const struct stat &st)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes an existing destination a failure rather than overwriting it. The file stays
    // private to its owner until its final mode is set after the data.
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        const int saved = errno;
        ::close(in);
        errno = saved;
        return false;
    }
    bool ok = true;
    char buffer[64 * 1024];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        // write may take fewer bytes than offered, so the rest is offered again from done on.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            if (ok)
                done += w;
        }
    }
    const int saved = errno;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // The times come after the data because writing would change them again. The mask 0777 drops
    // the set-id and sticky bits.
    ok = ok && ::fchmod(out, st.st_mode & 0777) == 0 && ::futimens(out, times) == 0;
    // close stands first so that it runs even after a failure; its own error fails the copy too.
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok && errno == 0)
        errno = saved;
    return ok;
}

bool copyLink(const QByteArray &from, const QByteArray &to, const struct stat &st)
{
    // Some file systems report size 0 for a link, hence the 4096. readlink adds no terminator, so
    // the target is cut to n bytes below.
    QByteArray target(st.st_size > 0 ? st.st_size + 1 : 4096, '\0');
    const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
    return n >= 0 && ::symlink(QByteArray(target.constData(), n).constData(), to.constData()) == 0;
}

bool copyItem(const QString &from, const QString &to, Links links, const MayCopyFile &mayCopy)
{
    const QByteArray source = encoded(from), target = encoded(to);
    struct stat st;
    if (::lstat(source.constData(), &st) != 0)
        return false;
    if (S_ISREG(st.st_mode)) {
        if (mayCopy && !mayCopy(from, to))
            return false;
        return copyRegularFile(source, target, st);
    }
    if (S_ISLNK(st.st_mode))
        return links == Links::Skip || copyLink(source, target, st);
    // Sockets, devices and pipes count as done, so they do not stop the walk.
    if (!S_ISDIR(st.st_mode))
        return true;
    // The owner needs full access while the folder is filled, even if the source is read-only.
    if (::mkdir(target.constData(), 0700) != 0 || !copyContents(from, to, links, mayCopy))
        return false;
    // Creating entries changes a folder's modification time, so it is set last. Owner access is
    // kept: 0555 becomes 0755.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return ::chmod(target.constData(), (st.st_mode & 0777) | S_IRWXU) == 0
        && ::utimensat(AT_FDCWD, target.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

bool copyTree(const QString &from, const QString &to, Links links, const MayCopyFile &mayCopy)
{
    return copyItem(from, to, links, mayCopy);
}

bool copyContents(const QString &from, const QString &to, Links links, const MayCopyFile &mayCopy)
{
    DIR *dir = ::opendir(encoded(from).constData());
    if (!dir)
        return false;
    bool ok = true;
    for (;;) {
        // readdir answers null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        if (!copyItem(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name, links, mayCopy)) {
            ok = false;
            break;
        }
    }
    const int saved = errno;
    ::closedir(dir);
    errno = saved;
    return ok;
}

} // namespace TreeCopy
