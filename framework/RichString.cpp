/*
 * Edits and queries a text whose attributes are held as a list of runs beside it. Between calls
 * the runs are sorted, follow one another without gaps, cover the whole text, and neighbours
 * differ in their attributes; an empty text has no runs. Edits clip the range, split runs at its
 * two ends, change the whole runs in between, then merge equal neighbours again. Queries find the
 * first run by binary search and walk on from there.
 */
#include "framework/RichString.h"

#include <algorithm>
#include <limits>

namespace orvik {

RichString::RichString(const QString &text, const AttributeDictionary &attributes)
    : m_text(text)
{
    // An empty text gets no run, so the attributes passed with it are dropped.
    if (!m_text.isEmpty())
        m_runs.append(AttributeRun{Range{0, m_text.size()}, attributes});
}

// A negative location cuts the part before the text: {-2, 5} on ten characters gives {0, 3}. A
// location past the end gives an empty range at the end.
Range RichString::clipped(Range range) const
{
    // The range's intersection with the text, without overflow for huge values.
    const qsizetype size = m_text.size();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, size);
    if (range.length <= 0)
        return Range{start, 0};
    // The sum is formed only when it cannot overflow; a negative location plus a positive length
    // cannot.
    const qsizetype end = range.location > 0 && range.length > std::numeric_limits<qsizetype>::max() - range.location
                              ? size
                              : std::clamp<qsizetype>(range.location + range.length, start, size);
    return Range{start, end - start};
}

// Finds the first run that starts after the index and steps back one. With runs starting at 0, 3
// and 7, index 5 gives run 1. The result is -1 when there are no runs, so callers first make sure
// there is text.
qsizetype RichString::runIndexAt(qsizetype index) const
{
    auto it = std::upper_bound(m_runs.cbegin(), m_runs.cend(), index,
                               [](qsizetype i, const AttributeRun &run) { return i < run.range.location; });
    return qsizetype(it - m_runs.cbegin()) - 1;
}

// Makes a run boundary at the index and returns the run that starts there, or the run count at the
// end of the text. It reads the text's size, so it must be called before the text itself changes.
qsizetype RichString::splitAt(qsizetype index)
{
    if (index >= m_text.size())
        return m_runs.size();
    if (index <= 0)
        return 0;
    const qsizetype i = runIndexAt(index);
    AttributeRun &run = m_runs[i];
    if (run.range.location == index)
        return i;
    // The tail is built before the run is shortened, since it needs the old end: {2, 6} split at 5
    // becomes {2, 3} and {5, 3}.
    AttributeRun tail{Range{index, run.range.end() - index}, run.attributes};
    run.range.length = index - run.range.location;
    m_runs.insert(i + 1, std::move(tail));
    return i + 1;
}

// Compacts the runs from first to last in place: empty ones are dropped and equal neighbours
// joined. Callers may pass bounds one past either end of the list, which are clamped here.
void RichString::normalize(qsizetype first, qsizetype last)
{
    first = std::max<qsizetype>(first, 0);
    last = std::min(last, m_runs.size() - 1);
    if (first >= last)
        return;
    qsizetype write = first;
    for (qsizetype read = first + 1; read <= last; ++read) {
        AttributeRun &into = m_runs[write];
        AttributeRun &next = m_runs[read];
        if (next.range.length == 0)
            continue;
        if (into.range.length == 0) {
            into = std::move(next);
        } else if (into.attributes == next.attributes) {
            into.range.length += next.range.length;
        } else {
            ++write;
            if (write != read)
                m_runs[write] = std::move(next);
        }
    }
    // Still empty here means that the whole stretch was empty, so that run goes too.
    if (m_runs[write].range.length == 0 && write > 0)
        --write;
    m_runs.remove(write + 1, last - write);
    if (m_runs.size() == 1 && m_runs.first().range.length == 0)
        m_runs.clear();
}

AttributeDictionary RichString::attributesAt(qsizetype index, Range *effective) const
{
    if (index < 0 || index >= m_text.size()) {
        if (effective)
            *effective = Range{m_text.size(), 0};
        return {};
    }
    const AttributeRun &run = m_runs.at(runIndexAt(index));
    if (effective)
        *effective = run.range;
    return run.attributes;
}

// The effective range can span several runs, as it grows both ways while this one key's value
// stays the same. Runs without the key count as equal to each other.
QVariant RichString::attributeAt(const QString &key, qsizetype index, Range *effective) const
{
    if (index < 0 || index >= m_text.size()) {
        if (effective)
            *effective = Range{m_text.size(), 0};
        return {};
    }
    const qsizetype i = runIndexAt(index);
    const QVariant value = m_runs.at(i).attributes.value(key);
    if (effective) {
        qsizetype first = i;
        while (first > 0 && m_runs.at(first - 1).attributes.value(key) == value)
            --first;
        qsizetype last = i;
        while (last + 1 < m_runs.size() && m_runs.at(last + 1).attributes.value(key) == value)
            ++last;
        const qsizetype location = m_runs.at(first).range.location;
        *effective = Range{location, m_runs.at(last).range.end() - location};
    }
    return value;
}

