/*
 * Walks the object graph of a binary property list and gives a verdict, with a reason on refusal.
 * run() reads the trailer first, because every later bound rests on its values, and then visit()
 * descends from the top object. Each finished object leaves its totals in nodes_, so a shared
 * object is walked once yet charged at each use. The first failure is stored in result_ and
 * unwinds the recursion as false.
 */
#pragma once

// Structural check of a binary property list ("bplist00"), run before the bytes reach libplist,
// so that libplist only ever sees well-formed input: a sane trailer, an offset table inside the
// file, every object inside the object area, every reference in range, dict keys that are
// strings, no reference cycles, and a tree (shared objects counted once per use) within the
// depth, value and byte limits.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace platform::plist_detail {

// reason is filled only when ok is false; readPlist puts it into its error message.
struct BinaryCheckResult {
    bool ok = false;
    QString reason;
};

// Seconds since 2001-01-01 that our date mapping accepts: 0000-01-01 .. 9999-12-31T23:59:59Z.
inline constexpr double kMinPlistDate = -63145526400.0;
inline constexpr double kMaxPlistDate = 252423993599.0;

// Borrows the bytes without copying them, so they must outlive the checker. The size limits are
// converted to unsigned, so callers must pass non-negative values.
class BinaryPlistCheck {
public:
    BinaryPlistCheck(const QByteArray &bytes, int maxDepth, qsizetype maxObjects, qsizetype maxPayload)
        : d_(reinterpret_cast<const uchar *>(bytes.constData())), size_(quint64(bytes.size())),
          maxDepth_(maxDepth), maxObjects_(quint64(maxObjects)), maxPayload_(quint64(maxPayload))
    {
    }

