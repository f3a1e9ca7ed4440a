/*
 * Escapes text one character at a time, and strips style tags by searching the string again after
 * each removal: stripHTMLTags asks rangesOfTag for the first pair of one tag kind until it finds
 * none, then goes on to the next kind. No state is kept between calls.
 */
#include "framework/HTML.h"

namespace HTML {

QString htmlString(const QString &s)
{
    QString out;
    // An eighth of spare room lets text with few escapes grow without a reallocation.
    out.reserve(s.size() + s.size() / 8);
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'\n': out += QLatin1String("<br/>"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c; break;
        }
    }
    return out;
}

bool rangesOfTag(const QString &tag, const QString &closeTag, const QString &string,
                 Range *tagRange, Range *closeTagRange)
{
    // An empty tag would match everywhere and never be used up.
    if (tag.isEmpty() || closeTag.isEmpty())
        return false;
    const qsizetype open = string.indexOf(tag, 0, Qt::CaseInsensitive);
    if (open < 0)
        return false;
    // The search starts behind the opening tag: in "</b><b>x</b>" the tag is at 4, the search
    // starts at 7 and the match is at 8.
    const qsizetype close = string.indexOf(closeTag, open + tag.size(), Qt::CaseInsensitive);
    if (close < 0)
        return false;
    if (tagRange)
        *tagRange = {open, tag.size()};
    if (closeTagRange)
        *closeTagRange = {close, closeTag.size()};
    return true;
}

QString stripHTMLTags(const QString &s)
{
    if (s.isNull())
        return {};
    static const char *const pairs[][2] = {
        {"<b>", "</b>"}, {"<i>", "</i>"}, {"<u>", "</u>"}, {"<mark>", "</mark>"}};
    QString out = s;
    for (const auto &pair : pairs) {
        const QString tag = QLatin1String(pair[0]);
        const QString closeTag = QLatin1String(pair[1]);
        Range open;
        Range close;
        // The closing tag goes first: it lies after the opening one, whose range stays valid.
        while (rangesOfTag(tag, closeTag, out, &open, &close)) {
            out.remove(close.location, close.length);
            out.remove(open.location, open.length);
        }
    }
    return out;
}

} // namespace HTML
