/*
 * Runs tables of JSON texts through Json::parse and of variants through Json::writeCompact, and
 * compares value, type, bytes or error with each row. Both calls return an optional and fill an
 * Error on failure, so a row passes either by a result or by a fixed error domain and code. The
 * writing test also parses its own output and writes it again, which ties the two directions
 * together. One test switches the process-wide numeric locale and has to put it back.
 */
#include "platform/foundation/Json.h"

#include <gtest/gtest.h>

#include <QPoint>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace platform;

namespace {

// nested(3) gives "[[[]]]": all opening brackets, then as many closing ones, so the argument is
// exactly the depth a parser has to descend.
QByteArray nested(int depth)
{
    return QByteArray("[").repeated(depth) + QByteArray("]").repeated(depth);
}

} // namespace

TEST(Json, ParsesValuesToTheirTypes)
{
    // The integer rows sit on the edge of qint64: 9223372036854775807 still fits, while one more,
    // 9223372036854775808, comes back as a double.
    struct Row {
        const char *name;
        QByteArray json;
        QVariant expected;
    } rows[] = {
        {"object", R"({"a":1,"b":"x"})", QVariantMap{{QStringLiteral("a"), qint64(1)}, {QStringLiteral("b"), QStringLiteral("x")}}},
        {"array", "[1, 2.5, true, false]", QVariantList{qint64(1), 2.5, true, false}},
        {"int64 max", "9223372036854775807", QVariant(std::numeric_limits<qint64>::max())},
        {"int64 min", "-9223372036854775808", QVariant(std::numeric_limits<qint64>::min())},
        {"beyond int64 is a double", "9223372036854775808", QVariant(9223372036854775808.0)},
        {"huge integer is a double", "123456789012345678901234567890", QVariant(1.2345678901234568e29)},
        {"fraction", "-0.25", QVariant(-0.25)},
        {"exponent", "1.5e-7", QVariant(1.5e-7)},
        {"top-level string", R"( "x\n\u00e9\ud83d\ude00\/" )", QVariant(QStringLiteral("x\né😀/"))},
        {"top-level true", "true", QVariant(true)},
        {"nested", R"({"a":[{"b":[]},{}]})",
         QVariantMap{{QStringLiteral("a"), QVariantList{QVariantMap{{QStringLiteral("b"), QVariantList{}}}, QVariantMap{}}}}},
        // QJsonDocument behaviour callers rely on or should know about:
        {"duplicate keys: the last wins", R"({"a":1,"a":2})", QVariantMap{{QStringLiteral("a"), qint64(2)}}},
        {"integral real reads as an integer", "[1.0, 1e2]", QVariantList{qint64(1), qint64(100)}},
        {"lone surrogate escape is kept", R"("\ud800")", QVariant(QString(QChar(0xD800)))},
        {"escaped NUL is kept", R"("a\u0000b")", QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Error error;
        const std::optional<QVariant> v = Json::parse(row.json, &error);
        // The assertion leaves the test on failure, because the checks below dereference the
        // optional.
        ASSERT_TRUE(v.has_value()) << error.description.toStdString();
        // QVariant's == lets numbers of different types be equal, so without this check a
        // top-level double could pass for an integer of the same value.
        EXPECT_EQ(v->metaType(), row.expected.metaType());
        EXPECT_EQ(*v, row.expected);
    }
}

// A JSON null is a successful parse: the optional has a value, and the variant in it is valid and
// holds a nullptr. That keeps it apart from both a failed parse and an empty QVariant.
TEST(Json, NullIsANullptrVariant)
{
    for (const QByteArray &json : {QByteArray("null"), QByteArray("[null]"), QByteArray(R"({"k":null})")}) {
        SCOPED_TRACE(json.toStdString());
        const std::optional<QVariant> v = Json::parse(json);
        ASSERT_TRUE(v.has_value());
        // Unwraps one level, so that the same check serves a bare null, a list element and a map
        // value. value() returns an invalid variant for a missing entry, so a null dropped from
        // its container would fail below.
        QVariant inner = *v;
        if (inner.metaType().id() == QMetaType::QVariantList)
            inner = inner.toList().value(0);
        else if (inner.metaType().id() == QMetaType::QVariantMap)
            inner = inner.toMap().value(QStringLiteral("k"));
        EXPECT_EQ(inner.metaType().id(), QMetaType::Nullptr);
    }
}

TEST(Json, RefusesInvalidInput)
{
    // Scalars are allowed at top level, which makes "1,2" and "1],[2" worth testing: put between
    // brackets they would read as [1,2] and [1],[2]. 1e400 is refused because the largest double
    // is about 1.8e308.
    struct Row {
        const char *name;
        QByteArray json;
    } rows[] = {
        {"empty", ""},
        {"blank", " \n "},
        {"two top-level values", "1 2"},
        {"two scalars with a comma", "1,2"},
        {"bracket smuggled after a scalar", "1],[2"},
        {"garbage after", "[1] x"},
        {"trailing comma", "[1,]"},
        {"unterminated object", R"({"a":1)"},
        {"single quotes", "'a'"},
        {"bare word", "nul"},
        {"invalid UTF-8", "[\"\xff\xfe\"]"},
        {"overlong UTF-8", "[\"\xc0\xaf\"]"},
        {"UTF-8 encoded surrogate", "[\"\xed\xa0\x80\"]"},
        {"number beyond double", "[1e400]"},
        {"nesting beyond 1024", nested(1025)},
        {"NaN literal", "NaN"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new Error for each row, so that a domain or code left by the row before cannot satisfy
        // the checks.
        Error error;
        EXPECT_FALSE(Json::parse(row.json, &error).has_value());
        EXPECT_EQ(error.domain, CocoaErrorDomain);
        EXPECT_EQ(error.code, PropertyListReadCorruptError);
        EXPECT_FALSE(error.description.isEmpty());
    }
    // The other side of the depth limit: 1024 levels are accepted, and the row with 1025 is
    // refused.
    EXPECT_TRUE(Json::parse(nested(1024)).has_value());
}

TEST(Json, WritesCompactUtf8)
{
    // Keys come out sorted because a QVariantMap iterates in key order, so "b" inserted first is
    // still written second. 4000000000 is above the int range and has to stay positive. Non-ASCII
    // letters and the slash are written as they are; quotes, backslashes and control characters
    // are escaped.
    struct Row {
        const char *name;
        QVariant value;
        QByteArray expected;
    } rows[] = {
        {"object with sorted keys", QVariantMap{{QStringLiteral("b"), QVariantList{true, QVariant::fromValue(nullptr), QStringLiteral("x")}}, {QStringLiteral("a"), 1}},
         R"({"a":1,"b":[true,null,"x"]})"},
        {"int64 extremes", QVariantList{std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()},
         "[9223372036854775807,-9223372036854775808]"},
        {"unsigned types", QVariantList{uint(4000000000u), qulonglong(5)}, "[4000000000,5]"},
        {"reals", QVariantList{0.1, -2.5, 1e300, 1.5f}, "[0.1,-2.5,1e+300,1.5]"},
        {"escapes and non-ASCII", QStringLiteral("é\"\\\n\x01/"), "\"é\\\"\\\\\\n\\u0001/\""},
        {"top-level integer", 5, "5"},
        {"top-level null", QVariant::fromValue(nullptr), "null"},
        {"string list", QStringList{QStringLiteral("a")}, R"(["a"])"},
        {"empty containers", QVariantMap{{QStringLiteral("l"), QVariantList{}}, {QStringLiteral("m"), QVariantMap{}}}, R"({"l":[],"m":{}})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Error error;
        const std::optional<QByteArray> out = Json::writeCompact(row.value, &error);
        ASSERT_TRUE(out.has_value()) << error.description.toStdString();
        EXPECT_EQ(*out, row.expected);
        // And what we write parses back to the same value.
        const std::optional<QVariant> back = Json::parse(*out);
        ASSERT_TRUE(back.has_value());
        // Compares the second output with the first, not the parsed value with the row, since
        // types may change on the way: a QStringList returns as a QVariantList and an int as a
        // qint64. An empty fallback cannot match, as no row expects empty output.
        EXPECT_EQ(Json::writeCompact(*back).value_or(QByteArray()), *out);
    }
}

TEST(Json, OutputIgnoresTheNumericLocale)
{
    // Copied into a string because a later setlocale call may overwrite the buffer this pointer
    // refers to.
    const std::string previous = setlocale(LC_NUMERIC, nullptr);
    // The locale's name is spelled differently between systems. A failed setlocale changes
    // nothing, so skipping here needs no restore.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no de_DE locale installed";
    const std::optional<QByteArray> out = Json::writeCompact(QVariantList{0.5, 1234567.25});
    const std::optional<QVariant> in = Json::parse("[2.25]");
    // Restored before the checks, because a failing ASSERT returns at once and would leave the
    // German decimal comma to the tests that follow.
    setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(out.value_or(QByteArray()), QByteArray("[0.5,1234567.25]"));
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->toList().value(0).toDouble(), 2.25);
}

TEST(Json, RefusesTreesJsonCannotHold)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // One bad value deep inside a list or map refuses the whole tree. An invalid QVariant is
    // refused too, unlike a nullptr variant, which is written as null. The last row is 2^63, one
    // more than a qint64 can hold.
    struct Row {
        const char *name;
        QVariant value;
    } rows[] = {
        {"NaN", nan},
        {"infinity", inf},
        {"minus infinity", -inf},
        {"float infinity", std::numeric_limits<float>::infinity()},
        {"NaN inside a list", QVariantList{1, nan}},
        {"infinity inside a map", QVariantMap{{QStringLiteral("deep"), QVariantMap{{QStringLiteral("x"), inf}}}}},
        {"invalid variant", QVariant()},
        {"point", QPoint(1, 2)},
        {"bytes", QByteArray("x")},
        {"unsigned beyond int64", qulonglong(1) << 63},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Error error;
        EXPECT_FALSE(Json::writeCompact(row.value, &error).has_value());
        EXPECT_EQ(error.domain, CocoaErrorDomain);
        // Writing fails with its own code, different from the one parse reports for corrupt input.
        EXPECT_EQ(error.code, PropertyListWriteInvalidError);
    }
}
