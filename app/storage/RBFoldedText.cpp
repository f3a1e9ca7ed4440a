/*
 * Searches by comparing folded forms and translates a hit back into a range of the unfolded text.
 * fold() records one origin index per folded character, setSource() keeps both for the current
 * text, and find() folds only the needle, then maps both ends of the match through the origins.
 */
#include "app/storage/RBFoldedText.h"

QString RBFoldedText::fold(const QString &s, QList<qsizetype> *origin)
{
    QString out;
    out.reserve(s.size());
    origin->clear();
    origin->reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const char16_t u = s[i].unicode();
        if (u < 0x80) {   // ASCII folds to itself in lower case
            out.append(QChar(u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u));
            origin->append(i);
            ++i;
            continue;
        }
        const qsizetype width = (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
        // Compatibility decomposition can turn one character into several: the ligature "ﬁ" at
        // index 3 gives "f" and "i", both with origin 3.
        const QString folded = s.mid(i, width).normalized(QString::NormalizationForm_KD).toCaseFolded();
        for (QChar c : folded) {
            const QChar::Category cat = c.category();
            if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
                continue;
            out.append(c);
            origin->append(i);
        }
        i += width;
    }
    return out;
}

void RBFoldedText::setSource(const QString &source)
{
    if (valid_ && source == source_)
        return;
    source_ = source;
    folded_ = fold(source_, &origin_);
    valid_ = true;
    ++foldCount_;
}

std::optional<platform::TextRange> RBFoldedText::find(const QString &needle) const
{
    QList<qsizetype> needleOrigin;
    const QString n = fold(needle, &needleOrigin);
    // A needle made only of combining marks also folds to nothing and so finds nothing.
    if (n.isEmpty())
        return std::nullopt;
    const qsizetype at = folded_.indexOf(n);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = origin_[at];
    const qsizetype lastOrigin = origin_[at + n.size() - 1];
    // A match ending on a surrogate pair must cover both halves: last origin 4 with start 2 gives
    // length 4.
    const qsizetype lastWidth = (source_[lastOrigin].isHighSurrogate() && lastOrigin + 1 < source_.size()) ? 2 : 1;
    return platform::TextRange{start, lastOrigin + lastWidth - start};
}
