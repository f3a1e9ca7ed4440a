/*
 * Parses an SVG document and writes it out again with its colours passed through the caller's
 * conversion and with href attributes that point outside the document taken out. Tokens flow from
 * a QXmlStreamReader to a QXmlStreamWriter. Colour attributes go straight to rewriteColorValue,
 * while style attributes and the text of style elements are first cut into declarations that end
 * there too. A value is parsed into a colour word, converted and formatted again; one that does
 * not parse comes back as it was. The helpers keep no state between calls, and rewrite checks the
 * byte and nesting limits.
 */
#include "platform/svg/SvgRewrite.h"
#include "platform/foundation/HexDigit.h"

#include "platform/foundation/NumberString.h"

#include <QBuffer>
#include <QColor>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace platform {

namespace {

// SvgImage::render spells the same literal for its own codes 3 to 5. Keep the two equal, or
// callers see two domains.
const QString ErrorDomain = QStringLiteral("SvgRewriteErrorDomain");

// Trims and lowercases because names cut from CSS declarations arrive with the whitespace around
// them, as in " Fill ".
bool isColorProperty(QStringView name)
{
    static const QSet<QString> names = {
        QStringLiteral("fill"), QStringLiteral("stroke"), QStringLiteral("stop-color"),
        QStringLiteral("color"), QStringLiteral("flood-color"), QStringLiteral("lighting-color"),
        QStringLiteral("solid-color"),
    };
    return names.contains(name.trimmed().toString().toLower());
}


// Takes the digits after the #. Three or four digits are shorthand, where multiplying by 17
// doubles a digit: f80 gives 255, 136, 0, the same as ff8800. Without alpha digits the colour is
// opaque.
std::optional<quint32> parseHex(QStringView digits)
{
    // Keeps the loop below inside v. Other wrong lengths, zero included, fall to the default case.
    if (digits.size() > 8)
        return std::nullopt;
    int v[8];
    for (qsizetype i = 0; i < digits.size(); ++i)
        if ((v[i] = hexDigit(digits[i])) < 0)
            return std::nullopt;
    switch (digits.size()) {
    case 3:
    case 4:
        return svgColorWord(v[0] * 17, v[1] * 17, v[2] * 17, digits.size() == 4 ? v[3] * 17 : 255);
    case 6:
    case 8:
        return svgColorWord(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5],
                            digits.size() == 8 ? v[6] * 16 + v[7] : 255);
    default:
        return std::nullopt;
    }
}

// One component of rgb(): a number 0-255 or a percentage; the alpha a number 0-1 or a
// percentage.
std::optional<int> parseComponent(QStringView text, bool isAlpha)
{
    text = text.trimmed();
    const bool percent = text.endsWith(QLatin1Char('%'));
    if (percent)
        text.chop(1);
    bool ok = false;
    const double value = text.toString().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Out-of-range input is clamped, not refused: 300 becomes 255 and -5 becomes 0. 50% gives
    // 127.5, which rounds to 128, as does an alpha of 0.5.
    double byte = percent ? value * 255.0 / 100.0 : (isAlpha ? value * 255.0 : value);
    return int(std::lround(std::clamp(byte, 0.0, 255.0)));
}

// Reads rgb() and rgba() alike: the number of components, not the name, decides whether there is
// an alpha.
std::optional<quint32> parseFunction(QStringView text)
{
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open < 0 || !text.endsWith(QLatin1Char(')')))
        return std::nullopt;
    const QString name = text.left(open).trimmed().toString().toLower();
    if (name != QLatin1String("rgb") && name != QLatin1String("rgba"))
        return std::nullopt;
    QString inner = text.mid(open + 1, text.size() - open - 2).toString();
    inner.replace(QLatin1Char('/'), QLatin1Char(','));
    // With commas, an empty component stays in the list and makes parseComponent fail. With
    // spaces, runs of them count as one separator.
    QStringList parts = inner.contains(QLatin1Char(','))
        ? inner.split(QLatin1Char(','))
        : inner.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Also keeps the index into c within its four places; with three parts c[3] stays 255.
    if (parts.size() != 3 && parts.size() != 4)
        return std::nullopt;
    int c[4] = {0, 0, 0, 255};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<int> v = parseComponent(parts[i], i == 3);
        if (!v)
            return std::nullopt;
        c[i] = *v;
    }
    return svgColorWord(c[0], c[1], c[2], c[3]);
}

