/*
 * Reads a whole regular file into memory under a size limit. The path is examined before it is
 * opened and the descriptor afterwards, and the bytes are then read in blocks until the end of the
 * file. Each failure is turned into an Error by the small helpers, and the descriptor closes
 * itself on every way out.
 */
#include "platform/foundation/ReadFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

void setError(Error *error, long long code, const QString &description)
{
    if (error)
        *error = Error::make(CocoaErrorDomain, code, description);
}

// err is a copy of errno taken at the call, so later library calls cannot change it. ENOTDIR
// counts as a missing file: for "a/b" where "a" is a plain file, nothing can exist at that path.
void setErrno(Error *error, int err, const QString &what, const QString &path)
{
    long long code = FileReadUnknownError;
    if (err == ENOENT || err == ENOTDIR)
        code = FileNoSuchFileError;
    else if (err == EACCES || err == EPERM)
        code = FileReadNoPermissionError;
    setError(error, code, QStringLiteral("Cannot %1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err))));
}

void setNotRegular(Error *error, const QString &path)
{
    setError(error, FileReadUnknownError, QStringLiteral("\"%1\" is not a regular file").arg(path));
}

void setTooLarge(Error *error, const QString &path, qint64 maxBytes)
{
    setError(error, FileReadTooLargeError, QStringLiteral("\"%1\" is larger than %2 bytes").arg(path).arg(maxBytes));
}

// Owns a descriptor and closes it once. Copying is disabled, since two owners would close the same
// number twice, perhaps after it was given to another file. A negative value from a failed open is
// kept but not closed.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, Error *error)
{
    const QByteArray encoded = QFile::encodeName(path);
    // Looking first spares opening a device at all; the descriptor is checked again below, since
    // the item can be replaced in between.
    struct stat st {};
    if (::stat(encoded.constData(), &st) != 0) {
        setErrno(error, errno, QStringLiteral("read"), path);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        setNotRegular(error, path);
        return std::nullopt;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const Fd fd(::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        setErrno(error, errno, QStringLiteral("open"), path);
        return std::nullopt;
    }
    // Overwrites st, so the type and size checks below describe the file actually opened, even if
    // the path now leads elsewhere.
    if (::fstat(fd.get(), &st) != 0) {
        setErrno(error, errno, QStringLiteral("read"), path);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        setNotRegular(error, path);
        return std::nullopt;
    }
    // Comes before reserve, so a huge file is refused without asking for its memory.
    if (st.st_size > maxBytes) {
        setTooLarge(error, path, maxBytes);
        return std::nullopt;
    }
    QByteArray bytes;
    // The size only saves reallocations. The loop decides where the file ends, so a file reporting
    // size 0, as many under /proc do, is still read.
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data arrived; nothing is lost by trying
            // again.
            if (errno == EINTR)
                continue;
            setErrno(error, errno, QStringLiteral("read"), path);
            return std::nullopt;
        }
        if (n == 0)
            break;
        // The file may grow while it is read; the bound holds for what is actually read.
        if (n > maxBytes - bytes.size()) {
            // With maxBytes 100000 and a first block of 65536, the next may bring up to 34464
            // bytes; one more ends here, before it is appended.
            setTooLarge(error, path, maxBytes);
            return std::nullopt;
        }
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

} // namespace platform
