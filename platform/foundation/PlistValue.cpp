/*
 * Converts between QVariant trees and property lists, in memory or in files. Reading caps the
 * size, then branches on the header: XML goes to its own reader, while binary input must pass
 * BinaryPlistCheck before libplist parses it and fromNode turns the nodes into variants. Writing
 * branches in the same way, with toNode building the libplist tree for the binary form. Both
 * recursions carry a state struct whose failure text ends up in the caller's Error. Dates keep to
 * one range in both binary directions.
 */
#include "platform/foundation/PlistValue.h"

#include "platform/foundation/PlistBinaryCheck_p.h"
#include "platform/foundation/PlistXml_p.h"
#include "platform/foundation/ReadFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace platform {

namespace {

using plist_detail::kMaxPlistDate;
using plist_detail::kMinPlistDate;

// The deepest nesting we ever hand to libplist, whose writer and free recurse.
constexpr int kHardMaxDepth = 2048;

// libplist writes a UID in at most four bytes and reads none longer.
constexpr quint64 kMaxUid = 0xFFFFFFFFu;

// plist_free releases a node with everything below it, so a NodePtr may own only a root or a node
// not yet attached to a parent.
struct NodeDeleter {
    void operator()(void *node) const { plist_free(node); }
};
using NodePtr = std::unique_ptr<void, NodeDeleter>;

Error readError(const QString &why)
{
    return Error::make(CocoaErrorDomain, PropertyListReadCorruptError,
                       QStringLiteral("The property list is corrupt or too large: %1.").arg(why));
}

Error writeError(const QString &why)
{
    return Error::make(CocoaErrorDomain, PropertyListWriteInvalidError,
                       QStringLiteral("The value cannot be written as a property list: %1.").arg(why));
}

// Callers may pass a null error when they don't need the reason.
void setError(Error *error, Error value)
{
    if (error)
        *error = std::move(value);
}

// Property list dates count seconds from this instant, in UTC.
QDateTime referenceDate()
{
    return QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
}

// --- dates -------------------------------------------------------------------------------
// libplist 2.2 keeps a date as a double but its accessors take int32 seconds plus microseconds:
// out-of-range values come back clamped, and the sign of a fraction before 2001 is lost. A
// one-object binary property list carries the exact double both ways.

QByteArray singleDatePlist(double seconds)
{
    // Layout: the 8-byte header, the date marker 0x33, then the double with its highest byte
    // first.
    QByteArray b("bplist00", 8);
    b.append(char(0x33));
    quint64 bits;
    memcpy(&bits, &seconds, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8)
        b.append(char((bits >> shift) & 0xFF));
    b.append(char(8)); // offset table: the object is at 8
    // Offsets and references are one byte wide, there is one object, object 0 is the top, and the
    // table starts at 17: 8 header bytes, 1 marker and 8 for the double.
    const char trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17};
    // The length is passed explicitly because the trailer starts with zero bytes, where a C string
    // would end.
    b.append(trailer, 32);
    return b;
}

// The caller owns the returned node. It starts as null, so a parse that yields nothing returns
// null.
plist_t newDateNode(double seconds)
{
    const QByteArray b = singleDatePlist(seconds);
    plist_t node = nullptr;
    plist_from_bin(b.constData(), uint32_t(b.size()), &node);
    return node;
}

// Encodes the date node as a property list of its own and picks the double out of the bytes. The
// node stays with its tree.
std::optional<double> dateSeconds(plist_t node)
{
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bin, &length);
    if (!bin)
        return std::nullopt;
    std::optional<double> result;
    // A lone date encodes as the header, its marker and the big-endian double.
    if (length >= 17 && uchar(bin[8]) == 0x33) {
        // Bytes 9 to 16 hold the double, after the header and the marker. Building the integer
        // first makes the result independent of the machine's byte order.
        quint64 bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = (bits << 8) | uchar(bin[9 + i]);
        double seconds;
        memcpy(&seconds, &bits, sizeof seconds);
        result = seconds;
    }
    // The buffer belongs to libplist and is released on both outcomes, which is why the result is
    // kept in a variable rather than returned early.
    plist_to_bin_free(bin);
    return result;
}

// --- reading -----------------------------------------------------------------------------

struct ReadState {
    int maxDepth;
    qsizetype maxObjects;
    // Running total for the whole read, shared by all levels of the recursion.
    qsizetype objects = 0;
    // Set by the level that fails; the levels above pass the empty result on.
    QString failure;
};

