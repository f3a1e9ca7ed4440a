/*
 * Converts between text and numbers, points and sizes without consulting the locale. numberLength
 * decides which characters form a number and doubleValue converts just that slice; floatValue and
 * the point and size readers build on it, while integerValue and boolValue scan for themselves. In
 * the other direction formatDecimal produces the digits. Nothing here keeps state or reports an
 * error: unusable text reads as zero or false.
 */
#include "platform/foundation/NumberString.h"

#include <QByteArray>
#include <QList>

#include <cmath>
#include <limits>

namespace platform::NumberString {

namespace {

// ASCII digits only. QChar::isDigit also accepts digits of other scripts, which the subtraction of
// '0' in integerValue could not handle.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Length of the decimal number starting at i (sign, digits, fraction, exponent), 0 if none.
qsizetype numberLength(const QString &s, qsizetype i)
{
    const qsizetype start = i;
    const qsizetype n = s.size();
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(s[i])) { ++i; ++digits; }
    if (i < n && s[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && isDigit(s[i])) { ++i; ++digits; }
    }
    // A lone sign or full stop is no number, but "5." and ".5" both are.
    if (digits == 0)
        return 0;
    // The exponent is taken only if it has a digit, so "3e+" has length 1 and "3e2" length 3.
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < n && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            ++j;
        qsizetype expDigits = 0;
        while (j < n && isDigit(s[j])) { ++j; ++expDigits; }
        if (expDigits > 0)
            i = j;
    }
    return i - start;
}

qsizetype skipSpace(const QString &s, qsizetype i)
{
    while (i < s.size() && s[i].isSpace())
        ++i;
    return i;
}

// Numbers found in order anywhere in the text, as the old point and size strings hold them.
QList<double> numbersIn(const QString &s)
{
    QList<double> out;
    qsizetype i = 0;
    // Two numbers are enough for a point or a size; later ones are ignored.
    while (i < s.size() && out.size() < 2) {
        const qsizetype len = numberLength(s, i);
        if (len > 0) {
            out.append(doubleValue(s.mid(i, len)));
            i += len;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

double doubleValue(const QString &text)
{
    const qsizetype i = skipSpace(text, 0);
    const qsizetype len = numberLength(text, i);
    if (len == 0)
        return 0.0;
    bool ok = false;
    const double v = text.mid(i, len).toLatin1().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0.0;
    return v;
}

float floatValue(const QString &text)
{
    const double v = doubleValue(text);
    // A finite double can exceed the float range: "1e39" becomes infinite here and is returned as
    // 0.
    const float f = float(v);
    return std::isfinite(f) ? f : 0.0f;
}

qint64 integerValue(const QString &text)
{
    qsizetype i = skipSpace(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    const qint64 max = std::numeric_limits<qint64>::max();
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const int d = text[i].unicode() - '0';
        // Tests before multiplying, so value never overflows. After 922337203685477580 a 7 still
        // fits, while an 8 saturates; for negative text that gives exactly the minimum.
        if (value > (max - d) / 10)
            return negative ? std::numeric_limits<qint64>::min() : max;
        value = value * 10 + d;
    }
    return negative ? -value : value;
}

bool boolValue(const QString &text)
{
    qsizetype i = skipSpace(text, 0);
    while (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    while (i < text.size() && text[i] == QLatin1Char('0'))
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text[i];
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t')
        || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

QString formatDecimal(double value, int maxFractionDigits)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // QString::number never uses the locale.
    QString s = QString::number(value, 'f', maxFractionDigits);
    // Without a full stop the zeros are significant: "100" must not shrink to "1". "2.000000"
    // loses its zeros, then the full stop.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    // A tiny negative such as -0.0000001 at six digits rounds to "-0.000000" and is trimmed to
    // "-0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

QPointF pointFromString(const QString &text)
{
    const QList<double> n = numbersIn(text);
    // QList::value gives 0.0 past the end, so "{5}" reads as (5, 0).
    return QPointF(n.value(0), n.value(1));
}

QSizeF sizeFromString(const QString &text)
{
    const QList<double> n = numbersIn(text);
    return QSizeF(n.value(0), n.value(1));
}

QString stringFromPoint(QPointF point)
{
    return QStringLiteral("{%1, %2}").arg(formatDecimal(point.x(), 6), formatDecimal(point.y(), 6));
}

QString stringFromSize(QSizeF size)
{
    return QStringLiteral("{%1, %2}").arg(formatDecimal(size.width(), 6), formatDecimal(size.height(), 6));
}

} // namespace platform::NumberString