    BinaryCheckResult run()
    {
        // Header, at least one object byte and trailer make 41 bytes. This also keeps the
        // subtraction of 32 below from wrapping.
        if (size_ < 8 + 1 + 32 || memcmp(d_, "bplist00", 8) != 0)
            return fail("not a binary property list");
        // The trailer is the last 32 bytes: two single-byte widths at 6 and 7, then three
        // big-endian 64-bit numbers.
        const uchar *t = d_ + size_ - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = be(t + 8, 8);
        top_ = be(t + 16, 8);
        tableOffset_ = be(t + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return fail("bad trailer");
        if (numObjects_ == 0 || top_ >= numObjects_)
            return fail("bad object count or top object");
        // Keys are objects too, but not values: allow room for one key per value.
        if (numObjects_ / 2 > maxObjects_)
            return fail(QStringLiteral("more than %1 objects").arg(maxObjects_ * 2));
        const quint64 tableEnd = size_ - 32;
        // The smallest table offset, 9, leaves one object byte after the header. Dividing the
        // space avoids the wraparound a product could suffer: 2^61 entries of 8 bytes would
        // multiply to 0 and seem to fit.
        if (tableOffset_ < 9 || tableOffset_ > tableEnd
            || numObjects_ > (tableEnd - tableOffset_) / quint64(offsetSize_))
            return fail("offset table out of range");
        // Allocated only now that the count is known to fit the table, so memory stays
        // proportional to the file size.
        nodes_.assign(numObjects_, Node{});
        if (!visit(top_, 0))
            return result_;
        return {true, {}};
    }

private:
    // InProgress marks objects on the current path from the top, so meeting one again means a
    // cycle. Done means the totals are final.
    enum State : quint8 { Unvisited, InProgress, Done };
    struct Node {
        quint64 count = 0;   // values in the subtree, each use of a shared object counted
        quint64 payload = 0; // string and data bytes in the subtree
        // 16 bits suffice because visit() refuses containers beyond maxDepth_, which readPlist
        // clamps to 2048.
        quint16 height = 0;  // containers nested in the subtree, itself included
        State state = Unvisited;
    };

    // Returns the result so that run() can pass it straight on; visit() drops it with the comma
    // operator and returns false.
    BinaryCheckResult fail(const QString &why)
    {
        result_ = {false, why};
        return result_;
    }

    // Reads n big-endian bytes. n must be at most 8, or the high bytes are shifted out.
    static quint64 be(const uchar *p, int n)
    {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    // A wrapped sum would look small and slip under the limits; a clamped one stays above them.
    static quint64 saturatingAdd(quint64 a, quint64 b) { return a > ~quint64(0) - b ? ~quint64(0) : a + b; }

    // Reads a count: the low nibble, or for 0xF an integer object that follows the marker.
    bool count(quint64 &pos, uchar marker, quint64 &n)
    {
        n = marker & 0x0F;
        if (n != 0x0F)
            return true;
        if (pos >= tableOffset_)
            return false;
        // For the marker 0x5F followed by 0x11 0x01 0x00, 0x11 announces a two-byte integer, so
        // the count is 256 and pos moves on by three.
        const uchar intMarker = d_[pos++];
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3)
            return false;
        const int bytes = 1 << (intMarker & 0x0F);
        if (tableOffset_ - pos < quint64(bytes))
            return false;
        n = be(d_ + pos, bytes);
        pos += quint64(bytes);
        return true;
    }

    // Tells whether n items of unit bytes end before the offset table. pos must not be past
    // tableOffset_, or the subtraction would wrap; the division keeps a huge n from overflowing.
    bool fits(quint64 pos, quint64 n, quint64 unit) const
    {
        return unit == 0 || n <= (tableOffset_ - pos) / unit;
    }

    // Does no bounds check: the caller must have passed the whole reference list through fits().
    quint64 ref(quint64 pos) const { return be(d_ + pos, refSize_); }

    // Depth-first over the object graph. `depth` is the number of containers above `index`.
    bool visit(quint64 index, int depth)
    {
        // index must already be below numObjects_, which run() and the container loop ensure. The
        // reference survives the recursion because nodes_ is never resized during the walk.
        Node &node = nodes_[index];
        if (node.state == InProgress)
            return fail("reference cycle"), false;
        // A finished object may be met again at a deeper place, so its stored height is tested
        // against the new depth. With a limit of 512, height 3 passes under 509 containers but
        // fails under 510.
        if (node.state == Done)
            return depth + node.height <= maxDepth_ || (fail(QStringLiteral("nesting deeper than %1").arg(maxDepth_)), false);
        node.state = InProgress;

        quint64 pos = be(d_ + tableOffset_ + index * quint64(offsetSize_), offsetSize_);
        // Objects lie between the 8-byte header and the offset table.
        if (pos < 8 || pos >= tableOffset_)
            return fail("object offset out of range"), false;
        const uchar marker = d_[pos++];
        const uchar type = marker >> 4, low = marker & 0x0F;
        // Starts at 1 for the object itself, so an array of three integers counts as 4.
        quint64 count = 1, payload = 0;
        quint16 height = 0;
        quint64 n = 0;

        switch (type) {
        case 0x0:
            if (low != 0x8 && low != 0x9)
                return fail("unsupported object type"), false; // null, fill
            break;
        case 0x1:
            // The low nibble is the base-2 logarithm of the width: 0x13 has eight bytes, and
            // sixteen is the widest accepted.
            if (low > 4 || !fits(pos, quint64(1) << low, 1))
                return fail("bad integer"), false;
            break;
        case 0x2:
            if ((low != 2 && low != 3) || !fits(pos, quint64(1) << low, 1))
                return fail("bad real"), false;
            break;
        case 0x3: {
            if (low != 3 || !fits(pos, 8, 1))
                return fail("bad date"), false;
            const quint64 bits = be(d_ + pos, 8);
            double seconds;
            memcpy(&seconds, &bits, sizeof seconds);
            // Written as a negation so that NaN, which fails both comparisons, is refused too.
            if (!(seconds >= kMinPlistDate && seconds <= kMaxPlistDate))
                return fail("date out of range"), false;
            break;
        }
        case 0x4:
            // The local variable count hides the method, hence the explicit this.
            if (!this->count(pos, marker, n) || !fits(pos, n, 1))
                return fail("bad data"), false;
            payload = n;
            break;
        case 0x5:
            if (!this->count(pos, marker, n) || !fits(pos, n, 1))
                return fail("bad string"), false;
            if (memchr(d_ + pos, 0, n))
                return fail("string holds NUL"), false;
            payload = n;
            break;
        case 0x6:
            if (!this->count(pos, marker, n) || !fits(pos, n, 2))
                return fail("bad string"), false;
            // Only a pair of zero bytes is U+0000; the letter A is 0x00 0x41 and must pass.
            for (quint64 i = 0; i < n; ++i)
                if (d_[pos + 2 * i] == 0 && d_[pos + 2 * i + 1] == 0)
                    return fail("string holds NUL"), false;
            // n counts UTF-16 units, but the payload limit is in bytes.
            payload = 2 * n;
            break;
        case 0x8:
            // libplist reads UIDs of one to four bytes only.
            if (low > 3 || !fits(pos, quint64(low) + 1, 1))
                return fail("bad uid"), false;
            break;
        case 0xA:
        case 0xD: {
            const bool dict = type == 0xD;
            // A dict stores n key references followed by n value references, so each entry needs
            // two.
            if (!this->count(pos, marker, n) || !fits(pos, n, quint64(refSize_) * (dict ? 2 : 1)))
                return fail("bad container"), false;
            if (depth + 1 > maxDepth_)
                return fail(QStringLiteral("nesting deeper than %1").arg(maxDepth_)), false;
            for (quint64 i = 0; i < n; ++i) {
                if (dict) {
                    const quint64 key = ref(pos + i * refSize_);
                    // Settling the type before the visit means a key is always a leaf and cannot
                    // start a recursion of its own.
                    if (key >= numObjects_ || !isStringObject(key))
                        return fail("dict key is not a string"), false;
                    if (!visit(key, depth + 1))
                        return false;
                    // Keys add their bytes to the payload but nothing to count, which covers
                    // values only.
                    payload = saturatingAdd(payload, nodes_[key].payload);
                }
                // Values start after all the keys: with three entries and two-byte references,
                // value 1 lies 8 bytes past pos.
                const quint64 child = ref(pos + (dict ? n + i : i) * refSize_);
                if (child >= numObjects_)
                    return fail("object reference out of range"), false;
                if (!visit(child, depth + 1))
                    return false;
                const Node &c = nodes_[child];
                count = saturatingAdd(count, c.count);
                payload = saturatingAdd(payload, c.payload);
                height = std::max<quint16>(height, c.height);
                // Tested after each child, so the walk stops as soon as a limit is passed.
                if (count > maxObjects_)
                    return fail(QStringLiteral("more than %1 values").arg(maxObjects_)), false;
                if (payload > maxPayload_)
                    return fail(QStringLiteral("more than %1 bytes of strings and data").arg(maxPayload_)), false;
            }
            // Adds this container to the tallest child; an empty container has height 1.
            ++height;
            break;
        }
        default:
            return fail("unsupported object type"), false;
        }

        node.count = count;
        node.payload = payload;
        node.height = height;
        node.state = Done;
        return true;
    }

    // Peeks only at the marker. The offset is tested here as well because the key has not been
    // visited yet; visit() then checks its contents.
    bool isStringObject(quint64 index) const
    {
        const quint64 pos = be(d_ + tableOffset_ + index * quint64(offsetSize_), offsetSize_);
        if (pos < 8 || pos >= tableOffset_)
            return false;
        const uchar type = d_[pos] >> 4;
        return type == 0x5 || type == 0x6;
    }

    const uchar *d_;
    quint64 size_;
    int maxDepth_;
    quint64 maxObjects_;
    quint64 maxPayload_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    quint64 numObjects_ = 0;
    quint64 top_ = 0;
    quint64 tableOffset_ = 0;
    // One entry per object, indexed by object number.
    std::vector<Node> nodes_;
    BinaryCheckResult result_;
};

} // namespace platform::plist_detail