// The dict must have exactly one entry, so a "CF$UID" beside other keys stays an ordinary map. So
// does a value above 32 bits, including a negative integer, which arrives as a huge unsigned one.
bool isUidDict(plist_t node, uint64_t *value)
{
    if (plist_dict_get_size(node) != 1)
        return false;
    plist_t v = plist_dict_get_item(node, "CF$UID");
    if (!v || plist_get_node_type(v) != PLIST_UINT)
        return false;
    plist_get_uint_val(v, value);
    return *value <= kMaxUid;
}

// Converts one node and, through recursion, its children. depth is the number of containers above
// the node. An empty result means failure with the reason in state, and partly built containers
// are discarded.
std::optional<QVariant> fromNode(plist_t node, int depth, ReadState &state)
{
    // Counts before converting, so with a limit of 100 the 101st value fails. A shared object
    // counts at each place it appears in the tree.
    if (++state.objects > state.maxObjects) {
        state.failure = QStringLiteral("more than %1 values").arg(state.maxObjects);
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The cast brings negative numbers back: 0xFFFFFFFFFFFFFFFF becomes -1.
        return QVariant(qint64(v)); // libplist stores every integer as uint64
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return QVariant(v);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *p = plist_get_string_ptr(node, &length);
        return QVariant(QString::fromUtf8(p, qsizetype(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        // The pointer refers to the node's own memory. QByteArray makes a copy, so the variant
        // outlives the tree.
        const char *p = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(p, qsizetype(length)));
    }
    case PLIST_DATE: {
        const std::optional<double> s = dateSeconds(node);
        // A missing result is tested before it is dereferenced, and the negated range test also
        // refuses NaN.
        if (!s || !(*s >= kMinPlistDate && *s <= kMaxPlistDate)) {
            state.failure = QStringLiteral("date out of range");
            return std::nullopt;
        }
        // Rounds to the nearest millisecond, so 1.2346 s becomes 1235 ms. The range test above
        // keeps the product far inside qint64.
        return QVariant(referenceDate().addMSecs(qint64(std::llround(*s * 1000.0))));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant::fromValue(PlistUid{v});
    }
    case PLIST_ARRAY: {
        // The root container has depth 0, so a limit of 1 allows a flat array and a limit of 0
        // only plain values.
        if (depth >= state.maxDepth) {
            state.failure = QStringLiteral("nesting deeper than %1").arg(state.maxDepth);
            return std::nullopt;
        }
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            std::optional<QVariant> v = fromNode(plist_array_get_item(node, i), depth + 1, state);
            if (!v)
                return std::nullopt;
            list.append(std::move(*v));
        }
        return QVariant(std::move(list));
    }
    case PLIST_DICT: {
        // In XML a keyed-archive UID is written as a dict holding only "CF$UID".
        uint64_t uid = 0;
        // This tree comes from binary input, so there too a dict of this shape reads as a PlistUid
        // instead of a map.
        if (isUidDict(node, &uid))
            return QVariant::fromValue(PlistUid{uid});
        if (depth >= state.maxDepth) {
            state.failure = QStringLiteral("nesting deeper than %1").arg(state.maxDepth);
            return std::nullopt;
        }
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it)
            return QVariant(map);
        bool ok = true;
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the dict. The key is a copy made for the caller and
            // must be freed in each round.
            if (!value) {
                free(key);
                break;
            }
            std::optional<QVariant> v = key ? fromNode(value, depth + 1, state) : std::nullopt;
            // insert replaces an existing entry, so if a key occurs twice the later value wins.
            if (v)
                map.insert(QString::fromUtf8(key), std::move(*v));
            free(key);
            if (!v) {
                // A failed child has already given its reason, which must not be overwritten; an
                // empty text means the key was null.
                if (state.failure.isEmpty())
                    state.failure = QStringLiteral("dict key missing");
                ok = false;
                break;
            }
        }
        // The iterator is released here for success and failure alike, so the loop leaves with
        // break and not with return.
        free(it);
        if (!ok)
            return std::nullopt;
        return QVariant(std::move(map));
    }
    // Neither is a value: key nodes belong inside dicts. Both end in the error below.
    case PLIST_KEY:
    case PLIST_NONE:
        break;
    }
    state.failure = QStringLiteral("unsupported value");
    return std::nullopt;
}

// --- writing -----------------------------------------------------------------------------

// The binary form goes through libplist's tree; the XML form has a writer of its own.
struct WriteState {
    int maxDepth;
    QString failure;
};

NodePtr toNode(const QVariant &value, int depth, WriteState &state);

// Records the reason and returns an empty NodePtr, so toNode can fail in a single statement.
NodePtr fail(WriteState &state, const QString &why)
{
    state.failure = why;
    return nullptr;
}

