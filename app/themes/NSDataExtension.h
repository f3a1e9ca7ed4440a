#pragma once

// Whole-buffer zlib (streams with header and checksum) and a scan for zero-terminated bytes.

#include <QByteArray>

#include <limits>
#include <optional>

namespace NSDataExtension {

struct InflateLimits {
    qsizetype maxOutput = 64 * 1024 * 1024;
    // Above ratioFloor bytes of output, more than maxRatio output bytes per input byte is
    // taken for a bomb: theme art compresses by far less.
    qsizetype ratioFloor = 1024 * 1024;
    qsizetype maxRatio = 256;
};

// Empty data comes back unchanged; anything that is not one complete zlib stream, or that
// would exceed the limits, gives nothing.
std::optional<QByteArray> inflate(const QByteArray &data, const InflateLimits &limits = {});

// Default compression level. Empty data comes back unchanged.
std::optional<QByteArray> deflate(const QByteArray &data);

struct Range {
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();
    qsizetype location = NotFound;
    qsizetype length = 0;
    bool operator==(const Range &) const = default;
};

// From start up to, not including, the first zero byte; (NotFound, 0) when start is outside
// the data or no zero byte follows.
Range rangeOfNullTerminatedBytesFrom(const QByteArray &data, qsizetype start);

} // namespace NSDataExtension
