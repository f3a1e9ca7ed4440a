// The XML property-list form: our reader and writer agree with libplist's in both directions
// (libplist wrote the settings of earlier versions), and both take time linear in the size.
#include "platform/foundation/PlistValue.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <locale.h>
#include <memory>

using namespace platform;

namespace {

// Qt counts no year 0, so the year -1 passed by everyKind() is the year just before year 1.
// Qt::UTC keeps the tested instants apart from the zone of the machine.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// plist_t is a plain pointer to void, so unique_ptr<void> can own a tree. unique_ptr does not call
// the deleter for a null pointer.
struct NodeDeleter {
    void operator()(void *node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// libplist reads reals with strtod, which follows LC_NUMERIC.
class CLocale {
public:
    // uselocale() switches the calling thread alone and returns the locale it replaced, which the
    // destructor needs.
    CLocale() : c_(newlocale(LC_ALL_MASK, "C", locale_t(nullptr))), previous_(uselocale(c_)) {}
    ~CLocale()
    {
        // The old locale goes back first, because a locale must not be freed while a thread still
        // uses it.
        uselocale(previous_);
        freelocale(c_);
    }
    // A copy would free the same locale a second time.
    CLocale(const CLocale &) = delete;
    CLocale &operator=(const CLocale &) = delete;

private:
    // Members are initialised in the order of declaration, and the initialiser of previous_ uses
    // c_, so c_ has to stay first.
    locale_t c_;
    locale_t previous_;
};

// Through libplist's XML reader, then its binary writer, which our binary reader takes.
std::optional<QVariant> readWithLibplist(const QByteArray &xml)
{
    // Stays in force until the function returns, so it also covers the binary writer and our own
    // reader.
    const CLocale c;
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    const Node node(root);
    // root is still null when libplist could not parse the XML. The caller sees nothing, as it
    // does when readPlist() below refuses the binary form.
    if (!node)
        return std::nullopt;
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(node.get(), &bin, &length);
    // The constructor copies the bytes, so libplist's buffer can be released on the next line.
    const QByteArray bytes(bin, qsizetype(length));
    plist_to_bin_free(bin);
    return readPlist(bytes);
}

// libplist's own XML of a tree, as earlier versions wrote the settings.
QByteArray writeWithLibplist(const QVariant &value)
{
    // The tree reaches libplist through our binary writer, so a fault there shows up here too. An
    // empty result tells the caller that this step failed.
    const std::optional<QByteArray> bin = writePlist(value, PlistFormat::Binary);
    if (!bin)
        return {};
    const CLocale c;
    plist_t root = nullptr;
    plist_from_bin(bin->constData(), uint32_t(bin->size()), &root);
    const Node node(root);
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(node.get(), &xml, &length);
    const QByteArray bytes(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return bytes;
}

QVariantMap everyKind()
{
    // Values that a careless writer or reader changes: "&amp;" must be escaped again, a raw
    // carriage return is turned into a line feed by XML parsers, XML 1.0 has no way to write most
    // control characters, and 1.0 / 3 needs 17 digits to come back exactly. NaN is missing because
    // it never equals itself, which would spoil the comparison of whole trees.
    return {
        {QStringLiteral("markup <&> \" ' ]]>"), QStringLiteral("a & b < c > d ]]> &amp;")},
        {QStringLiteral("line ends"), QStringLiteral("cr\r lf\n crlf\r\n tab\t")},
        {QStringLiteral("control characters"), QStringLiteral("bell\x07 esc\x1b unit\x1f")},
        {QStringLiteral("non-ASCII ✓"), QStringLiteral("Ünïcødé 日本 😀")},
        {QString(), QStringLiteral("the empty key")},
        {QStringLiteral("blank"), QStringLiteral("  ")},
        {QStringLiteral("empty string"), QString()},
        {QStringLiteral("integers"), QVariantList{qint64(0), qint64(-5), std::numeric_limits<qint64>::min(),
                                                  std::numeric_limits<qint64>::max(), qint64(1) << 40}},
        {QStringLiteral("reals"), QVariantList{0.1, -1.5e300, 4.9e-324, 3.0, 1.0 / 3,
                                               std::numeric_limits<double>::infinity(),
                                               -std::numeric_limits<double>::infinity()}},
        {QStringLiteral("booleans"), QVariantList{true, false}},
        {QStringLiteral("dates"), QVariantList{utc(2001, 1, 1), utc(1969, 12, 31, 23, 59, 59), utc(2069, 1, 19, 3, 14, 8),
                                               utc(5, 3, 1, 12), utc(-1, 1, 1), utc(9999, 12, 31, 23, 59, 59)}},
        {QStringLiteral("data"), QVariantList{QByteArray(), QByteArray("\0a\0", 3), QByteArray(200, '\xfe')}},
        {QStringLiteral("uids"), QVariantList{QVariant::fromValue(PlistUid{0}), QVariant::fromValue(PlistUid{0xFFFFFFFFu})}},
        {QStringLiteral("containers"), QVariantList{QVariantList{}, QVariantMap{},
                                                    QVariantMap{{QStringLiteral("deep"), QVariantList{QVariantList{qint64(1)}}}}}},
    };
}

QVariantMap manyKeys(int n)
{
    // The zero padding makes the order of the strings the order of the numbers: key00000009 sorts
    // before key00000010, while key10 would sort before key9. So the hint cend() is right for each
    // insertion, and the last entry holds n - 1.
    QVariantMap map;
    for (int i = 0; i < n; ++i)
        map.insert(map.cend(), QStringLiteral("key%1").arg(i, 8, 10, QLatin1Char('0')), QVariant(qint64(i)));
    return map;
}

template <typename F>
qint64 bestOfThreeNs(F f)
{
    // The smallest of three runs is the one least disturbed by other work on the machine. Starting
    // from the largest value lets the first run replace it.
    qint64 best = std::numeric_limits<qint64>::max();
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, timer.nsecsElapsed());
    }
    return best;
}

} // namespace

TEST(PlistXml, LibplistReadsWhatWeWrite)
{
    const QVariantMap tree = everyKind();
    const std::optional<QByteArray> xml = writePlist(tree, PlistFormat::Xml);
    ASSERT_TRUE(xml.has_value());
    EXPECT_TRUE(xml->startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "));
    // The detour through libplist shows that the XML is understood elsewhere; the direct read
    // below it shows that our own two halves agree.
    EXPECT_EQ(readWithLibplist(*xml), QVariant(tree));
    EXPECT_EQ(readPlist(*xml), QVariant(tree));
}

TEST(PlistXml, WeReadWhatLibplistWrites)
{
    const QVariantMap tree = everyKind();
    const QByteArray xml = writeWithLibplist(tree);
    ASSERT_FALSE(xml.isEmpty());
    Error error;
    const std::optional<QVariant> back = readPlist(xml, &error);
    ASSERT_TRUE(back.has_value()) << error.description.toStdString();
    EXPECT_EQ(*back, QVariant(tree));

    // A bare real as the root of the list, checked with isnan() because comparing NaN with itself
    // gives false.
    const std::optional<QVariant> nan = readPlist(writeWithLibplist(std::nan("")));
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(nan->toDouble()));
}

// Linear is 10 times the time for 10 times the keys, quadratic 100 times; the bound leaves room
// for noise. Sizes are kept small enough for sanitizer builds.
TEST(PlistXml, TimeGrowsLinearlyWithTheKeys)
{
    constexpr int Small = 40000;
    constexpr int Large = 400000;
    const QVariantMap small = manyKeys(Small);
    const QVariantMap large = manyKeys(Large);

    QByteArray smallXml, largeXml;
    const qint64 writeSmall = bestOfThreeNs([&] { smallXml = writePlist(small, PlistFormat::Xml).value_or(QByteArray()); });
    QElapsedTimer timer;
    timer.start();
    // Timed once, while the small map gets the best of three, so a disturbance here raises the
    // ratio. The bound has to absorb that.
    largeXml = writePlist(large, PlistFormat::Xml).value_or(QByteArray());
    const qint64 writeLarge = timer.nsecsElapsed();
    // A failed write gives an empty array and may return quickly, which would satisfy the time
    // check for the wrong reason.
    ASSERT_FALSE(smallXml.isEmpty());
    ASSERT_FALSE(largeXml.isEmpty());

    std::optional<QVariant> smallBack, largeBack;
    const qint64 readSmall = bestOfThreeNs([&] { smallBack = readPlist(smallXml); });
    timer.restart();
    largeBack = readPlist(largeXml);
    const qint64 readLarge = timer.nsecsElapsed();
    ASSERT_TRUE(smallBack.has_value() && largeBack.has_value());
    EXPECT_EQ(largeBack->toMap().size(), Large);
    // The padded keys sort by number, so the last value must be 399999.
    EXPECT_EQ(largeBack->toMap().last(), QVariant(qint64(Large - 1)));

    // If the small map took 20 ms, linear growth gives about 200 ms, quadratic growth 2000 ms, and
    // the bound lies at 500 ms.
    EXPECT_LT(writeLarge, 25 * writeSmall) << writeSmall / 1000000 << " ms, then " << writeLarge / 1000000 << " ms";
    EXPECT_LT(readLarge, 25 * readSmall) << readSmall / 1000000 << " ms, then " << readLarge / 1000000 << " ms";
}
