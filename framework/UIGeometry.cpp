/*
 * Writes points, sizes and rectangles as braced text and reads them back. Writing nests pair(), so
 * a rectangle is two pairs inside an outer brace. Reading ignores the braces: scanNumbers walks
 * the string, lets numberLength measure each number and moves on one character where none starts.
 */
#include "framework/UIGeometry.h"

#include <QLocale>

#include <array>

namespace {

QString number(qreal value)
{
    // Shortest round-trip form; -0 prints as "-0", as it reads back.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString pair(qreal a, qreal b)
{
    return QLatin1Char('{') + number(a) + QStringLiteral(", ") + number(b) + QLatin1Char('}');
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The length of the number starting at i: [+-] digits [. digits] [e [+-] digits], with at
// least one digit in the mantissa; 0 when none starts there.
qsizetype numberLength(QStringView s, qsizetype i)
{
    qsizetype j = i;
    if (j < s.size() && (s[j] == u'+' || s[j] == u'-'))
        ++j;
    qsizetype digits = 0;
    for (; j < s.size() && isDigit(s[j]); ++j)
        ++digits;
    if (j < s.size() && s[j] == u'.') {
        ++j;
        for (; j < s.size() && isDigit(s[j]); ++j)
            ++digits;
    }
    // A sign or a point alone is no number: "-.x" has no mantissa digit, so the caller moves on by
    // one character.
    if (digits == 0)
        return 0;
    if (j < s.size() && (s[j] == u'e' || s[j] == u'E')) {
        qsizetype k = j + 1;
        if (k < s.size() && (s[k] == u'+' || s[k] == u'-'))
            ++k;
        // An exponent counts only with a digit in it: "2e-3" has length 4, but "2em" has length 1
        // and its "e" is skipped later.
        if (k < s.size() && isDigit(s[k])) {
            while (k < s.size() && isDigit(s[k]))
                ++k;
            j = k;
        }
    }
    return j - i;
}

template <size_t N>
std::array<qreal, N> scanNumbers(const QString &string)
{
    // Zero-filled, so "{5}" read as a point gives (5, 0).
    std::array<qreal, N> values{};
    const QStringView s(string);
    size_t found = 0;
    for (qsizetype i = 0; i < s.size() && found < N;) {
        const qsizetype length = numberLength(s, i);
        if (length == 0) {
            ++i;
            continue;
        }
        bool ok = false;
        // The C locale keeps the point as the decimal separator whatever the user's locale is.
        const qreal value = QLocale::c().toDouble(s.mid(i, length), &ok);
        // A number out of range reads as 0.
        values[found++] = ok ? value : 0;
        i += length;
    }
    return values;
}

} // namespace

QString NSStringFromCGPoint(const QPointF &point)
{
    return pair(point.x(), point.y());
}

QString NSStringFromCGSize(const QSizeF &size)
{
    return pair(size.width(), size.height());
}

QString NSStringFromCGRect(const QRectF &rect)
{
    return QLatin1Char('{') + pair(rect.x(), rect.y()) + QStringLiteral(", ")
        + pair(rect.width(), rect.height()) + QLatin1Char('}');
}

QPointF CGPointFromString(const QString &string)
{
    const auto v = scanNumbers<2>(string);
    return {v[0], v[1]};
}

QSizeF CGSizeFromString(const QString &string)
{
    const auto v = scanNumbers<2>(string);
    return {v[0], v[1]};
}

QRectF CGRectFromString(const QString &string)
{
    const auto v = scanNumbers<4>(string);
    return {v[0], v[1], v[2], v[3]};
}
