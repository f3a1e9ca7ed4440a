/*
 * Checks the property list reader and writer by passing values through both the XML and binary
 * forms, and by feeding the reader hand-made input that must be accepted or refused. Most tests
 * are tables of rows: each loop names the row with SCOPED_TRACE, then compares the value, its
 * type, or the error domain and code. Valid values go through roundTrip(), which writes, reads
 * back and confirms the detected format. Binary input that a writer would not produce is assembled
 * byte by byte with Bplist, and deep XML with deepXml(). The last tests do the same through files
 * on disk, each in its own temporary folder.
 */
#include "platform/foundation/PlistValue.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <clocale>
#include <cmath>
#include <limits>

using namespace platform;

namespace {

const char *formatName(PlistFormat f) { return f == PlistFormat::Xml ? "xml" : "binary"; }

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// Returns an empty optional when either the write or the read fails; both steps share the one
// error pointer, so a caller that passes it sees the message of the step that failed.
std::optional<QVariant> roundTrip(const QVariant &v, PlistFormat format, Error *error = nullptr)
{
    const std::optional<QByteArray> bytes = writePlist(v, format, error);
    if (!bytes)
        return std::nullopt;
    PlistFormat detected{};
    std::optional<QVariant> back = readPlist(*bytes, error, &detected);
    // A non-fatal check: a wrong format marks the test as failed, but the value still goes back to
    // the caller for its own comparisons.
    EXPECT_EQ(detected, format);
    return back;
}

// --- a small binary property list builder for hostile inputs ------------------------------

struct Bplist {
    // Each entry is one already encoded object, marker byte first. Its position in the list is the
    // object number that references and top use.
    QList<QByteArray> objects;
    quint64 top = 0;
    // Width in bytes of a reference. ref() uses the value at the time of the call, so set it
    // before encoding any container that calls ref().
    int refSize = 1;
    // With one byte, offsets only reach 255. A file with an object starting beyond that needs a
    // larger size, as the shared data case in SharedObjectsCountPerUse does.
    int offsetSize = 1;
    // Overrides for broken trailers; -1 means "computed".
    qint64 numObjects = -1;
    // Goes into the trailer only; build() still places the real table directly after the objects.
    qint64 tableOffset = -1;
    // Matched to objects by index. A negative or absent entry keeps the real offset, so {-1, 5000}
    // changes object 1 alone.
    QList<qint64> offsetOverride;