// Accepts ASCII letters only, so numbers and anything with punctuation are refused before QColor
// is asked. Words that are no colour names, such as none, give nothing and so stay unchanged in
// the document.
std::optional<quint32> parseNamed(QStringView text)
{
    for (QChar ch : text)
        if (!ch.isLetter() || ch.unicode() > 127)
            return std::nullopt;
    const QString name = text.toString().toLower();
    // Handled apart because the return below sets alpha to 255, which would turn transparent into
    // opaque black.
    if (name == QLatin1String("transparent"))
        return svgColorWord(0, 0, 0, 0);
    if (!QColor::isValidColorName(name))
        return std::nullopt;
    const QColor color = QColor::fromString(name);
    return svgColorWord(color.red(), color.green(), color.blue(), 255);
}

// Picks the parser by the shape of the text: a leading #, then a parenthesis, then a plain name.
// The empty check must come first because front() needs a character.
std::optional<quint32> parseColor(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.front() == QLatin1Char('#'))
        return parseHex(text.mid(1));
    if (text.contains(QLatin1Char('(')))
        return parseFunction(text);
    return parseNamed(text);
}

// Opaque colours become six hex digits, each channel padded to two: 254, 243, 139 gives #fef38b.
// Others need rgba(), with alpha brought back from 0-255 to 0-1.
QString formatColor(quint32 word)
{
    const quint32 a = svgAlpha(word);
    if (a == 255)
        return QStringLiteral("#%1%2%3")
            .arg(svgRed(word), 2, 16, QLatin1Char('0'))
            .arg(svgGreen(word), 2, 16, QLatin1Char('0'))
            .arg(svgBlue(word), 2, 16, QLatin1Char('0'));
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(svgRed(word)).arg(svgGreen(word)).arg(svgBlue(word))
        .arg(NumberString::formatDecimal(a / 255.0, 4));
}

// Splits text at sep outside parentheses and quotes.
QStringList splitTopLevel(const QString &text, QChar sep)
{
    // The result has at least one part, and joining the parts with sep gives the text back. For
    // example, fill:url("a;b");stroke:red splits at ; into two parts, not three.
    QStringList parts;
    int depth = 0;
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // Held at zero, since a stray closing parenthesis would otherwise leave depth negative
            // and hide the separators after it.
            depth = std::max(0, depth - 1);
        } else if (c == sep && depth == 0) {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.mid(start));
    return parts;
}

// Only a leading # counts as inside the document, so an empty href or a data: URI is treated as
// outside.
bool isFragment(QStringView href)
{
    return href.trimmed().startsWith(QLatin1Char('#'));
}

// Compares the qualified name, as rewrite reads without namespace processing. Any prefix matches,
// such as xlink:href.
bool isHrefAttribute(const QXmlStreamAttribute &attribute)
{
    const QStringView name = attribute.qualifiedName();
    return name == QLatin1String("href") || name.endsWith(QLatin1String(":href"));
}

QString stripComments(const QString &css)
{
    QString out;
    out.reserve(css.size());
    for (qsizetype i = 0; i < css.size(); ++i) {
        if (css[i] == QLatin1Char('/') && i + 1 < css.size() && css[i + 1] == QLatin1Char('*')) {
            // Searching from i + 2 stops the star of the opening mark from also closing the
            // comment. An unclosed comment drops the rest of the sheet.
            const qsizetype end = css.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0)
                break;
            // Leaves i on the closing slash, and the loop's own ++i then steps past it.
            i = end + 1;
            continue;
        }
        out.append(css[i]);
    }
    return out;
}

// Index of the brace that closes the one at open, or -1.
qsizetype matchingBrace(const QString &css, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < css.size(); ++i) {
        if (css[i] == QLatin1Char('{'))
            ++depth;
        else if (css[i] == QLatin1Char('}') && --depth == 0)
            return i;
    }
    return -1;
}

