/*
 * Compresses and expands whole byte arrays with zlib, and finds a zero-terminated run inside one.
 * The functions stand alone and keep no state between calls. Apart from empty input, both zlib
 * functions return data once zlib reports the end of the stream and nothing otherwise, so a caller
 * never receives partial output.
 */
#include "app/themes/NSDataExtension.h"

#include <zlib.h>

#include <algorithm>

namespace NSDataExtension {

std::optional<QByteArray> inflate(const QByteArray &data, const InflateLimits &limits)
{
    if (data.isEmpty())
        return data;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    QByteArray out;
    qsizetype produced = 0;
    int status = Z_OK;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(std::min<qsizetype>(data.size(), std::numeric_limits<uInt>::max()));
    qsizetype capacity = std::min(limits.maxOutput, data.size() + data.size() / 2 + 64);
    while (status == Z_OK) {
        if (produced == out.size()) {
            if (produced >= limits.maxOutput) {
                status = Z_MEM_ERROR;
                break;
            }
            // Grows by half the input, or by half of what is there when that is more, so that a
            // large output is not copied over and over.
            const qsizetype step = std::max<qsizetype>({data.size() / 2, produced / 2, 4096});
            // The first pass takes the larger of capacity and step; clearing capacity then leaves
            // growth to step. With 100000 input bytes the buffer starts at 150064 and, once full,
            // grows by 75032 to 225096, never past maxOutput.
            out.resize(std::min(limits.maxOutput, std::max(capacity, produced + step)));
            capacity = 0;
        }
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        stream.avail_out = uInt(std::min<qsizetype>(out.size() - produced, std::numeric_limits<uInt>::max()));
        const uInt before = stream.avail_out;
        status = ::inflate(&stream, Z_SYNC_FLUSH);
        produced += before - stream.avail_out;
        // The division is whole, so 10000 input bytes are refused from 2570000 output bytes on.
        // The error also replaces Z_STREAM_END, so a stream that finished in this very step is
        // refused too.
        if (produced > limits.ratioFloor && produced / data.size() > limits.maxRatio)
            status = Z_DATA_ERROR;
        // No progress with input left over means a truncated or damaged stream.
        if (status == Z_BUF_ERROR && stream.avail_out != 0)
            break;
        if (status == Z_BUF_ERROR)
            status = Z_OK;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.resize(produced);
    return out;
}

std::optional<QByteArray> deflate(const QByteArray &data)
{
    if (data.isEmpty())
        return data;
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    QByteArray out;
    // deflateBound gives the worst-case size, so one Z_FINISH call can complete the stream and no
    // growing loop is needed.
    out.resize(qsizetype(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int status = ::deflate(&stream, Z_FINISH);
    const qsizetype produced = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.resize(produced);
    return out;
}

Range rangeOfNullTerminatedBytesFrom(const QByteArray &data, qsizetype start)
{
    if (start < 0 || start >= data.size())
        return {};
    const qsizetype zero = data.indexOf('\0', start);
    if (zero < 0)
        return {};
    // With the bytes a, b, 0, c and start 1 this is (1, 1); starting on the zero itself gives (2,
    // 0), which is found but empty.
    return {start, zero - start};
}

} // namespace NSDataExtension