// libplist copies strings with strdup, so a NUL would cut the string short.
std::optional<QByteArray> utf8(const QString &s)
{
    if (s.contains(QChar(0)))
        return std::nullopt;
    return s.toUtf8();
}

// Builds a libplist tree the caller owns. When a value deep inside is refused, each level returns
// null and its NodePtr frees what was built so far.
NodePtr toNode(const QVariant &value, int depth, WriteState &state)
{
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::Bool:
        return NodePtr(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        // Negative numbers travel as their two's complement bits, which fromNode casts back to
        // qint64.
        return NodePtr(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::ULongLong: {
        const qulonglong v = value.toULongLong();
        // A larger value would come back negative, since fromNode reads integers as signed: 2^63
        // would turn into the minimum of qint64.
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return fail(state, QStringLiteral("integer %1 does not fit 64 signed bits").arg(v));
        return NodePtr(plist_new_uint(uint64_t(v)));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return NodePtr(plist_new_real(value.toDouble()));
    case QMetaType::QString: {
        const std::optional<QByteArray> s = utf8(value.toString());
        if (!s)
            return fail(state, QStringLiteral("string holds U+0000"));
        return NodePtr(plist_new_string(s->constData()));
    }
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        // The length is given, so zero bytes inside the data are kept.
        return NodePtr(plist_new_data(b.constData(), uint64_t(b.size())));
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return fail(state, QStringLiteral("invalid date"));
        // msecsTo compares instants, so a date in another time zone is converted correctly. 1500
        // ms after the reference becomes 1.5.
        const double seconds = double(referenceDate().msecsTo(dt)) / 1000.0;
        if (!(seconds >= kMinPlistDate && seconds <= kMaxPlistDate))
            return fail(state, QStringLiteral("date outside years 0 to 9999"));
        return NodePtr(newDateNode(seconds));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // The same depth rule as in fromNode, with the root container at depth 0.
        if (depth >= state.maxDepth)
            return fail(state, QStringLiteral("nesting deeper than %1").arg(state.maxDepth));
        NodePtr array(plist_new_array());
        // toList also turns a QStringList into a list of variants, so both types share this loop.
        const QVariantList list = value.toList();
        for (const QVariant &item : list) {
            NodePtr child = toNode(item, depth + 1, state);
            if (!child)
                return nullptr;
            // The array takes ownership, hence release(). Until then the NodePtr would free the
            // child on an early return.
            plist_array_append_item(array.get(), child.release());
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        if (depth >= state.maxDepth)
            return fail(state, QStringLiteral("nesting deeper than %1").arg(state.maxDepth));
        NodePtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const std::optional<QByteArray> key = utf8(it.key());
            if (!key)
                return fail(state, QStringLiteral("key holds U+0000"));
            NodePtr child = toNode(it.value(), depth + 1, state);
            if (!child)
                return nullptr;
            // The dict takes over the child just as the array does. QVariantMap iterates in key
            // order, so entries are added sorted.
            plist_dict_set_item(dict.get(), key->constData(), child.release());
        }
        return dict;
    }
    default:
        break;
    }
    // The id of a custom type is assigned at run time, so it cannot be a case label in the switch.
    if (type == qMetaTypeId<PlistUid>()) {
        const quint64 uid = value.value<PlistUid>().value;
        if (uid > kMaxUid)
            return fail(state, QStringLiteral("uid %1 does not fit 32 bits").arg(uid));
        return NodePtr(plist_new_uid(uid));
    }
    // An invalid variant has no type name to report, so it gets a message of its own.
    if (!value.isValid())
        return fail(state, QStringLiteral("null value"));
    return fail(state, QStringLiteral("unsupported type %1").arg(QLatin1String(value.typeName())));
}

// Compares the whole 8-byte header; whatever differs is treated as XML.
bool isBinary(const QByteArray &bytes)
{
    return bytes.startsWith("bplist00");
}

} // namespace