    // Big-endian bytes of the low n bytes of v: be(1000, 2) gives 03 E8. Higher bytes are dropped
    // without notice, so be(5000, 1) gives 88, which is 136.
    static QByteArray be(quint64 v, int n)
    {
        QByteArray b;
        for (int i = n - 1; i >= 0; --i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    }
    QByteArray ref(quint64 r) const { return be(r, refSize); }

    // Lays out the 8-byte header, the objects, the offset table and a 32-byte trailer: six zero
    // bytes, the two widths, then count, top object and table offset at eight bytes each. Nothing
    // is validated, which is what lets the tests produce broken files.
    QByteArray build() const
    {
        QByteArray out("bplist00");
        QList<quint64> offsets;
        for (const QByteArray &o : objects) {
            // Taken before the object is appended, so the offset points at its marker byte. The
            // first object is at 8, right after the header.
            offsets.append(quint64(out.size()));
            out += o;
        }
        const quint64 table = quint64(out.size());
        for (int i = 0; i < offsets.size(); ++i)
            out += be(i < offsetOverride.size() && offsetOverride[i] >= 0 ? quint64(offsetOverride[i]) : offsets[i],
                      offsetSize);
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(refSize);
        out += be(numObjects >= 0 ? quint64(numObjects) : quint64(objects.size()), 8);
        out += be(top, 8);
        out += be(tableOffset >= 0 ? quint64(tableOffset) : table, 8);
        return out;
    }
};

// The low four bits of the marker hold the length, so "value" becomes 0x55 and five bytes. This
// works for up to 14 characters, as 15 in those bits means that a separate length follows.
QByteArray asciiObject(const QByteArray &s) { return char(0x50 | s.size()) + s; }

// The innermost array is empty, so the nesting depth and the number of values are both exactly
// depth.
QByteArray deepXml(int depth)
{
    QByteArray b("<plist>");
    b += QByteArray("<array>").repeated(depth);
    b += QByteArray("</array>").repeated(depth);
    b += "</plist>";
    return b;
}

} // namespace

// Every value kind through both encoders and back, with the cases that libplist's own
// accessors get wrong (negative integers, far dates, fractions before 2001).
TEST(PlistValue, RoundTripTable)
{
    // In the binary form, 10001 characters do not fit the marker's four length bits, and the final
    // non-ASCII character rules out the plain ASCII string kind.
    const QString longString = QString(10000, QChar(u'x')) + QStringLiteral("\u00e9");
    // The explicit length is needed because the text starts with a NUL; without it the array would
    // be empty.
    const QByteArray withNuls("\0a\0\0b\0", 6);
    struct Row {
        const char *name;
        QVariant value;
        // Set for dates with a fraction of a second. The XML form drops the fraction, so these
        // rows could not compare equal there; XmlDatesKeepWholeSeconds covers that case.
        bool binaryOnly = false;
    };
    QVariantMap nested{{QStringLiteral("list"), QVariantList{1, QVariantMap{{QStringLiteral("deep"), QVariantList{}}}}},
                       {QStringLiteral("empty"), QVariantMap{}},
                       {QStringLiteral("uid"), QVariant::fromValue(PlistUid{7})}};
    // Several dates sit just past a 32-bit limit. 2^31 seconds after 1970 is 2038-01-19 03:14:08,
    // and the same span after 2001 is 2069-01-19 03:14:08. The year 1901 lies about 3.2 billion
    // seconds before 2001, below the negative 32-bit limit.
    const std::vector<Row> rows = {
        {"string with newline", QStringLiteral("Red\n6")},
        {"string with CR LF and tab", QStringLiteral("a\r\nb\tc")},
        {"non-ASCII string", QStringLiteral("Ünïcødé ✓ 日本 😀")},
        {"markup characters", QStringLiteral("a & b < c > d \" e ' f ]]> &amp;")},
        {"control characters", QStringLiteral("bell\x07 esc\x1b unit\x1f")},
        {"blank edges", QStringLiteral("  padded  ")},
        {"empty string", QString()},
        {"long string", longString},
        {"zero", QVariant(qint64(0))},
        {"negative integer", QVariant(qint64(-5))},
        {"int64 min", QVariant(std::numeric_limits<qint64>::min())},
        {"int64 max", QVariant(std::numeric_limits<qint64>::max())},
        {"above 32 bits", QVariant(qint64(1) << 40)},
        {"real", QVariant(0.1)},
        {"negative real", QVariant(-1.5e300)},
        {"denormal real", QVariant(4.9e-324)},
        {"infinity", QVariant(std::numeric_limits<double>::infinity())},
        {"minus infinity", QVariant(-std::numeric_limits<double>::infinity())},
        {"true", QVariant(true)},
        {"false", QVariant(false)},
        {"reference date", QVariant(utc(2001, 1, 1))},
        {"before 1970", QVariant(utc(1969, 12, 31, 23, 59, 59))},
        {"int32 seconds end", QVariant(utc(2038, 1, 19, 3, 14, 8))},
        {"past int32 since 2001", QVariant(utc(2069, 1, 19, 3, 14, 8))},
        {"before int32 since 2001", QVariant(utc(1901, 1, 1))},
        {"earliest date (year 0, which Qt numbers -1)", QVariant(utc(-1, 1, 1))},
        {"latest date", QVariant(utc(9999, 12, 31, 23, 59, 59))},
        {"milliseconds", QVariant(utc(2024, 2, 29, 12, 30, 0, 250)), true},
        {"fraction before 2001", QVariant(utc(2000, 12, 31, 23, 59, 59, 500)), true},
        {"data with NULs", QVariant(withNuls)},
        {"empty data", QVariant(QByteArray())},
        {"uid", QVariant::fromValue(PlistUid{42})},
        {"largest uid", QVariant::fromValue(PlistUid{0xFFFFFFFFu})},
        {"nested containers", QVariant(nested)},
        {"keys with markup and non-ASCII", QVariantMap{{QStringLiteral("<k&y>"), 1}, {QStringLiteral("ключ"), 2}, {QString(), 3}}},
        {"empty array", QVariantList{}},
    };
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        for (const Row &row : rows) {
            if (row.binaryOnly && format == PlistFormat::Xml)
                continue;
            SCOPED_TRACE(std::string(row.name) + " / " + formatName(format));
            // Both as the root and inside a dict, since libplist writes a root scalar differently.
            for (const QVariant &v : {row.value, QVariant(QVariantMap{{QStringLiteral("k"), row.value}})}) {
                Error error;
                const std::optional<QVariant> back = roundTrip(v, format, &error);
                // Fatal, because the next lines dereference back. A row that yields no value
                // therefore ends the whole test, while a mere mismatch lets the later rows run.
                ASSERT_TRUE(back.has_value()) << error.description.toStdString();
                EXPECT_EQ(*back, v);
                // QVariant compares numbers of different types by value, so an int 1 equals a
                // qint64 1 and the check above would miss a changed type. This looks at the outer
                // type only; the plain int literals inside containers come back as qint64 and
                // still compare equal.
                EXPECT_EQ(back->metaType(), v.metaType());
            }
        }
    }
}

// The writer takes more types than the reader returns. Integers of each width come back as qint64,
// float as double, a string list as a general list and dates in UTC, so 12:00 at one hour ahead is
// read as 11:00. Code that stores a value and compares types later has to expect this.
TEST(PlistValue, WriteTypesMapToReadTypes)
{
    struct Row {
        const char *name;
        QVariant written;
        QVariant expected;
    } rows[] = {
        {"int", QVariant(int(-3)), QVariant(qint64(-3))},
        {"uint", QVariant(uint(4000000000u)), QVariant(qint64(4000000000ll))},
        {"ulonglong", QVariant(qulonglong(9)), QVariant(qint64(9))},
        {"float", QVariant(1.5f), QVariant(1.5)},
        {"string list", QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
         QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})},
        {"non-UTC date", QVariant(QDateTime(QDate(2020, 6, 1), QTime(12, 0), QTimeZone(3600))),
         QVariant(utc(2020, 6, 1, 11))},
    };
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + " / " + formatName(format));
            const std::optional<QVariant> back = roundTrip(row.written, format);
            ASSERT_TRUE(back.has_value());
            // Checked apart from the value, since int -3 and qint64 -3 compare equal.
            EXPECT_EQ(back->metaType(), row.expected.metaType());
            EXPECT_EQ(*back, row.expected);
        }
    }
}

// Kept out of RoundTripTable because NaN is unequal to itself, so the equality check there would
// fail even for a perfect round trip.
TEST(PlistValue, NaNSurvivesBothFormats)
{
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        SCOPED_TRACE(formatName(format));
        const std::optional<QVariant> back = roundTrip(std::nan(""), format);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(std::isnan(back->toDouble()));
    }
}

