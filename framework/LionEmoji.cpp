#include "framework/LionEmoji.h"

#include "framework/OrvikLocalizable.h"
#include "framework/OrvikResources_p.h"

#include <QHash>
#include <QTextBoundaryFinder>

namespace LionEmoji {

QString convertedToLionEmoji(const QString &s)
{
    // Each old-style character and the key of its replacement: offset k of collection c gives
    // "Emoji<c>-<k + 1>", the first occurrence in a collection counts, and the highest-numbered
    // collection wins. A collection that the table lacks is empty: the look-up would give its
    // key, whose letters are not emoji.
    QHash<char16_t, QString> keys;
    for (int c = 1; c <= 4; ++c) {
        const QString collection = OrvikResources::lookUp(QStringLiteral("Emoji"),
                                                          QStringLiteral("EmojiCollection%1").arg(c))
                                       .value_or(QString());
        for (qsizetype k = collection.size() - 1; k >= 0; --k)
            keys.insert(collection.at(k).unicode(), QStringLiteral("Emoji%1-%2").arg(c).arg(k + 1));
    }
    if (keys.isEmpty())
        return s;

    QHash<char16_t, QString> replacements;
    QString out;
    out.reserve(s.size());
    for (QChar ch : s) {
        const auto key = keys.constFind(ch.unicode());
        if (key == keys.cend()) {
            out += ch;
            continue;
        }
        auto replacement = replacements.find(ch.unicode());
        if (replacement == replacements.end())
            replacement = replacements.insert(ch.unicode(), OrvikEmojiLocalizable(*key));
        out += *replacement;
    }
    return out;
}

quint64 rb_composedLength(const QString &s)
{
    if (s.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    quint64 count = 0;
    qsizetype position = 0;
    while (position < s.size()) {
        position = finder.toNextBoundary();
        if (position < 0)
            break;
        ++count;
    }
    return count;
}

quint64 rb_indexOfComposedStringAtIndex(const QString &s, quint64 n)
{
    if (n == 0)
        return 0;
    if (s.isEmpty())
        return NotFound;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype position = 0;
    for (quint64 step = 0; step < n; ++step) {
        position = finder.toNextBoundary();
        if (position < 0 || position >= s.size())
            return NotFound;
    }
    return quint64(position);
}

} // namespace LionEmoji
