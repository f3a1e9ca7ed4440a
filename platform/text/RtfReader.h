#pragma once

// Reads RTF, in the dialect macOS writes and in the common dialects of other writers, into an
// attributed string and the document's attributes. RTFD packages are read through readPackage.

#include "platform/document/FileWrapper.h"
#include "platform/foundation/Error.h"
#include "platform/text/AttributedString.h"
#include "platform/text/DocumentAttributes.h"

#include <QByteArray>

#include <atomic>
#include <optional>

namespace platform {

// Bounds against hostile input; a file beyond them is an error, never a crash or a stall.
struct RtfReadLimits {
    qsizetype maxInputBytes = qsizetype(256) * 1024 * 1024;
    int maxGroupDepth = 1000;
    int maxTableEntries = 32768;   // fonts, colours
    int maxAttachments = 10000;
    qint64 maxPackageBytes = qint64(2) * 1024 * 1024 * 1024;
    // When set and true, reading stops soon with a UserCancelledError (a read on another thread
    // that is no longer wanted).
    const std::atomic<bool> *cancelled = nullptr;
};

class RtfReader {
public:
    using Limits = RtfReadLimits;

    // Errors are of the Cocoa domain: FileReadCorruptFileError for a malformed file,
    // FileReadTooLargeError for one beyond the limits.
    static std::optional<AttributedString> read(const QByteArray &rtf,
                                                DocumentAttributes *documentAttributes = nullptr,
                                                Error *error = nullptr, const Limits &limits = {});

    // An RTFD package: a directory wrapper holding "TXT.rtf" and the attachment files that its
    // \NeXTGraphic groups name. A name that is not one plain component of the package leaves no
    // attachment; one that names nothing in it (a symbolic link is never read) leaves a
    // missing-file attachment with that name and size.
    static std::optional<AttributedString> readPackage(const FileWrapper &package,
                                                       DocumentAttributes *documentAttributes = nullptr,
                                                       Error *error = nullptr, const Limits &limits = {});

    // Reads a plain file as RTF and a folder as an RTFD package.
    static std::optional<AttributedString> readPath(const QString &path,
                                                    DocumentAttributes *documentAttributes = nullptr,
                                                    Error *error = nullptr, const Limits &limits = {});
};

} // namespace platform