// The XML form holds whole seconds; a fraction is dropped toward the earlier second.
TEST(PlistValue, XmlDatesKeepWholeSeconds)
{
    // The first row shows that .999 is not rounded up. The second lies half a second before 2001:
    // cutting -0.5 toward zero would give 2001-01-01 00:00:00, while the rule asks for 23:59:59 of
    // the day before.
    struct Row {
        QDateTime written, expected;
    } rows[] = {
        {utc(2024, 1, 1, 0, 0, 0, 999), utc(2024, 1, 1)},
        {utc(2000, 12, 31, 23, 59, 59, 500), utc(2000, 12, 31, 23, 59, 59)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.written.toString(Qt::ISODateWithMs).toStdString());
        const std::optional<QVariant> back = roundTrip(row.written, PlistFormat::Xml);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->toDateTime(), row.expected);
    }
}

// A strict XML reader must accept what we write, markup characters in keys and strings included.
TEST(PlistValue, XmlOutputIsWellFormed)
{
    // The sequence ]]> is included because XML forbids it as plain character data, so its '>' has
    // to be escaped as well.
    const QVariantMap value{{QStringLiteral("a&b<c>"), QStringLiteral("x & y < z > w ]]>")},
                            {QStringLiteral("cr\r\nlf"), QStringLiteral("line\r\nnext\rlast")},
                            {QStringLiteral("list"), QVariantList{QStringLiteral("ü"), 1.25, -7}}};
    const std::optional<QByteArray> xml = writePlist(value, PlistFormat::Xml);
    ASSERT_TRUE(xml.has_value());
    QXmlStreamReader reader(*xml);
    QStringList texts;
    while (!reader.atEnd()) {
        // Whitespace between elements is also reported as characters and is skipped, which leaves
        // the text of keys, strings and numbers.
        if (reader.readNext() == QXmlStreamReader::Characters && !reader.isWhitespace())
            texts << reader.text().toString();
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    // contains() on the list needs a whole entry to match, so the text has to arrive in one piece
    // with its references resolved.
    EXPECT_TRUE(texts.contains(QStringLiteral("a&b<c>")));
    EXPECT_TRUE(texts.contains(QStringLiteral("x & y < z > w ]]>")));
    // A raw CR would reach a conforming reader as LF.
    EXPECT_TRUE(texts.contains(QStringLiteral("cr\r\nlf")));
    EXPECT_TRUE(texts.contains(QStringLiteral("line\r\nnext\rlast")));
    // Looks at the raw bytes to pin the exact spelling of numbers, which a reader that only parses
    // them would not reveal.
    EXPECT_TRUE(xml->contains("<real>1.25</real>"));
    EXPECT_TRUE(xml->contains("<integer>-7</integer>"));
}

// libplist writes early years with fewer than four digits; other readers need all four.
TEST(PlistValue, XmlDatesHaveFourDigitYears)
{
    // Qt has no year 0 and counts from -1 straight to 1, so its year -1 is written as 0000.
    const QVariantList dates{utc(5, 3, 1, 12), utc(999, 12, 31), utc(-1, 1, 1), utc(2024, 1, 1)};
    const std::optional<QByteArray> xml = writePlist(dates, PlistFormat::Xml);
    ASSERT_TRUE(xml.has_value());
    EXPECT_TRUE(xml->contains("<date>0005-03-01T12:00:00Z</date>"));
    EXPECT_TRUE(xml->contains("<date>0999-12-31T00:00:00Z</date>"));
    EXPECT_TRUE(xml->contains("<date>0000-01-01T00:00:00Z</date>"));
    EXPECT_TRUE(xml->contains("<date>2024-01-01T00:00:00Z</date>"));
    // value_or() turns a failed read into an invalid variant, which makes the comparison fail
    // instead of dereferencing an empty optional.
    EXPECT_EQ(readPlist(*xml).value_or(QVariant()), QVariant(dates));
}

// libplist reads XML reals with strtod, which follows LC_NUMERIC; a German locale must not
// turn 2.25 into 2.
TEST(PlistValue, RealsIgnoreTheNumericLocale)
{
    // Copied into a string, because later setlocale calls may overwrite the text that the returned
    // pointer refers to.
    const std::string previous = setlocale(LC_NUMERIC, nullptr);
    // The second spelling is tried only if the first is unknown. A failed call leaves the locale
    // as it was, so skipping here needs no restore.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no de_DE locale installed";
    const std::optional<QVariant> read = readPlist("<plist><real>2.25</real></plist>");
    const std::optional<QByteArray> written = writePlist(0.5, PlistFormat::Xml);
    // The locale is shared by the whole process. It is restored before the first ASSERT, since a
    // failing ASSERT returns at once and would leave later tests running with the German setting.
    setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toDouble(), 2.25);
    ASSERT_TRUE(written.has_value());
    EXPECT_TRUE(written->contains("<real>0.5</real>"));
}