std::optional<QVariant> readPlist(const QByteArray &bytes, Error *error, PlistFormat *formatOut,
                                  const PlistLimits &limits)
{
    // A negative limit becomes 0, and a larger one than the ceiling is lowered, because fromNode
    // and the freeing of the tree recurse once per level.
    const int maxDepth = std::clamp(limits.maxDepth, 0, kHardMaxDepth);
    // libplist takes the length as uint32_t, so this cap keeps the cast in the plist_from_bin call
    // from truncating.
    const qsizetype maxBytes = std::min<qsizetype>(limits.maxBytes, std::numeric_limits<uint32_t>::max());
    if (bytes.size() > maxBytes) {
        setError(error, readError(QStringLiteral("larger than %1 bytes").arg(maxBytes)));
        return std::nullopt;
    }
    if (!isBinary(bytes)) {
        // Our own reader: libplist's looks every dict key up in a list, so n keys cost n^2.
        QString failure;
        std::optional<QVariant> value = plist_detail::readXmlPlist(bytes, maxDepth, limits.maxObjects, &failure);
        if (!value) {
            setError(error, readError(failure));
            return std::nullopt;
        }
        // formatOut is written only on success, here and in the binary branch.
        if (formatOut)
            *formatOut = PlistFormat::Xml;
        return value;
    }
    // The byte limit serves a second time as the payload limit: strings shared by many references
    // may not expand to more than the largest file allowed.
    const plist_detail::BinaryCheckResult check =
        plist_detail::BinaryPlistCheck(bytes, maxDepth, limits.maxObjects, maxBytes).run();
    if (!check.ok) {
        setError(error, readError(check.reason));
        return std::nullopt;
    }
    plist_t node = nullptr;
    plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &node);
    // Takes ownership at once, so the tree is freed on each return below.
    const NodePtr root(node);
    if (!root) {
        setError(error, readError(QStringLiteral("not a property list")));
        return std::nullopt;
    }
    ReadState state{maxDepth, limits.maxObjects, 0, {}};
    std::optional<QVariant> value = fromNode(root.get(), 0, state);
    if (!value) {
        setError(error, readError(state.failure));
        return std::nullopt;
    }
    if (formatOut)
        *formatOut = PlistFormat::Binary;
    return value;
}

// The size limit is applied to the file read itself and tested again in readPlist. Both steps
// receive the same error pointer.
std::optional<QVariant> readPlistFile(const QString &path, Error *error, const PlistLimits &limits)
{
    const qsizetype maxBytes = std::min<qsizetype>(limits.maxBytes, std::numeric_limits<uint32_t>::max());
    const std::optional<QByteArray> bytes = readRegularFile(path, maxBytes, error);
    if (!bytes)
        return std::nullopt;
    return readPlist(*bytes, error, nullptr, limits);
}

std::optional<QByteArray> writePlist(const QVariant &value, PlistFormat format, Error *error)
{
    // Uses the default read limit, so readPlist with default limits accepts the nesting of
    // whatever is written here.
    const int maxDepth = std::min(PlistLimits{}.maxDepth, kHardMaxDepth);
    if (format == PlistFormat::Xml) {
        QString failure;
        std::optional<QByteArray> bytes = plist_detail::writeXmlPlist(value, maxDepth, &failure);
        if (!bytes)
            setError(error, writeError(failure));
        return bytes;
    }
    WriteState state{maxDepth, {}};
    const NodePtr root = toNode(value, 0, state);
    if (!root) {
        setError(error, writeError(state.failure));
        return std::nullopt;
    }
    char *out = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &out, &length);
    if (!out) {
        setError(error, writeError(QStringLiteral("the encoder failed")));
        return std::nullopt;
    }
    // Copies the bytes so that libplist's buffer can be released with its matching function before
    // returning.
    QByteArray bytes(out, qsizetype(length));
    plist_to_bin_free(out);
    return bytes;
}

// Encodes the value completely before touching the disk, so a value that cannot be written leaves
// an existing file as it was.
bool writePlistFile(const QString &path, const QVariant &value, PlistFormat format, Error *error)
{
    const std::optional<QByteArray> bytes = writePlist(value, format, error);
    if (!bytes)
        return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit, so readers see
    // either the old contents or the new.
    QSaveFile file(path);
    // Fills the error from the current state of file and returns false, so each failing step can
    // return its result directly.
    const auto fileError = [&](const QString &what) {
        const QFileDevice::FileError e = file.error();
        // Permission and resource errors come first. Otherwise a parent directory that doesn't
        // exist is reported as a missing file, and the rest as unknown.
        const long long code = e == QFileDevice::PermissionsError ? FileWriteNoPermissionError
                               : e == QFileDevice::ResourceError  ? FileWriteOutOfSpaceError
                               : !QFileInfo(QFileInfo(path).absolutePath()).isDir() ? FileNoSuchFileError
                                                                                    : FileWriteUnknownError;
        setError(error, Error::make(CocoaErrorDomain, code,
                                    QStringLiteral("Cannot %1 %2: %3").arg(what, path, file.errorString())));
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fileError(QStringLiteral("create"));
    if (file.write(*bytes) != bytes->size()) {
        file.cancelWriting();
        return fileError(QStringLiteral("write"));
    }
    // The target changes only here. Without a successful commit the temporary file is discarded
    // when file goes out of scope.
    if (!file.commit())
        return fileError(QStringLiteral("save"));
    return true;
}

} // namespace platform
