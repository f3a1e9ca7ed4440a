#pragma once

// A list that paragraphs are items of; a paragraph nested in lists holds one per level. The
// marker format names the number's style in braces ("{decimal}.", "{lower-alpha})",
// "{upper-roman}") or a bullet ("{disc}", "{circle}", "{hyphen}"); other characters stand for
// themselves. The marker is no part of the list: it is text at the start of each item.

#include <QHashFunctions>
#include <QString>

namespace platform {

struct TextList {
    QString markerFormat;
    bool prependEnclosingMarker = false;   // "1.2." rather than "2."
    int startingItemNumber = 1;
    // Tells apart lists that look alike: two numbered lists that each count from 1 are two lists,
    // not one of five items. The RTF reader numbers a text's lists in the order they first appear.
    int identity = 0;

    bool operator==(const TextList &) const = default;
    // A friend, found only for lists: a namespace qHash would hide Qt's from platform code.
    friend size_t qHash(const TextList &list, size_t seed = 0) noexcept
    {
        return qHashMulti(seed, list.markerFormat, list.prependEnclosingMarker, list.startingItemNumber,
                          list.identity);
    }
};

} // namespace platform
