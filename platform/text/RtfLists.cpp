/*
 * Translates list markers between format strings such as "{decimal}." and RTF's pair of number
 * style and marker text. One token table serves both directions: levelText expands a format with
 * walkFormat, putting a placeholder character where a number goes, and markerFormat rebuilds the
 * format from such text. Enclosing levels are part of RTF's text, but in a TextList they are only
 * a flag, so one direction writes them out and the other strips them.
 */
#include "platform/text/RtfLists_p.h"

#include <QStringView>

namespace platform::rtflists {

namespace {

struct Token {
    const char16_t *name;
    int numberFormat;
    char16_t bullet;   // 0 for a number
};

// Marker format names; the numbers' \levelnfc values are RTF's (octal and hexadecimal have none
// and are written as decimal).
constexpr Token tokens[] = {
    {u"decimal", 0, 0},           {u"upper-roman", 1, 0},       {u"lower-roman", 2, 0},
    {u"upper-alpha", 3, 0},       {u"lower-alpha", 4, 0},       {u"upper-latin", 3, 0},
    {u"lower-latin", 4, 0},       {u"octal", 0, 0},             {u"lower-hexadecimal", 0, 0},
    {u"upper-hexadecimal", 0, 0}, {u"disc", BulletNumberFormat, 0x2022},
    {u"circle", BulletNumberFormat, 0x25E6}, {u"square", BulletNumberFormat, 0x25AA},
    {u"box", BulletNumberFormat, 0x25A1},    {u"diamond", BulletNumberFormat, 0x25C6},
    {u"check", BulletNumberFormat, 0x2713},  {u"hyphen", BulletNumberFormat, 0x2043},
};

// Names are matched exactly, including case; null makes walkFormat treat the brace as ordinary
// text.
const Token *tokenNamed(QStringView name)
{
    for (const Token &t : tokens) {
        if (name == QStringView(t.name))
            return &t;
    }
    return nullptr;
}

// Calls f(token, literal) for each "{name}" of a known name and each other character.
template <typename F> void walkFormat(const QString &format, F &&f)
{
    // "{decimal}." calls f once with the token and once with the full stop. An unknown name or a
    // missing closing brace is passed on character by character, so nothing of the format is lost.
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == QLatin1Char('{')) {
            const qsizetype close = format.indexOf(QLatin1Char('}'), i + 1);
            if (close > i) {
                if (const Token *t = tokenNamed(QStringView(format).mid(i + 1, close - i - 1))) {
                    f(t, QChar());
                    i = close;
                    continue;
                }
            }
        }
        f(nullptr, format.at(i));
    }
}

const char16_t *numberName(int numberFormat)
{
    switch (numberFormat) {
    case 1: return u"upper-roman";
    case 2: return u"lower-roman";
    case 3: return u"upper-alpha";
    case 4: return u"lower-alpha";
    default: return u"decimal";
    }
}

constexpr qsizetype MaxFormatLength = 256;

} // namespace

LevelText levelText(const QList<TextList> &levels, qsizetype level)
{
    LevelText out;
    if (level < 0 || level >= levels.size())
        return out;
    // Goes outwards until a level that does not prepend: if levels 2 and 1 do and level 0 does
    // not, all three markers are written.
    qsizetype first = level;
    while (first > 0 && levels.at(first).prependEnclosingMarker)
        --first;
    bool numbered = false;
    for (qsizetype k = first; k <= level; ++k) {
        walkFormat(levels.at(k).markerFormat, [&](const Token *t, QChar c) {
            if (!t) {
                out.text.append(c);
            } else if (t->bullet) {
                out.text.append(QChar(t->bullet));
            } else {
                // The placeholder is the character whose code is the level, so level 0 puts U+0000
                // into the text. Levels beyond 8 have no placeholder and their number is left out.
                if (k <= MaxLevelPlaceholder)
                    out.text.append(QChar(char16_t(k)));
                // Only the first number of the level itself sets the style. "{decimal}." enclosing
                // a prepending "{lower-alpha})" gives style 4 and the text 0, full stop, 1,
                // bracket.
                if (k == level && !numbered) {
                    out.numberFormat = t->numberFormat;
                    numbered = true;
                }
            }
        });
    }
    return out;
}

QString markerFormat(int numberFormat, const std::optional<QString> &text, int level, bool *prepend)
{
    *prepend = false;
    const bool numbered = numberFormat != BulletNumberFormat && numberFormat != NoNumberFormat;
    const QString token = QLatin1Char('{') + QString::fromUtf16(numberName(numberFormat)) + QLatin1Char('}');
    if (!text) {
        if (numberFormat == NoNumberFormat)
            return {};
        return numbered ? token + QLatin1Char('.') : QStringLiteral("{disc}");
    }
    QString format;
    for (const QChar c : *text) {
        // Tested before each character, so a token added last can carry the format somewhat past
        // the bound.
        if (format.size() >= MaxFormatLength)
            break;
        if (c.unicode() > MaxLevelPlaceholder) {
            format.append(c);
        } else if (c.unicode() < level) {
            // An enclosing level's number: this level's marker follows the enclosing ones.
            *prepend = true;
            // Drops what came before the enclosing number, and the level's own number below drops
            // the separator after it. The text 0, full stop, 1, bracket with style 4 at level 1
            // thus comes back as "{lower-alpha})".
            format.clear();
        } else if (c.unicode() == level && numbered) {
            if (*prepend)
                format.clear();
            format.append(token);
        }
    }
    if (!numbered && format.size() == 1) {
        // A bullet of a known kind, also the Symbol font's bullet other writers use.
        const char16_t b = format.at(0).unicode() == 0xF0B7 ? char16_t(0x2022) : format.at(0).unicode();
        for (const Token &t : tokens) {
            if (t.bullet && t.bullet == b)
                return QLatin1Char('{') + QString::fromUtf16(t.name) + QLatin1Char('}');
        }
    }
    return format;
}

} // namespace platform::rtflists
