/*
 * Checks the reading of numbers from the start of a string, the writing of decimals, and the "{x,
 * y}" form of points and sizes. Text that holds no usable number gives zero instead of an error,
 * and neither direction may follow the C locale.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NumberString.h"

#include <clocale>
#include <cmath>

namespace NS = platform::NumberString;

TEST(NumberString, LeadingNumbers)
{
    // The three readings differ for the same text. "3e2" is 300 as a double but 3 as an integer,
    // which stops at the "e". "0.5" is false because only its integer part counts. "1e400" is too
    // large for a double and gives 0, yet its integer is 1. Integers beyond the qint64 range stop
    // at its limits.
    struct Row { const char *text; double value; qint64 integer; bool boolean; };
    const Row rows[] = {
        {"0.5", 0.5, 0, false},
        {".5", 0.5, 0, false},
        {"  -2.25", -2.25, -2, true},
        {"3e2", 300, 3, true},
        {"12abc", 12, 12, true},
        {"abc", 0, 0, false},
        {"", 0, 0, false},
        {"nan", 0, 0, false},
        {"inf", 0, 0, false},
        {"1e400", 0, 1, true},
        {"0,5", 0, 0, false},
        {"YES", 0, 0, true},
        {"true", 0, 0, true},
        {"no", 0, 0, false},
        {"007", 7, 7, true},
        {"99999999999999999999", 1e20, std::numeric_limits<qint64>::max(), true},
        {"-99999999999999999999", -1e20, std::numeric_limits<qint64>::min(), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromLatin1(row.text);
        EXPECT_EQ(NS::doubleValue(text), row.value);
        EXPECT_EQ(NS::integerValue(text), row.integer);
        EXPECT_EQ(NS::boolValue(text), row.boolean);
    }
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38; the result is 0 and
    // not infinity.
    EXPECT_EQ(NS::floatValue(QStringLiteral("1e39")), 0.0f);
}

TEST(NumberString, FormatDecimalIgnoresTheLocale)
{
    struct Row { double value; const char *text; };
    // Four is the largest number of decimals, not a fixed one: 0.12345 is rounded to 0.1235 and
    // 0.5 stays short. -0.00001 rounds to zero and must lose its minus sign.
    const Row rows[] = {
        {0.12345, "0.1235"}, {0.5, "0.5"}, {1, "1"}, {0, "0"}, {-0.00001, "0"}, {-0.25, "-0.25"},
        {1234567.5, "1234567.5"}, {NAN, "0"}, {INFINITY, "0"},
    };
    const std::string old = std::setlocale(LC_ALL, nullptr);
    // Without this locale the rows are still checked under the current one; the flag only marks
    // the failure message.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    for (const Row &row : rows)
        EXPECT_EQ(NS::formatDecimal(row.value, 4), QString::fromLatin1(row.text)) << row.text << (comma ? " (de_DE)" : "");
    EXPECT_EQ(NS::doubleValue(QStringLiteral("0.25")), 0.25);
    std::setlocale(LC_ALL, old.c_str());
}

TEST(NumberString, PointAndSizeStrings)
{
    EXPECT_EQ(NS::pointFromString(QStringLiteral("{300, 0}")), QPointF(300, 0));
    EXPECT_EQ(NS::pointFromString(QStringLiteral("{-1.5,2e1}")), QPointF(-1.5, 20));
    EXPECT_EQ(NS::sizeFromString(QStringLiteral("{250, 337}")), QSizeF(250, 337));
    // Unreadable text gives a size of zero, which differs from a default QSizeF with its sides of
    // -1.
    EXPECT_EQ(NS::sizeFromString(QStringLiteral("junk")), QSizeF(0, 0));
    EXPECT_EQ(NS::stringFromSize(QSizeF(250, 337.5)), QStringLiteral("{250, 337.5}"));
    EXPECT_EQ(NS::pointFromString(NS::stringFromPoint(QPointF(12.25, -3))), QPointF(12.25, -3));
}
