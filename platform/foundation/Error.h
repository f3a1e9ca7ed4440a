#pragma once

#include <QString>

namespace platform {

// An error value with a domain and a code, as the rest of the program passes them around.
// Nothing throws across a module boundary; functions that can fail return one of these.
struct Error {
    QString domain;
    long long code = 0;
    QString description;

    bool isNull() const { return domain.isEmpty() && code == 0; }
    explicit operator bool() const { return !isNull(); }

    static Error make(const QString &domain, long long code, const QString &description = {})
    {
        return Error{domain, code, description};
    }
};

// Domains used by the platform layer.
inline const QString PosixErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
inline const QString CocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");

// Codes of the Cocoa domain that callers test for.
enum CocoaErrorCode : long long {
    FileNoSuchFileError = 4,
    FileReadUnknownError = 256,
    FileReadNoPermissionError = 257,
    FileReadCorruptFileError = 259,
    FileReadTooLargeError = 263,
    FileWriteUnknownError = 512,
    FileWriteNoPermissionError = 513,
    FileWriteOutOfSpaceError = 640,
    UserCancelledError = 3072,
    PropertyListReadCorruptError = 3840,
    PropertyListWriteInvalidError = 3852,
};

} // namespace platform