TEST(PlistValue, ReadsXmlForms)
{
    // Some rows fix lenient or surprising results. 18446744073709551615 is 2^64 - 1, all bits set,
    // and so reads as -1. 4294967296 is 2^32, one more than a UID can hold, so that dict stays a
    // dict. February 2001 has 28 days, so its day 31 becomes March 3.
    struct Row {
        const char *name;
        QByteArray xml;
        QVariant expected;
    } rows[] = {
        {"entities", "<plist><string>&amp;&lt;&gt;&#x263A;&#65;</string></plist>", QStringLiteral("&<>☺A")},
        {"hex integer", "<plist><integer>0x10</integer></plist>", QVariant(qint64(16))},
        {"integer with blanks", "<plist><integer> 12 </integer></plist>", QVariant(qint64(12))},
        {"unsigned 64-bit maximum wraps", "<plist><integer>18446744073709551615</integer></plist>", QVariant(qint64(-1))},
        {"self-closing string", "<plist><string/></plist>", QString()},
        {"comment inside", "<plist><!-- c --><array><!-- <dict> --><true/></array></plist>", QVariantList{true}},
        {"CDATA string", "<plist><string><![CDATA[<a&b>]]></string></plist>", QStringLiteral("<a&b>")},
        {"UID as CF$UID dict", "<plist><dict><key>CF$UID</key><integer>3</integer></dict></plist>",
         QVariant::fromValue(PlistUid{3})},
        {"CF$UID beyond 32 bits stays a dict", "<plist><dict><key>CF$UID</key><integer>4294967296</integer></dict></plist>",
         QVariantMap{{QStringLiteral("CF$UID"), qint64(4294967296ll)}}},
        {"dict with CF$UID and more keys stays a dict",
         "<plist><dict><key>CF$UID</key><integer>3</integer><key>x</key><true/></dict></plist>",
         QVariantMap{{QStringLiteral("CF$UID"), qint64(3)}, {QStringLiteral("x"), true}}},
        {"date", "<plist><date>2100-01-01T00:00:00Z</date></plist>", QVariant(utc(2100, 1, 1))},
        {"day past the month's end carries over", "<plist><date>2001-02-31T00:00:00Z</date></plist>",
         QVariant(utc(2001, 3, 3))},
        {"leading zeros are decimal", "<plist><integer>010</integer></plist>", QVariant(qint64(10))},
        {"raw CR and control characters kept", "<plist><string>a\rb\x07</string></plist>", QStringLiteral("a\rb\x07")},
        {"malformed UTF-8 as U+FFFD", "<plist><string>\xff</string></plist>", QStringLiteral("\uFFFD")},
        {"quoted '>' in the DOCTYPE and attributes",
         "<!DOCTYPE plist SYSTEM \"a>b\"><plist version='1.0' x=\"a>b\"><true/></plist>", QVariant(true)},
        {"internal DTD subset skipped", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><false/></plist>", QVariant(false)},
        {"bare value without <plist>", "<?xml version=\"1.0\"?><array><true/></array>", QVariantList{true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Error error;
        // Starts as the wrong format, so the last check in the loop passes only if readPlist()
        // really sets it.
        PlistFormat format = PlistFormat::Binary;
        const std::optional<QVariant> v = readPlist(row.xml, &error, &format);
        ASSERT_TRUE(v.has_value()) << error.description.toStdString();
        EXPECT_EQ(*v, row.expected);
        EXPECT_EQ(format, PlistFormat::Xml);
    }
}

TEST(PlistValue, ReadsSavedSearchFixtures)
{
    const QDir dir(testsupport::fixturePath(QStringLiteral("savedsearch")));
    const QStringList files = dir.entryList({QStringLiteral("*.savedSearch")}, QDir::Files);
    // Without a minimum count, a missing or empty fixture folder would give no files and the loop
    // would pass without testing anything.
    ASSERT_GE(files.size(), 8);
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        Error error;
        const std::optional<QVariant> v = readPlistFile(dir.filePath(name), &error);
        ASSERT_TRUE(v.has_value()) << error.description.toStdString();
        const QVariantMap map = v->toMap();
        EXPECT_FALSE(map.value(QStringLiteral("RawQuery")).toString().isEmpty());
        // A missing key gives an invalid variant with another type id, so this also proves that
        // the key is present.
        EXPECT_EQ(map.value(QStringLiteral("SearchCriteria")).metaType().id(), QMetaType::QVariantMap);
        // And the tree survives our own encoders unchanged.
        for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
            const std::optional<QVariant> back = roundTrip(*v, format);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, *v);
        }
    }
}

TEST(PlistValue, ReadsSavedSearchValues)
{
    const std::optional<QVariant> v =
        readPlistFile(testsupport::fixturePath(QStringLiteral("savedsearch/s001.savedSearch")));
    ASSERT_TRUE(v.has_value());
    const QVariantMap map = v->toMap();
    EXPECT_TRUE(map.value(QStringLiteral("RawQuery")).toString().contains(QStringLiteral("&& kMDItemDisplayName = \"*.py\"")));
    // The path must come back as the literal "~/"; the reader does not expand it to a home folder.
    EXPECT_EQ(map.value(QStringLiteral("SearchCriteria")).toMap().value(QStringLiteral("FXScopeArrayOfPaths")),
              QVariant(QVariantList{QStringLiteral("~/")}));
}