// Walks the sheet block by block. A body that holds braces is treated as nested rules and recursed
// into; one without is a list of declarations. For @media print{a{fill:red}} the first pass
// recurses into a{fill:red}, and the second converts fill:red.
QString rewriteRules(const QString &css, const SvgColorConversion &convert, int depth)
{
    QString out;
    qsizetype i = 0;
    while (i < css.size()) {
        const qsizetype open = css.indexOf(QLatin1Char('{'), i);
        QString prelude = css.mid(i, open < 0 ? -1 : open - i);
        // At-rules without a block (@import "x.css";) end at a semicolon; drop @import.
        qsizetype at;
        // Each pass moves the text up to one semicolon from prelude to out, so the loop ends. What
        // remains is the selector of the coming block, or the tail of the sheet.
        while ((at = prelude.indexOf(QLatin1Char('@'))) >= 0) {
            const qsizetype semi = prelude.indexOf(QLatin1Char(';'), at);
            if (semi < 0)
                break;
            const QString rule = prelude.mid(at, semi - at + 1);
            out += prelude.left(at);
            if (!rule.startsWith(QLatin1String("@import"), Qt::CaseInsensitive))
                out += rule;
            prelude = prelude.mid(semi + 1);
        }
        // No further block, so the rest is copied, unless it is an @import that lacks its
        // semicolon.
        if (open < 0) {
            if (!prelude.trimmed().startsWith(QLatin1String("@import"), Qt::CaseInsensitive))
                out += prelude;
            break;
        }
        const qsizetype close = matchingBrace(css, open);
        const QString body = css.mid(open + 1, close < 0 ? -1 : close - open - 1);
        const QString selector = prelude.trimmed();
        if (selector.startsWith(QLatin1String("@import"), Qt::CaseInsensitive)
            || selector.startsWith(QLatin1String("@font-face"), Qt::CaseInsensitive)) {
            // dropped with its block
        } else if (body.contains(QLatin1Char('{')) && depth < 16) {
            // The depth test bounds the recursion on hostile nesting: at depth 16 a block that
            // still holds braces matches neither branch and is left out with its selector.
            out += prelude + QLatin1Char('{') + rewriteRules(body, convert, depth + 1) + QLatin1Char('}');
        } else if (!body.contains(QLatin1Char('{'))) {
            out += prelude + QLatin1Char('{') + SvgRewrite::rewriteDeclarations(body, convert) + QLatin1Char('}');
        }
        // An unclosed block took everything to the end as its body and was given a closing brace
        // above, so nothing is left to read.
        if (close < 0)
            break;
        i = close + 1;
    }
    return out;
}

} // namespace

// Sets aside a trailing !important and a leading url(), converts the colour between them and puts
// both back. Each early return hands back value itself, not the trimmed text, so whatever is not
// understood keeps its exact spelling.
QString SvgRewrite::rewriteColorValue(const QString &value, const SvgColorConversion &convert)
{
    QString text = value.trimmed();
    QString important;
    const qsizetype bang = text.lastIndexOf(QLatin1Char('!'));
    if (bang >= 0 && text.mid(bang + 1).trimmed().compare(QLatin1String("important"), Qt::CaseInsensitive) == 0) {
        important = QStringLiteral(" !important");
        text = text.left(bang).trimmed();
    }
    // A paint server with a fallback colour: url(#g) #fef38b.
    QString prefix;
    if (text.startsWith(QLatin1String("url("), Qt::CaseInsensitive)) {
        const qsizetype close = text.indexOf(QLatin1Char(')'));
        if (close < 0)
            return value;
        prefix = text.left(close + 1) + QLatin1Char(' ');
        text = text.mid(close + 1).trimmed();
        // A url() without a fallback has no colour to convert.
        if (text.isEmpty())
            return value;
    }
    const std::optional<quint32> color = parseColor(text);
    if (!color)
        return value;
    return prefix + formatColor(convert(*color)) + important;
}

// Only the value after the first colon is replaced. Other declarations, and empty parts left by a
// trailing semicolon, pass through unchanged.
QString SvgRewrite::rewriteDeclarations(const QString &declarations, const SvgColorConversion &convert)
{
    QStringList parts = splitTopLevel(declarations, QLatin1Char(';'));
    for (QString &part : parts) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon < 0 || !isColorProperty(QStringView(part).left(colon)))
            continue;
        part = part.left(colon + 1) + rewriteColorValue(part.mid(colon + 1), convert);
    }
    return parts.join(QLatin1Char(';'));
}

QString SvgRewrite::rewriteStyleSheet(const QString &css, const SvgColorConversion &convert)
{
    // Comments go first, because a brace or semicolon inside one would mislead the search for
    // blocks.
    return rewriteRules(stripComments(css), convert, 0);
}

