/*
 * Edits a text and the attribute runs over it as one, so that the runs go on covering the text
 * without gaps. A ranged edit clamps its range, has splitAt cut the runs at both ends so that only
 * whole runs are touched, changes or replaces those, and lets mergeNeighbours join equal ones at
 * the seams. Lookups find their run by binary search over the sorted run starts. appendRun and
 * fromRuns skip the splitting, for callers that deliver runs in order.
 */
#include "platform/text/AttributedString.h"

#include <algorithm>

namespace platform {

AttributedString::AttributedString(const QString &text, const TextAttributes &attributes)
    : m_text(text)
{
    // Empty text gets no run at all, as a run of length 0 would break the search in runIndexAt.
    if (!text.isEmpty())
        m_runs.append(Run{TextRange{0, text.size()}, attributes});
}

TextRange AttributedString::clamped(TextRange range) const
{
    // The location is clamped first so that the upper bound for the length cannot be negative.
    // With 10 characters {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype length = std::clamp<qsizetype>(range.length, 0, m_text.size() - location);
    return TextRange{location, length};
}

qsizetype AttributedString::runIndexAt(qsizetype index) const
{
    // Finds the first run that starts after index and steps back one. With runs starting at 0 and
    // 5, index 4 gives run 0 and index 5 gives run 1; without runs the result is -1.
    auto it = std::upper_bound(m_runs.cbegin(), m_runs.cend(), index,
                               [](qsizetype i, const Run &run) { return i < run.range.location; });
    return qsizetype(it - m_runs.cbegin()) - 1;
}

AttributedString AttributedString::withAttachment(const TextAttachment &attachment, TextAttributes attributes)
{
    attributes.setAttachment(attachment);
    return AttributedString(QString(QChar(TextAttachment::Character)), attributes);
}

TextAttributes AttributedString::attributesAt(qsizetype index, TextRange *effectiveRange) const
{
    if (index < 0 || index >= m_text.size()) {
        if (effectiveRange)
            *effectiveRange = TextRange{index, 0};
        return {};
    }
    const Run &run = m_runs.at(runIndexAt(index));
    if (effectiveRange)
        *effectiveRange = run.range;
    return run.attributes;
}

bool AttributedString::containsAttachments() const
{
    return std::any_of(m_runs.cbegin(), m_runs.cend(),
                       [](const Run &run) { return run.attributes.attachment().has_value(); });
}

AttributedString AttributedString::substring(TextRange range) const
{
    range = clamped(range);
    AttributedString result;
    if (range.length == 0)
        return result;
    result.m_text = m_text.mid(range.location, range.length);
    for (qsizetype i = runIndexAt(range.location); i < m_runs.size(); ++i) {
        const Run &run = m_runs.at(i);
        if (run.range.location >= range.end())
            break;
        // The run is cut to the overlap and rebased to the new text: a run over 3 to 9 and a range
        // over 5 to 15 give {0, 4}.
        const qsizetype start = std::max(run.range.location, range.location);
        const qsizetype end = std::min(run.range.end(), range.end());
        result.m_runs.append(Run{TextRange{start - range.location, end - start}, run.attributes});
    }
    return result;
}

qsizetype AttributedString::splitAt(qsizetype index)
{
    // At the end of the text the result is one past the last run, so no empty tail is created and
    // callers can use it as an insertion or end index.
    if (index >= m_text.size())
        return m_runs.size();
    const qsizetype i = runIndexAt(index);
    Run &run = m_runs[i];
    if (run.range.location == index)
        return i;
    // The tail is taken before the run is shortened, since its length comes from the old end.
    // After the insert the reference to the run may dangle.
    Run tail{TextRange{index, run.range.end() - index}, run.attributes};
    run.range.length = index - run.range.location;
    m_runs.insert(i + 1, tail);
    return i + 1;
}

void AttributedString::mergeNeighbours(qsizetype first, qsizetype last)
{
    // Looks at the boundary before each run from first to last, both included. Going backwards
    // keeps the indices still to be visited valid when a run is removed.
    first = std::max<qsizetype>(first, 1);
    last = std::min(last, m_runs.size() - 1);
    for (qsizetype i = last; i >= first; --i) {
        Run &previous = m_runs[i - 1];
        if (previous.attributes == m_runs.at(i).attributes) {
            previous.range.length += m_runs.at(i).range.length;
            m_runs.removeAt(i);
        }
    }
}

void AttributedString::replaceCharacters(TextRange range, const QString &text)
{
    range = clamped(range);
    TextAttributes attributes;
    if (range.length > 0)
        attributes = attributesAt(range.location);
    else if (range.location > 0)
        attributes = attributesAt(range.location - 1);
    else if (!m_text.isEmpty())
        attributes = attributesAt(0);
    replaceCharacters(range, AttributedString(text, attributes));
}

void AttributedString::replaceCharacters(TextRange range, const AttributedString &text)
{
    range = clamped(range);
    // The start is split before the end, as a later split cannot move the first index. For an
    // empty range both calls give the same index and nothing is removed.
    const qsizetype first = splitAt(range.location);
    const qsizetype last = splitAt(range.end());
    m_runs.remove(first, last - first);
    // Later runs are shifted before the new ones go in, so the loop moves old runs only.
    const qsizetype delta = text.length() - range.length;
    for (qsizetype i = first; i < m_runs.size(); ++i)
        m_runs[i].range.location += delta;
    for (qsizetype i = 0; i < text.m_runs.size(); ++i) {
        Run run = text.m_runs.at(i);
        run.range.location += range.location;
        m_runs.insert(first + i, run);
    }
    m_text.replace(range.location, range.length, text.m_text);
    mergeNeighbours(first, first + text.m_runs.size());
}

void AttributedString::append(const AttributedString &text)
{
    replaceCharacters(TextRange{m_text.size(), 0}, text);
}

void AttributedString::append(const QString &text, const TextAttributes &attributes)
{
    appendRun(text, attributes);
}

void AttributedString::appendRun(const QString &text, const TextAttributes &attributes)
{
    if (text.isEmpty())
        return;
    // The text is appended last because a new run starts at the old text size.
    if (!m_runs.isEmpty() && m_runs.constLast().attributes == attributes)
        m_runs.last().range.length += text.size();
    else
        m_runs.append(Run{TextRange{m_text.size(), text.size()}, attributes});
    m_text.append(text);
}

AttributedString AttributedString::fromRuns(QString text, QList<Run> runs)
{
    AttributedString s;
    s.m_text = std::move(text);
    s.m_runs = std::move(runs);
    return s;
}

template <typename F>
void AttributedString::modifyRange(TextRange range, F &&modify)
{
    range = clamped(range);
    if (range.length == 0)
        return;
    const qsizetype first = splitAt(range.location);
    const qsizetype last = splitAt(range.end());
    for (qsizetype i = first; i < last; ++i)
        modify(m_runs[i].attributes);
    mergeNeighbours(first, last);
}

void AttributedString::setAttributes(const TextAttributes &attributes, TextRange range)
{
    modifyRange(range, [&](TextAttributes &a) { a = attributes; });
}

void AttributedString::addAttributes(const TextAttributes &attributes, TextRange range)
{
    modifyRange(range, [&](TextAttributes &a) { a.merge(attributes); });
}

void AttributedString::removeAttribute(TextAttribute key, TextRange range)
{
    modifyRange(range, [&](TextAttributes &a) { a.remove(key); });
}

bool AttributedString::operator==(const AttributedString &other) const
{
    if (m_text != other.m_text || m_runs.size() != other.m_runs.size())
        return false;
    // Comparing run by run is enough because equal neighbours are merged: the same content has the
    // same cuts.
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        if (m_runs.at(i).range != other.m_runs.at(i).range
            || m_runs.at(i).attributes != other.m_runs.at(i).attributes)
            return false;
    }
    return true;
}

} // namespace platform