// Inputs that must be refused with the corrupt-data error, and never crash.
TEST(PlistValue, RefusesMalformedXml)
{
    // Several rows are the strict side of a rule in ReadsXmlForms. Month 13 is refused although a
    // day past the month's end carries over, and the 20-digit run of nines is refused because it
    // exceeds 2^64 - 1, which itself is accepted. U+110000 is one past the last Unicode code
    // point.
    struct Row {
        const char *name;
        QByteArray xml;
    } rows[] = {
        {"empty", ""},
        {"not XML", "hello"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"value without key", "<plist><dict><string>a</string></dict></plist>"},
        {"two keys in a row", "<plist><dict><key>a</key><key>b</key><true/></dict></plist>"},
        {"key in array", "<plist><array><key>a</key></array></plist>"},
        {"unterminated string", "<plist><string>a</plist>"},
        {"unterminated array", "<plist><array><true/>"},
        {"mismatched close", "<plist><array></dict></plist>"},
        {"two root values", "<plist><true/><false/></plist>"},
        {"empty plist", "<plist></plist>"},
        {"unknown element", "<plist><blob/></plist>"},
        {"integer text", "<plist><integer>abc</integer></plist>"},
        {"integer fraction", "<plist><integer>1.5</integer></plist>"},
        {"integer beyond 64 bits", "<plist><integer>99999999999999999999</integer></plist>"},
        {"empty integer", "<plist><integer/></plist>"},
        {"real text", "<plist><real>abc</real></plist>"},
        {"date text", "<plist><date>garbage</date></plist>"},
        {"date with zone offset", "<plist><date>2001-01-01T00:00:00+01:00</date></plist>"},
        {"date month 13", "<plist><date>2001-13-01T00:00:00Z</date></plist>"},
        {"data outside base64", "<plist><data>!!!</data></plist>"},
        {"element in string", "<plist><string>a<b/></string></plist>"},
        {"unknown entity", "<plist><string>&bogus;</string></plist>"},
        {"NUL byte", QByteArray("<plist><string>a\0b</string></plist>", 33)},
        {"text between values", "<plist><array>x<true/></array></plist>"},
        {"declared entity, which is never expanded", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>"},
        {"reference without ';'", "<plist><string>&amp x</string></plist>"},
        {"character reference to NUL", "<plist><string>&#0;</string></plist>"},
        {"character reference beyond Unicode", "<plist><string>&#x110000;</string></plist>"},
        {"junk in a closing tag", "<plist><integer>1</integer x></plist>"},
        {"attribute without quotes", "<plist version=1.0><true/></plist>"},
        {"'<' in the DOCTYPE", "<!DOCTYPE plist SYSTEM \"<dict>\"><plist><true/></plist>"},
        {"DOCTYPE inside the document", "<plist><array><!DOCTYPE plist><true/></array></plist>"},
        {"real with two signs", "<plist><real>+-1</real></plist>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new Error for each row, so that a code left by an earlier row cannot satisfy the
        // checks.
        Error error;
        EXPECT_FALSE(readPlist(row.xml, &error).has_value());
        EXPECT_EQ(error.domain, CocoaErrorDomain);
        EXPECT_EQ(error.code, PropertyListReadCorruptError);
        EXPECT_FALSE(error.description.isEmpty());
    }
}

// As on macOS, a key given twice keeps its last value, in both forms; a dict that ends up with
// only "CF$UID" is a UID.
TEST(PlistValue, DuplicateKeysKeepTheLastValue)
{
    const QVariantMap expected{{QStringLiteral("a"), qint64(2)}, {QStringLiteral("b"), true}};
    const QByteArray xml = "<plist><dict><key>a</key><integer>1</integer><key>b</key><true/>"
                           "<key>a</key><integer>2</integer></dict></plist>";
    EXPECT_EQ(readPlist(xml).value_or(QVariant()), QVariant(expected));
    // The UID test applies to the dict after duplicates are merged: two CF$UID entries leave one
    // key with the value 2.
    const QByteArray uid = "<plist><dict><key>CF$UID</key><integer>1</integer><key>CF$UID</key><integer>2</integer></dict></plist>";
    EXPECT_EQ(readPlist(uid).value_or(QVariant()), QVariant::fromValue(PlistUid{2}));

    Bplist b;
    // 0xD3 is a dict of three pairs, with all key references before the value references. Keys 1,
    // 2, 1 and values 3, 4, 5 pair up as a=1, b=true, a=2, so the last pair must win for a.
    b.objects = {char(0xD3) + QByteArray("\x01\x02\x01\x03\x04\x05", 6), asciiObject("a"), asciiObject("b"),
                 QByteArray("\x10\x01", 2), QByteArray(1, char(0x09)), QByteArray("\x10\x02", 2)};
    EXPECT_EQ(readPlist(b.build()).value_or(QVariant()), QVariant(expected));
}

// libplist's XML reader builds any depth, and its writer and free then recurse until the stack
// runs out; the depth check must come first.
TEST(PlistValue, NestingDepthIsBounded)
{
    // 256 is the deepest nesting the default limits accept; the loop below starts at 257, one past
    // it.
    EXPECT_TRUE(readPlist(deepXml(256)).has_value());
    for (int depth : {257, 100000, 2000000}) {
        SCOPED_TRACE(depth);
        Error error;
        EXPECT_FALSE(readPlist(deepXml(depth), &error).has_value());
        EXPECT_EQ(error.code, PropertyListReadCorruptError);
    }

    // Tags end at the first '>' for libplist, quotes or not: a quoted '>' must not hide nesting.
    const QByteArray quoted = "<plist><array><array a='>" + QByteArray("<array>").repeated(300000) + "'/></array></plist>";
    // A scan that honours the quotes sees only two levels here, while one that ends each tag at
    // the first '>' sees more than 300000. The depth check must count the way libplist does.
    EXPECT_FALSE(readPlist(quoted).has_value());

    PlistLimits shallow;
    // With a limit of 2, two nested containers pass and three fail.
    shallow.maxDepth = 2;
    EXPECT_TRUE(readPlist(deepXml(2), nullptr, nullptr, shallow).has_value());
    EXPECT_FALSE(readPlist(deepXml(3), nullptr, nullptr, shallow).has_value());
    const QByteArray dicts = "<plist><dict><key>a</key><dict><key>b</key><dict/></dict></dict></plist>";
    // Three nested dicts, the innermost empty and self-closing, which shows that such an element
    // still counts as a level and that dicts count like arrays.
    EXPECT_FALSE(readPlist(dicts, nullptr, nullptr, shallow).has_value());

    // The same bound holds for binary input and on write.
    QVariant tree = QVariantList{};
    // The tree starts as one empty list and is wrapped 255 times, so it is 256 levels deep and
    // just within the bound.
    for (int i = 1; i < 256; ++i)
        tree = QVariantList{tree};
    const std::optional<QByteArray> bin = writePlist(tree, PlistFormat::Binary);
    ASSERT_TRUE(bin.has_value());
    EXPECT_TRUE(readPlist(*bin).has_value());
    EXPECT_FALSE(readPlist(*bin, nullptr, nullptr, shallow).has_value());
    Error error;
    // One more wrap makes 257 levels. The writer refuses it with the write error, not the
    // corrupt-data code that the reader uses.
    EXPECT_FALSE(writePlist(QVariantList{tree}, PlistFormat::Binary, &error).has_value());
    EXPECT_EQ(error.code, PropertyListWriteInvalidError);
}

TEST(PlistValue, SizeAndCountLimits)
{
    // All items are equal, so a binary writer may store the value once. The limit of 100 must
    // still refuse the list, because the array and each use of the item count.
    const QVariantList hundred(100, QVariant(true));
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        SCOPED_TRACE(formatName(format));
        const QByteArray bytes = *writePlist(hundred, format);
        PlistLimits limits;
        limits.maxObjects = 101; // the array and its items
        EXPECT_TRUE(readPlist(bytes, nullptr, nullptr, limits).has_value());
        limits.maxObjects = 100;
        EXPECT_FALSE(readPlist(bytes, nullptr, nullptr, limits).has_value());
        // Restores the default object limit, so that only the byte limit can decide the next two
        // reads.
        limits = {};
        limits.maxBytes = bytes.size();
        EXPECT_TRUE(readPlist(bytes, nullptr, nullptr, limits).has_value());
        // The limit is inclusive: a size equal to maxBytes passes, and one byte less refuses the
        // same input.
        limits.maxBytes = bytes.size() - 1;
        Error error;
        EXPECT_FALSE(readPlist(bytes, &error, nullptr, limits).has_value());
        EXPECT_EQ(error.code, PropertyListReadCorruptError);
    }
}

// A valid reference to an earlier object is allowed (writers share equal values), but each
// use counts: nine levels of ten references each would expand to a billion values.
TEST(PlistValue, SharedObjectsCountPerUse)
{
    Bplist b;
    b.objects.append(QByteArray(1, char(0x09))); // true
    for (int level = 1; level <= 9; ++level) {
        // 0xA0 marks an array and the low four bits hold its item count, here 10.
        QByteArray array(1, char(0xA0 | 10));
        for (int i = 0; i < 10; ++i)
            array += b.ref(quint64(level - 1));
        b.objects.append(array);
    }
    // The object at level n expands to 10^n leaf values, so level 9 gives 10^9 from a file of
    // about 150 bytes. Counting stored objects would see only ten.
    b.top = 9;
    Error error;
    EXPECT_FALSE(readPlist(b.build(), &error).has_value());
    EXPECT_EQ(error.code, PropertyListReadCorruptError);

    // Two levels expand to 111 values and read fine.
    b.objects.resize(3);
    // Objects 0 to 2 remain: the value true, an array of ten of it, and an array of ten such
    // arrays. That makes 1 + 10 + 100 = 111 values.
    b.top = 2;
    const std::optional<QVariant> v = readPlist(b.build());
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->toList().size(), 10);
    EXPECT_EQ(v->toList().at(9).toList().at(9), QVariant(true));

    // Shared payload counts too: one 1000-byte data object used 100 times is 100000 bytes.
    Bplist data;
    // Set before data.ref() is called below, so that the array body and the trailer agree on the
    // width.
    data.refSize = 2;
    // The data object takes 1004 bytes, so the array after it starts at 1012, which one offset
    // byte cannot express.
    data.offsetSize = 2;
    // The low bits 0xF mean that the length follows as an integer object: 0x11 announces two
    // bytes, which hold 1000.
    data.objects.append(QByteArray(1, char(0x4F)) + char(0x11) + Bplist::be(1000, 2) + QByteArray(1000, 'z'));
    // The array uses the same long form: 0xAF, then 0x10 for a one-byte integer, then the count of
    // 100.
    QByteArray array(1, char(0xAF));
    array += char(0x10);
    array += char(100);
    for (int i = 0; i < 100; ++i)
        array += data.ref(0);
    data.objects.append(array);
    data.top = 1;
    PlistLimits limits;
    // The file itself is only 1251 bytes, far below this limit, so the refusal can come only from
    // counting the payload once per use.
    limits.maxBytes = 50000;
    EXPECT_FALSE(readPlist(data.build(), nullptr, nullptr, limits).has_value());
    EXPECT_TRUE(readPlist(data.build()).has_value());
}