RichString RichString::substring(Range range) const
{
    const Range r = clipped(range);
    RichString result;
    result.m_text = m_text.mid(r.location, r.length);
    if (r.length == 0)
        return result;
    for (qsizetype i = runIndexAt(r.location); i < m_runs.size(); ++i) {
        const AttributeRun &run = m_runs.at(i);
        if (run.range.location >= r.end())
            break;
        const qsizetype start = std::max(run.range.location, r.location);
        const qsizetype end = std::min(run.range.end(), r.end());
        result.m_runs.append(AttributeRun{Range{start - r.location, end - start}, run.attributes});
    }
    return result;
}

// The new text takes the attributes of the first replaced character. A pure insertion takes those
// of the character before it, or at the start those of the first character.
void RichString::replaceCharacters(Range range, const QString &text)
{
    const Range r = clipped(range);
    AttributeDictionary attributes;
    if (r.length > 0)
        attributes = attributesAt(r.location);
    else if (r.location > 0)
        attributes = attributesAt(r.location - 1);
    else
        attributes = attributesAt(r.location);
    replaceCharacters(r, RichString(text, attributes));
}

void RichString::replaceCharacters(Range range, const RichString &text)
{
    const Range r = clipped(range);
    if (r.length == 0 && text.isEmpty())
        return;
    const qsizetype first = splitAt(r.location);
    // The second split is at or after the first, so the index in first stays valid.
    const qsizetype last = splitAt(r.end());
    m_runs.remove(first, last - first);
    // Later runs shift by the change in length: three characters replaced by five move them by 2.
    const qsizetype delta = text.length() - r.length;
    if (delta != 0) {
        for (qsizetype i = first; i < m_runs.size(); ++i)
            m_runs[i].range.location += delta;
    }
    QList<AttributeRun> inserted = text.m_runs;
    for (AttributeRun &run : inserted)
        run.range.location += r.location;
    m_runs.insert(first, inserted.size(), AttributeRun{});
    std::move(inserted.begin(), inserted.end(), m_runs.begin() + first);
    m_text.replace(r.location, r.length, text.m_text);
    // Reaches one run to each side of the inserted ones, where equal neighbours can now meet.
    normalize(first - 1, first + inserted.size());
}

void RichString::insert(const RichString &text, qsizetype index)
{
    replaceCharacters(Range{index, 0}, text);
}

void RichString::append(const RichString &text)
{
    replaceCharacters(Range{m_text.size(), 0}, text);
}

void RichString::deleteCharacters(Range range)
{
    replaceCharacters(range, RichString());
}

// The change sees only runs that lie wholly inside the range, thanks to the two splits. Merging
// afterwards includes the runs on both sides, which may have become equal to the changed ones.
template<typename Change>
void RichString::changeAttributes(Range range, Change change)
{
    const Range r = clipped(range);
    if (r.length == 0)
        return;
    const qsizetype first = splitAt(r.location);
    const qsizetype last = splitAt(r.end());
    for (qsizetype i = first; i < last; ++i)
        change(m_runs[i].attributes);
    normalize(first - 1, last);
}

void RichString::setAttributes(const AttributeDictionary &attributes, Range range)
{
    changeAttributes(range, [&](AttributeDictionary &into) { into = attributes; });
}

void RichString::addAttribute(const QString &key, const QVariant &value, Range range)
{
    changeAttributes(range, [&](AttributeDictionary &into) { into.insert(key, value); });
}

void RichString::addAttributes(const AttributeDictionary &attributes, Range range)
{
    changeAttributes(range, [&](AttributeDictionary &into) { into.insert(attributes); });
}

void RichString::removeAttribute(const QString &key, Range range)
{
    changeAttributes(range, [&](AttributeDictionary &into) { into.remove(key); });
}

// A stretch is reported only once a different value follows or the range ends, so runs that differ
// in other keys are joined. With the value x on [0, 2) and [2, 5) and none on [5, 8), the range
// {1, 6} reports x for {1, 4}, then an invalid value for {5, 2}.
void RichString::enumerateAttribute(const QString &key, Range range,
                                    const std::function<void(const QVariant &, Range)> &callback) const
{
    const Range r = clipped(range);
    if (r.length == 0)
        return;
    QVariant value;
    qsizetype start = r.location;
    bool open = false;
    for (qsizetype i = runIndexAt(r.location); i < m_runs.size(); ++i) {
        const AttributeRun &run = m_runs.at(i);
        if (run.range.location >= r.end())
            break;
        const QVariant v = run.attributes.value(key);
        const qsizetype runStart = std::max(run.range.location, r.location);
        if (!open) {
            value = v;
            start = runStart;
            open = true;
        } else if (!(v == value)) {
            callback(value, Range{start, runStart - start});
            value = v;
            start = runStart;
        }
    }
    if (open)
        callback(value, Range{start, r.end() - start});
}

void RichString::enumerateAttributes(Range range,
                                     const std::function<void(const AttributeDictionary &, Range)> &callback) const
{
    const Range r = clipped(range);
    if (r.length == 0)
        return;
    for (qsizetype i = runIndexAt(r.location); i < m_runs.size(); ++i) {
        const AttributeRun &run = m_runs.at(i);
        if (run.range.location >= r.end())
            break;
        const qsizetype start = std::max(run.range.location, r.location);
        const qsizetype end = std::min(run.range.end(), r.end());
        // The callback gets a reference into the run list, so it must not edit this string.
        callback(run.attributes, Range{start, end - start});
    }
}

} // namespace orvik