std::optional<QByteArray> SvgRewrite::rewrite(const QByteArray &svg, const SvgColorConversion &convert,
                                               Error *error, const SvgLimits &limits)
{
    auto fail = [error](long long code, const QString &what) -> std::optional<QByteArray> {
        if (error)
            *error = Error::make(ErrorDomain, code, what);
        return std::nullopt;
    };
    if (svg.size() > limits.maxBytes)
        return fail(1, QStringLiteral("SVG document too large"));

    QXmlStreamReader reader(svg);
    // Prefixed names and xmlns declarations then arrive as ordinary names and attributes, which
    // can be written back as they were.
    reader.setNamespaceProcessing(false);
    QByteArray output;
    QBuffer buffer(&output);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartDocument();

    int depth = 0;
    int skipDepth = 0;        // > 0 while inside a removed element
    bool inStyle = false;
    QString styleText;
    bool sawRoot = false;

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Checked again at each token because the output can outgrow the input: red becomes
        // #ff0000.
        if (output.size() > limits.maxBytes)
            return fail(1, QStringLiteral("SVG document too large"));
        switch (token) {
        case QXmlStreamReader::StartElement: {
            // Counted before the skip test, so removed elements are held to the limit too and the
            // --depth at each end tag stays in balance.
            if (++depth > limits.maxDepth)
                return fail(2, QStringLiteral("SVG elements nested too deeply"));
            if (skipDepth > 0) {
                ++skipDepth;
                break;
            }
            const QString name = reader.qualifiedName().toString();
            // Without a prefix indexOf gives -1, so mid(0) keeps the whole name; svg:use gives
            // use.
            const QStringView local = QStringView(name).mid(name.indexOf(QLatin1Char(':')) + 1);
            const QXmlStreamAttributes attributes = reader.attributes();
            if (local == QLatin1String("image") || local == QLatin1String("use")) {
                bool outside = false;
                for (const QXmlStreamAttribute &a : attributes)
                    outside = outside || (isHrefAttribute(a) && !isFragment(a.value()));
                if (outside) {
                    // Starts at 1 for the element itself. A child raises it to 2 and its end tag
                    // lowers it to 1; the element's own end tag brings it to 0 and is not written
                    // either.
                    skipDepth = 1;
                    break;
                }
            }
            writer.writeStartElement(name);
            bool hasColor = false;
            for (const QXmlStreamAttribute &a : attributes) {
                const QString attributeName = a.qualifiedName().toString();
                QString value = a.value().toString();
                // Elements other than image and use lose only the attribute and keep their
                // content.
                if (isHrefAttribute(a) && !isFragment(value))
                    continue;
                if (attributeName == QLatin1String("style"))
                    value = rewriteDeclarations(value, convert);
                else if (isColorProperty(attributeName))
                    value = rewriteColorValue(value, convert);
                hasColor = hasColor || attributeName == QLatin1String("color");
                writer.writeAttribute(attributeName, value);
            }
            if (!sawRoot) {
                sawRoot = true;
                // currentColor without a color of the root is black: convert that too.
                const quint32 black = svgColorWord(0, 0, 0);
                const quint32 converted = convert(black);
                // Must run before any content is written, while the start tag can still take
                // attributes. The hasColor test prevents a second color attribute on the root.
                if (!hasColor && converted != black)
                    writer.writeAttribute(QStringLiteral("color"), formatColor(converted));
            }
            if (local == QLatin1String("style")) {
                inStyle = true;
                styleText.clear();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            if (skipDepth > 0) {
                --skipDepth;
                break;
            }
            if (inStyle) {
                // Converted only at the end tag, since the text may come in several tokens and
                // braces can be matched only in the whole sheet.
                writer.writeCharacters(rewriteStyleSheet(styleText, convert));
                inStyle = false;
            }
            writer.writeEndElement();
            break;
        case QXmlStreamReader::Characters:
            if (skipDepth > 0)
                break;
            if (inStyle)
                styleText += reader.text();
            else if (depth > 0)
                writer.writeCharacters(reader.text().toString());
            break;
        case QXmlStreamReader::Invalid:
            return fail(3, reader.errorString());
        default:
            // DTD (entities), entity references, processing instructions (style sheets),
            // comments and the document's own declaration are left out.
            break;
        }
    }
    if (reader.hasError())
        return fail(3, reader.errorString());
    // Reached, for example, when the root is itself an image with an outside href: it is removed
    // before sawRoot is set.
    if (!sawRoot)
        return fail(3, QStringLiteral("no root element"));
    writer.writeEndDocument();
    if (output.size() > limits.maxBytes)
        return fail(1, QStringLiteral("SVG document too large"));
    return output;
}

} // namespace platform