TEST(PlistValue, RefusesMalformedBinary)
{
    // Returns a new builder on each call, so the damage done for one row does not carry into the
    // next. The file is a dict with one pair, key reference 1 and value reference 2.
    const auto valid = [] {
        Bplist b;
        b.objects = {char(0xD1) + QByteArray("\x01\x02", 2), asciiObject("key"), asciiObject("value")};
        return b;
    };
    // Shows that the undamaged file reads, so the rows derived from it are refused because of
    // their one change.
    ASSERT_TRUE(readPlist(valid().build()).has_value());

    struct Row {
        const char *name;
        QByteArray bytes;
    };
    std::vector<Row> rows;
    {
        Bplist b = valid();
        // The explicit length is needed because both reference bytes are zero and would otherwise
        // end the literal.
        b.objects[0] = char(0xD1) + QByteArray("\x00\x00", 2); // a dict holding itself
        rows.push_back({"dict containing itself", b.build()});
    }
    {
        Bplist b;
        // Object 0 refers to object 1 and back again. Neither contains itself directly, so a check
        // against the immediate parent alone would not find the loop.
        b.objects = {char(0xA1) + QByteArray("\x01", 1), char(0xA1) + QByteArray("\x00", 1)};
        rows.push_back({"two arrays holding each other", b.build()});
    }
    {
        Bplist b = valid();
        // The file has objects 0 to 2, so reference 7 points at nothing.
        b.objects[0] = char(0xD1) + QByteArray("\x01\x07", 2);
        rows.push_back({"reference out of range", b.build()});
    }
    {
        Bplist b = valid();
        // The table entry is one byte wide, so 5000 is stored as 136. That is still past the end
        // of this 56-byte file.
        b.offsetOverride = {-1, 5000};
        rows.push_back({"offset beyond the file", b.build()});
    }
    {
        Bplist b = valid();
        // Offset 2 falls within the eight header bytes, where no object can start.
        b.offsetOverride = {-1, 2};
        rows.push_back({"offset inside the header", b.build()});
    }
    {
        Bplist b = valid();
        b.tableOffset = 1 << 20;
        rows.push_back({"offset table beyond the file", b.build()});
    }
    {
        Bplist b = valid();
        b.numObjects = qint64(1) << 40;
        rows.push_back({"huge object count", b.build()});
    }
    {
        Bplist b = valid();
        // With three objects, 3 is the first index out of range.
        b.top = 3;
        rows.push_back({"top object out of range", b.build()});
    }
    {
        Bplist b;
        // Declares 2^62 items in an eight-byte count, but no references follow.
        b.objects = {QByteArray(1, char(0xAF)) + char(0x13) + Bplist::be(quint64(1) << 62, 8)};
        rows.push_back({"array with huge declared count", b.build()});
    }
    {
        Bplist b;
        // Declares 2147483647 characters while only three are present.
        b.objects = {QByteArray(1, char(0x5F)) + char(0x12) + Bplist::be(0x7FFFFFFF, 4) + "abc"};
        rows.push_back({"string longer than the file", b.build()});
    }
    {
        Bplist b = valid();
        b.objects[1] = QByteArray(1, char(0x11)) + Bplist::be(5, 2); // integer key
        rows.push_back({"dict key not a string", b.build()});
    }
    {
        Bplist b;
        // 0x00 is the format's own marker for null. It is refused here just as the writer refuses
        // a null variant.
        b.objects = {QByteArray(1, char(0x00))};
        rows.push_back({"null object", b.build()});
    }
    {
        Bplist b;
        // The low four bits of a UID marker hold the byte count minus one, so 0x87 announces eight
        // bytes.
        b.objects = {QByteArray(1, char(0x87)) + Bplist::be(5, 8)};
        rows.push_back({"8-byte uid, which libplist cannot read", b.build()});
    }
    {
        Bplist b;
        // 0x33 is a date stored as an eight-byte real, here with the bit pattern of a NaN, which
        // stands for no point in time.
        b.objects = {QByteArray(1, char(0x33)) + Bplist::be(0x7FF8000000000000ull, 8)};
        rows.push_back({"NaN date", b.build()});
    }
    {
        Bplist b;
        b.objects = {QByteArray(1, char(0x53)) + QByteArray("a\0b", 3)};
        rows.push_back({"string holding NUL", b.build()});
    }
    {
        Bplist b = valid();
        QByteArray bytes = b.build();
        // The trailer is the last 32 bytes and the offset width is its byte 6. Patching the
        // finished bytes leaves the offset table intact; setting offsetSize to 0 would have
        // written an empty one.
        bytes[bytes.size() - 32 + 6] = 0; // offset size 0
        rows.push_back({"zero offset size", bytes});
    }
    rows.push_back({"header only", "bplist00"});
    const QByteArray full = valid().build();
    // Cuts start after the eight header bytes, so each piece still begins as a binary file, and
    // end one byte short of the full 56.
    for (int n = 8; n < full.size(); ++n)
        rows.push_back({"truncated", full.left(n)});

    for (const Row &row : rows) {
        // The size tells the truncated rows apart, as they all share one name.
        SCOPED_TRACE(std::string(row.name) + " (" + std::to_string(row.bytes.size()) + " bytes)");
        Error error;
        EXPECT_FALSE(readPlist(row.bytes, &error).has_value());
        EXPECT_EQ(error.code, PropertyListReadCorruptError);
    }
}

