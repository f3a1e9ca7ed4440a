#include "app/themes/Truncate.h"

#include "app/themes/Truncate_p.h"
#include "framework/MacAddition.h"

#include <QFontMetricsF>
#include <QImage>
#include <QList>
#include <QTextBoundaryFinder>

#include <cmath>
#include <vector>

namespace Truncate {

namespace {

const QChar kEllipsis(0x2026);

bool isTrimmedUnit(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('.') || c == QChar(0x3000);
}

// Start positions of the text's user-perceived characters, followed by its length.
QList<qsizetype> characterBoundaries(const QString &text)
{
    QList<qsizetype> bounds{0};
    if (text.isEmpty())
        return bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        bounds.append(finder.position());
    if (bounds.last() != text.size())
        bounds.append(text.size());
    return bounds;
}

// The characters first to last (exclusive) of a text whose boundaries are known.
struct Span {
    const QString &text;
    const QList<qsizetype> &bounds;
    qsizetype first;
    qsizetype last;

    qsizetype count() const { return last - first; }
    QString string() const { return text.mid(bounds[first], bounds[last] - bounds[first]); }

    // Only a character of a single unit is trimmed: a dot with a combining mark is kept whole.
    bool isTrimmed(qsizetype i) const
    {
        return bounds[i + 1] - bounds[i] == 1 && isTrimmedUnit(text[bounds[i]]);
    }

    void trim()
    {
        while (first < last && isTrimmed(first))
            ++first;
        while (last > first && isTrimmed(last - 1))
            --last;
    }
};

enum class Cut { AtStart, AtEnd };

// Drops characters at the cut until the remainder and an ellipsis fit in limit, never the last
// one. Answers whether anything was dropped. The spans one drop after another only narrow, so
// the first that fits is found by halving rather than by measuring each.
bool shorten(Span &span, Cut cut, const Measure &measure, double limit, double ellipsisWidth)
{
    std::vector<Span> steps;
    for (Span step = span; step.count() >= 2;) {
        if (cut == Cut::AtEnd)
            --step.last;
        else
            ++step.first;
        step.trim();
        steps.push_back(step);
    }
    if (steps.empty())
        return false;
    size_t low = 0;
    size_t high = steps.size() - 1;   // the last is taken when none fits
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (measure(steps[mid].string()) + ellipsisWidth <= limit)
            high = mid;
        else
            low = mid + 1;
    }
    span.first = steps[low].first;
    span.last = steps[low].last;
    return true;
}

QString truncateAtOneEnd(const QString &text, Cut cut, const Measure &measure, double width)
{
    if (measure(text) <= width)
        return text;
    const QList<qsizetype> bounds = characterBoundaries(text);
    Span span{text, bounds, 0, bounds.size() - 1};
    if (!shorten(span, cut, measure, width, measure(QString(kEllipsis))))
        return text;
    return cut == Cut::AtEnd ? span.string() + kEllipsis : kEllipsis + span.string();
}

QString truncateInMiddle(const QString &text, const Measure &measure, double width)
{
    // The limit must exceed the width: a title exactly as wide as the room is shortened too.
    if (width > measure(text))
        return text;
    const QList<qsizetype> bounds = characterBoundaries(text);
    const qsizetype count = bounds.size() - 1;
    if (count <= 1)
        return text;
    const double ellipsisWidth = measure(QString(kEllipsis));
    // Each side gets (width + ellipsis) / 2, so both sides and one ellipsis stay within width.
    const double half = std::trunc(0.5 * width + 0.5 * ellipsisWidth);
    // Both sides are always shortened: with less room than an ellipsis a side may fit whole,
    // and keeping both would show the title twice.
    Span right{text, bounds, 0, count};
    shorten(right, Cut::AtStart, measure, half, ellipsisWidth);
    Span left{text, bounds, 0, count};
    shorten(left, Cut::AtEnd, measure, half, ellipsisWidth);
    return left.string() + kEllipsis + right.string();
}

} // namespace

double widthInPoints(const QString &text, const QFont &font)
{
    return MacAddition::metricsInPoints(font).horizontalAdvance(text);
}

QString truncateWithAttributes(const QString &text, const QFont &font, double width, int style)
{
    const Measure measure = [&font](const QString &s) { return widthInPoints(s, font); };
    return truncateWithAttributes(text, measure, width, style);
}

QString truncateWithAttributes(const QString &text, const Measure &measure, double width, int style)
{
    switch (style) {
    case TruncatingHead:
        return truncateAtOneEnd(text, Cut::AtStart, measure, width);
    case TruncatingTail:
        return truncateAtOneEnd(text, Cut::AtEnd, measure, width);
    case TruncatingMiddle:
        return truncateInMiddle(text, measure, width);
    default:
        return text;
    }
}

QString omitSpacesAndDotsAtBothEnds(const QString &text)
{
    const QList<qsizetype> bounds = characterBoundaries(text);
    Span span{text, bounds, 0, bounds.size() - 1};
    span.trim();
    return span.string();
}

} // namespace Truncate
