/*
 * Translates the attribute dictionaries of a rich string between the desktop and the Core Text
 * vocabulary, run by run. The two text-storage functions hand their converter to convertRuns,
 * which gives each run a newly built dictionary, so a key the converter does not name is dropped,
 * NSLink or NSShadow for example. Keys spelled alike in both vocabularies mostly have their values
 * copied untouched. Fonts, paragraph styles and the colours read through colorValue are checked
 * for their type and left out when it does not match.
 */
#include "framework/AttributeKeys.h"
#include "framework/Font.h"
#include "framework/RBCTFontUtils.h"
#include "framework/RichTextSerialization.h"

namespace orvik::AttributedStringMacSerialization {

namespace {

// Only the ParagraphSettings part crosses over; whatever To adds beyond it keeps its default. The
// tab stop list is emptied after the assignment, so a style converted there and back has none.
template<typename To, typename From>
To convertParagraph(const From &from)
{
    To to;
    static_cast<ParagraphSettings &>(to) = static_cast<const ParagraphSettings &>(from);
    to.tabStops.clear();
    return to;
}

// The value's type is not looked at. A key missing from the source stays missing, rather than
// becoming an entry with an invalid value.
void copyIfPresent(AttributeDictionary &to, const AttributeDictionary &from, const QString &key)
{
    if (const auto it = from.constFind(key); it != from.constEnd())
        to.insert(key, *it);
}

std::optional<Color> colorValue(const AttributeDictionary &from, const QString &key)
{
    // The stored type must be exactly Color: a value that QVariant could merely convert counts as
    // no colour, just like a missing key.
    const auto it = from.constFind(key);
    if (it == from.constEnd() || it->typeId() != qMetaTypeId<Color>())
        return std::nullopt;
    return it->value<Color>();
}

// Through a colour list: device RGB in single precision, transparent black without RGB form.
std::optional<Color> coreTextColor(const Color &color)
{
    return AttributedStringSerialization::createCGColorFromPropertyList(propertyListFromNSColor(color));
}

RichString convertRuns(const RichString &text, AttributeDictionary (*convert)(const AttributeDictionary &))
{
    RichString copy = text;
    if (text.isEmpty())
        return copy;
    // Reads the runs of the source while writing to the copy, so the changes cannot disturb the
    // iteration. The ranges fit the copy too, because attributes do not alter the text's length.
    for (const AttributeRun &run : text.runs())
        copy.setAttributes(convert(run.attributes), run.range);
    return copy;
}

} // namespace

AttributeDictionary CTAttributesToNSAttributes(const AttributeDictionary &ct)
{
    AttributeDictionary ns;
    // CTForegroundColorFromContext has no desktop name, so it stays in the desktop dictionary
    // under its Core Text key.
    for (const QString *key : {&AttributeKey::CTKern, &AttributeKey::CTCharacterShape, &AttributeKey::CTLigature,
                               &AttributeKey::CTForegroundColorFromContext, &AttributeKey::CTStrokeWidth,
                               &AttributeKey::CTSuperscript, &AttributeKey::CTUnderlineStyle,
                               &AttributeKey::CTVerticalForms})
        copyIfPresent(ns, ct, *key);
    if (const auto it = ct.constFind(AttributeKey::CTFont); it != ct.constEnd() && it->typeId() == qMetaTypeId<Font>()) {
        if (const std::optional<Font> font = FontCoreTextExtension::fontWithCTFont(it->value<Font>()))
            ns.insert(AttributeKey::NSFont, QVariant::fromValue(*font));
    }
    // The key changes from CTForegroundColor to NSColor but the colour goes in as it is; the
    // opposite direction sends it through coreTextColor.
    if (const std::optional<Color> c = colorValue(ct, AttributeKey::CTForegroundColor))
        ns.insert(AttributeKey::NSForegroundColor, QVariant::fromValue(*c));
    if (const auto it = ct.constFind(AttributeKey::CTParagraphStyle);
        it != ct.constEnd() && it->typeId() == qMetaTypeId<CTParagraphStyle>())
        ns.insert(AttributeKey::NSParagraphStyle,
                  QVariant::fromValue(convertParagraph<ParagraphStyle>(it->value<CTParagraphStyle>())));
    // The key stays the same here, yet a value that is not a Color is dropped, which a plain
    // copyIfPresent would let through.
    for (const QString *key : {&AttributeKey::CTStrokeColor, &AttributeKey::CTUnderlineColor}) {
        if (const std::optional<Color> c = colorValue(ct, *key))
            ns.insert(*key, QVariant::fromValue(*c));
    }
    copyIfPresent(ns, ct, AttributeKey::CTGlyphInfo);
    copyIfPresent(ns, ct, AttributeKey::Attachment);
    return ns;
}

AttributeDictionary CTAttributesFromNSAttributes(const AttributeDictionary &ns)
{
    AttributeDictionary ct;
    // A CTForegroundColor already present is copied first. The insert for NSForegroundColor
    // further down replaces it, so the order decides which wins; the copied one remains when the
    // desktop colour is absent or does not convert.
    for (const QString *key : {&AttributeKey::NSKern, &AttributeKey::NSCharacterShape, &AttributeKey::NSLigature,
                               &AttributeKey::CTForegroundColor, &AttributeKey::NSStrokeWidth,
                               &AttributeKey::NSSuperscript, &AttributeKey::NSUnderlineStyle,
                               &AttributeKey::CTVerticalForms})
        copyIfPresent(ct, ns, *key);
    if (const auto it = ns.constFind(AttributeKey::NSFont); it != ns.constEnd() && it->typeId() == qMetaTypeId<Font>()) {
        // Failure shows as a null Font here, not as an empty optional, and leaves the run without
        // a font entry.
        const Font font = FontCoreTextExtension::createCTFont(it->value<Font>());
        if (!font.isNull())
            ct.insert(AttributeKey::CTFont, QVariant::fromValue(font));
    }
    if (const std::optional<Color> c = colorValue(ns, AttributeKey::NSForegroundColor)) {
        if (const std::optional<Color> converted = coreTextColor(*c))
            ct.insert(AttributeKey::CTForegroundColor, QVariant::fromValue(*converted));
    }
    if (const auto it = ns.constFind(AttributeKey::NSParagraphStyle);
        it != ns.constEnd() && it->typeId() == qMetaTypeId<ParagraphStyle>())
        ct.insert(AttributeKey::CTParagraphStyle,
                  QVariant::fromValue(convertParagraph<CTParagraphStyle>(it->value<ParagraphStyle>())));
    for (const QString *key : {&AttributeKey::NSStrokeColor, &AttributeKey::NSUnderlineColor}) {
        if (const std::optional<Color> c = colorValue(ns, *key)) {
            if (const std::optional<Color> converted = coreTextColor(*c))
                ct.insert(*key, QVariant::fromValue(*converted));
        }
    }
    copyIfPresent(ct, ns, AttributeKey::NSGlyphInfo);
    copyIfPresent(ct, ns, AttributeKey::NSAttachment);
    return ct;
}

RichString CoreTextToNSTextStorage(const RichString &text)
{
    return convertRuns(text, &CTAttributesToNSAttributes);
}

RichString CoreTextFromNSTextStorage(const RichString &text)
{
    return convertRuns(text, &CTAttributesFromNSAttributes);
}

QVariant propertyListFromNSColor(const std::optional<Color> &color)
{
    return AttributedStringSerialization::propertyListFromCGColor(color);
}

} // namespace orvik::AttributedStringMacSerialization