// Integers of every width, and reals of both widths, as other writers produce them.
TEST(PlistValue, ReadsBinaryNumberWidths)
{
    // For integers the low marker bits are a power of two: 0x10 is one byte, 0x13 eight and 0x14
    // sixteen. Widths below eight bytes are unsigned, so 200 in one byte stays 200, while eight
    // bytes are signed. A UTF-16 string counts units, not bytes, so 0x62 is followed by four
    // bytes.
    struct Row {
        const char *name;
        QByteArray object;
        QVariant expected;
    } rows[] = {
        {"1-byte int", QByteArray(1, char(0x10)) + Bplist::be(200, 1), QVariant(qint64(200))},
        {"2-byte int", QByteArray(1, char(0x11)) + Bplist::be(65000, 2), QVariant(qint64(65000))},
        {"4-byte int", QByteArray(1, char(0x12)) + Bplist::be(4000000000u, 4), QVariant(qint64(4000000000ll))},
        {"8-byte negative", QByteArray(1, char(0x13)) + Bplist::be(quint64(-2), 8), QVariant(qint64(-2))},
        {"16-byte int", QByteArray(1, char(0x14)) + Bplist::be(0, 8) + Bplist::be(77, 8), QVariant(qint64(77))},
        {"float", QByteArray(1, char(0x22)) + Bplist::be(0x3FC00000u, 4), QVariant(1.5)},
        {"1-byte uid", QByteArray(1, char(0x80)) + Bplist::be(9, 1), QVariant::fromValue(PlistUid{9})},
        {"3-byte uid", QByteArray(1, char(0x82)) + Bplist::be(0x123456, 3), QVariant::fromValue(PlistUid{0x123456})},
        {"4-byte uid", QByteArray(1, char(0x83)) + Bplist::be(0xFFFFFFFFu, 4), QVariant::fromValue(PlistUid{0xFFFFFFFFu})},
        {"UTF-16 string", QByteArray(1, char(0x62)) + QByteArray("\x00\xe9\x26\x3a", 4),
         QStringLiteral("é☺")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Bplist b;
        b.objects = {row.object};
        const std::optional<QVariant> v = readPlist(b.build());
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, row.expected);
    }
}

