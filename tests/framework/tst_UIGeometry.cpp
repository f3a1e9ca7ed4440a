/*
 * Checks the text forms of points, sizes and rectangles in both directions: exact output of the
 * writers, tolerant parsing by the readers, and a round trip through both. The readers are
 * expected to pick numbers out of the text in order, whatever stands between them, so braces and
 * commas carry no meaning for them.
 */
#include "framework/UIGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(UIGeometry, WritersTable)
{
    struct Row {
        const char *name;
        QString text;
        const char *expected;
    } rows[] = {
        {"point", NSStringFromCGPoint({1, 2}), "{1, 2}"},
        {"negative and fractional", NSStringFromCGPoint({-0.5, 12.25}), "{-0.5, 12.25}"},
        {"shortest round-trip form", NSStringFromCGPoint({0.1, 1.0 / 3}), "{0.1, 0.3333333333333333}"},
        {"tiny", NSStringFromCGSize({1e-7, 0}), "{1e-07, 0}"},
        {"large", NSStringFromCGSize({1e21, 123456789}), "{1e+21, 123456789}"},
        {"size", NSStringFromCGSize({100, 20}), "{100, 20}"},
        {"rect", NSStringFromCGRect({10, -20, 300.5, 0}), "{{10, -20}, {300.5, 0}}"},
        {"rect with negative size", NSStringFromCGRect({0, 0, -5, -6}), "{{0, 0}, {-5, -6}}"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.text, QLatin1String(row.expected));
    }
}

TEST(UIGeometry, ReadersTable)
{
    struct Row {
        const char *name;
        const char *text;
        // The size reader's width and height are thus compared with x and y, not with the
        // rectangle's own size.
        QRectF rect; // the point and size readers take its first two numbers
    } rows[] = {
        {"written form", "{{1, 2}, {3, 4}}", {1, 2, 3, 4}},
        {"no braces", "1 2 3 4", {1, 2, 3, 4}},
        {"signs, fractions, exponents", "{{-1.5, +2}, {.5, 1e-7}}", {-1.5, 2, 0.5, 1e-7}},
        {"exponent with sign", "{{2E+2, 3e-1}, {0, 0}}", {200, 0.3, 0, 0}},
        {"missing numbers are 0", "{7}", {7, 0, 0, 0}},
        {"extra numbers are ignored", "{1, 2, 3, 4, 5}", {1, 2, 3, 4}},
        {"garbage between numbers", "x=1;y=2;w=abc3;h=-4", {1, 2, 3, -4}},
        {"bare e is not an exponent", "{1e, 2}", {1, 2, 0, 0}},
        {"lone sign and dot are not numbers", "{- . +, 5}", {5, 0, 0, 0}},
        {"out of range reads as 0", "{1e999, 2}", {0, 2, 0, 0}},
        {"empty", "", {0, 0, 0, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString text = QLatin1String(row.text);
        // Qt compares QRectF, QPointF and QSizeF approximately, so this table checks which numbers
        // are picked. A number out of range still takes its place: "{1e999, 2}" gives x = 0 and y
        // = 2.
        EXPECT_EQ(CGRectFromString(text), row.rect);
        EXPECT_EQ(CGPointFromString(text), row.rect.topLeft());
        EXPECT_EQ(CGSizeFromString(text), QSizeF(row.rect.x(), row.rect.y()));
    }
}

TEST(UIGeometry, RoundTripIsExact)
{
    // 0.1 + 0.2 is stored as 0.30000000000000004 and needs all 17 digits, so a writer that rounds
    // earlier fails here.
    const double values[] = {0, -0.0, 1e-7, -3.000000000000001, 0.1 + 0.2, 1e300, -1e-300, 12345.678};
    for (double a : values) {
        for (double b : values) {
            SCOPED_TRACE(NSStringFromCGPoint({a, b}).toStdString());
            // Pairing a and b crosswise makes swapped fields show up whenever the two differ.
            const QRectF rect(a, b, b, a);
            const QRectF back = CGRectFromString(NSStringFromCGRect(rect));
            // Plain doubles are compared exactly here, unlike whole rectangles. Since -0.0 equals
            // 0, a lost sign on zero would go unnoticed.
            EXPECT_EQ(back.x(), a);
            EXPECT_EQ(back.y(), b);
            EXPECT_EQ(back.width(), b);
            EXPECT_EQ(back.height(), a);
            EXPECT_EQ(CGPointFromString(NSStringFromCGPoint({a, b})).x(), a);
            EXPECT_EQ(CGSizeFromString(NSStringFromCGSize({a, b})).height(), b);
        }
    }
}
