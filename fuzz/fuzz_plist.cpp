// Property-list reader and writers: whatever reads must write in both formats and read back as
// the same tree.
//
// fuzz-max-len: 16384
// fuzz-seeds: tests/fixtures/savedsearch fuzz/seeds/plist

#include "platform/foundation/PlistValue.h"

#include <QDateTime>
#include <QVariant>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace platform;

namespace {

// Integer division drops the remainder toward zero, so a negative count is rounded up in size
// first: -1500 gives -((1500 + 999) / 1000) = -2, while -2000 stays at -2.
qint64 floorSeconds(qint64 ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

// Equal as trees, allowing for what the formats cannot carry: NaN is never == NaN, and the XML
// form keeps dates to the whole second.
bool same(const QVariant &a, const QVariant &b, PlistFormat format)
{
    // Types are compared first because QVariant's == converts between number types, which would
    // let an integer that came back as a double pass.
    if (a.metaType() != b.metaType())
        return false;
    switch (a.metaType().id()) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case QMetaType::QDateTime: {
        static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        const qint64 x = ref.msecsTo(a.toDateTime()), y = ref.msecsTo(b.toDateTime());
        // a is the tree as first read and b the one read back, so only a is floored: 1999 ms after
        // ref must come back from XML as exactly 1000. Swapping the arguments would break this.
        return format == PlistFormat::Xml ? floorSeconds(x) * 1000 == y : x == y;
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i], format))
                return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        // A QMap lists its keys sorted, so equal lists mean equal key sets, and y.value() below
        // finds an entry for each key of x.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!same(it.value(), y.value(it.key()), format))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

[[noreturn]] void fail(const char *what, PlistFormat format, const Error &error)
{
    fprintf(stderr, "%s (%s): %s\n", what, format == PlistFormat::Xml ? "xml" : "binary",
            error.description.toUtf8().constData());
    // An abort makes libFuzzer report the input and keep it.
    abort();
}

} // namespace

// Input that does not read as a property list is no finding. Both formats are written from the
// same first tree, so a loss in one cannot carry over into the check of the other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QVariant> first = readPlist(bytes);
    if (!first)
        return 0;
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        Error error;
        const std::optional<QByteArray> written = writePlist(*first, format, &error);
        if (!written)
            fail("a tree that was read could not be written", format, error);
        const std::optional<QVariant> second = readPlist(*written, &error);
        if (!second)
            fail("our own output could not be read", format, error);
        if (!same(*first, *second, format))
            fail("the tree changed in a round trip", format, error);
    }
    return 0;
}