TEST(PlistValue, RefusesUnsupportedValuesOnWrite)
{
    // The limits are probed one step past the last accepted value: 2^63 for integers, 2^32 for
    // UIDs, the year 10000, and December 31 of Qt's year -2, the day before the earliest date in
    // RoundTripTable. An unsupported value inside a container refuses the whole tree, and a
    // QVariantHash is refused although a QVariantMap is accepted.
    struct Row {
        const char *name;
        QVariant value;
    } rows[] = {
        {"null variant", QVariant()},
        {"point", QVariant(QPoint(1, 2))},
        {"point inside a list", QVariantList{1, QPoint(1, 2)}},
        {"point inside a dict", QVariantMap{{QStringLiteral("p"), QPoint(1, 2)}}},
        {"hash", QVariant(QVariantHash{{QStringLiteral("a"), 1}})},
        {"unsigned beyond int64", QVariant(qulonglong(1) << 63)},
        {"uid beyond 32 bits", QVariant::fromValue(PlistUid{0x100000000ull})},
        {"string with NUL", QVariant(QString(QChar(0)) + QStringLiteral("x"))},
        {"key with NUL", QVariantMap{{QStringLiteral("a") + QChar(0), 1}}},
        {"invalid date", QVariant(QDateTime())},
        {"date after 9999", QVariant(utc(10000, 1, 1))},
        {"date before year 0", QVariant(utc(-2, 12, 31))},
    };
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(row.name) + " / " + formatName(format));
            Error error;
            EXPECT_FALSE(writePlist(row.value, format, &error).has_value());
            EXPECT_EQ(error.domain, CocoaErrorDomain);
            EXPECT_EQ(error.code, PropertyListWriteInvalidError);
        }
    }
}

TEST(PlistValue, FileWriteAndRead)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("plistfile"));
    const QString path = dir + QStringLiteral("/prefs.plist");
    const QVariantMap value{{QStringLiteral("name"), QStringLiteral("Skerrit")}, {QStringLiteral("n"), qint64(3)}};
    // Both passes use the same path, so the second one also proves that an existing file is
    // replaced.
    for (PlistFormat format : {PlistFormat::Xml, PlistFormat::Binary}) {
        SCOPED_TRACE(formatName(format));
        Error error;
        ASSERT_TRUE(writePlistFile(path, value, format, &error)) << error.description.toStdString();
        // One comparison covers both formats: the binary header must be there for binary and
        // absent for XML.
        EXPECT_EQ(testsupport::readFile(path).startsWith("bplist00"), format == PlistFormat::Binary);
        const std::optional<QVariant> back = readPlistFile(path, &error);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, QVariant(value));
    }
    // Hidden files are listed too, so a temporary file left behind by the writer would show up
    // here.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("prefs.plist")});

    // A value that cannot be written leaves the old file alone.
    Error error;
    // The file still holds the binary form from the loop; the last check in this test reads it
    // back to show that the refused write changed nothing.
    EXPECT_FALSE(writePlistFile(path, QVariant(QPoint()), PlistFormat::Xml, &error));
    EXPECT_EQ(error.code, PropertyListWriteInvalidError);
    EXPECT_EQ(readPlistFile(path).value_or(QVariant()), QVariant(value));
}

TEST(PlistValue, FileErrors)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("plisterrors"));
    Error error;
    EXPECT_FALSE(readPlistFile(dir + QStringLiteral("/missing.plist"), &error).has_value());
    EXPECT_EQ(error.code, FileNoSuchFileError);

    const QString big = dir + QStringLiteral("/big.plist");
    // The content is a valid plist of 2032 bytes, so only its size can be the reason for the
    // refusal.
    ASSERT_TRUE(testsupport::writeFile(big, "<plist><string>" + QByteArray(2000, 'x') + "</string></plist>"));
    PlistLimits limits;
    limits.maxBytes = 1000;
    EXPECT_FALSE(readPlistFile(big, &error, limits).has_value());
    // A file over the limit has its own error code, whereas readPlist() reports bytes over the
    // limit as corrupt data.
    EXPECT_EQ(error.code, FileReadTooLargeError);

    const QString corrupt = dir + QStringLiteral("/corrupt.plist");
    // Begins with the binary header, so the format is recognised and the failure comes from what
    // follows it.
    ASSERT_TRUE(testsupport::writeFile(corrupt, "bplist00 not really"));
    EXPECT_FALSE(readPlistFile(corrupt, &error).has_value());
    EXPECT_EQ(error.code, PropertyListReadCorruptError);

    // Clears the code left by the corrupt file, which would otherwise satisfy the checks below
    // even if the writer set nothing.
    error = {};
    // The parent folders do not exist and the writer does not create them. Only the domain and a
    // nonzero code are required, not a particular code.
    EXPECT_FALSE(writePlistFile(dir + QStringLiteral("/no/such/folder/x.plist"), true, PlistFormat::Xml, &error));
    EXPECT_EQ(error.domain, CocoaErrorDomain);
    EXPECT_NE(error.code, 0);
}
