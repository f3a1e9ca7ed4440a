#pragma once

// Small helpers for the POSIX file calls of the document layer: an owning file descriptor and
// the mapping of errno values to the error codes callers test for.

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::detail {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&o) noexcept : fd_(o.release()) {}
    UniqueFd &operator=(UniqueFd &&o) noexcept
    {
        reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool isValid() const { return fd_ >= 0; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

inline QString describeErrno(const QString &what, const QString &path, int err)
{
    return QStringLiteral("%1 \"%2\": %3").arg(what, path, QString::fromLocal8Bit(std::strerror(err)));
}

inline Error readError(int err, const QString &path)
{
    long long code = FileReadUnknownError;
    if (err == ENOENT || err == ENOTDIR)
        code = FileNoSuchFileError;
    else if (err == EACCES || err == EPERM)
        code = FileReadNoPermissionError;
    else if (err == EFBIG)
        code = FileReadTooLargeError;
    return Error::make(CocoaErrorDomain, code, describeErrno(QStringLiteral("Cannot read"), path, err));
}

inline Error writeError(int err, const QString &path)
{
    long long code = FileWriteUnknownError;
    if (err == EACCES || err == EPERM || err == EROFS)
        code = FileWriteNoPermissionError;
    else if (err == ENOSPC || err == EDQUOT)
        code = FileWriteOutOfSpaceError;
    return Error::make(CocoaErrorDomain, code, describeErrno(QStringLiteral("Cannot write"), path, err));
}

// Writes all of bytes, retrying short writes and interruptions. Leaves errno set on failure.
inline bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace platform::detail
