/*
 * Turns rich text into keyed archive bytes and back. Writing first converts the text to Core Text
 * attributes, then stores one dictionary per run under the run's range text, with the plain string
 * beside them. Reading takes the string out first, since its length decides which ranges count,
 * then sorts the runs, converts their dictionaries back and sets them on the text. Fonts, colours
 * and paragraph styles pass through their own pairs of conversions, and both forms of paragraph
 * dictionary share one table of specifiers.
 */
#include "framework/RichTextSerialization.h"

#include "framework/AttributeKeys.h"
#include "framework/Font.h"
#include "framework/KeyedArchive.h"
#include "framework/RBAttachmentCell.h"
#include "framework/RBCTFontUtils.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvik::AttributedStringSerialization {

namespace {

// Cannot clash with the key of a run, because stringFromRange starts those with a brace.
const QString kStringKey = QStringLiteral("String");

// The attributes stored as they are, numbers and booleans only.
const QString *const kPlainKeys[] = {
    &AttributeKey::CTCharacterShape, &AttributeKey::CTKern,        &AttributeKey::CTLigature,
    &AttributeKey::CTForegroundColorFromContext, &AttributeKey::CTStrokeWidth, &AttributeKey::CTSuperscript,
    &AttributeKey::CTUnderlineStyle, &AttributeKey::CTVerticalForms,
};

// Both key tables hold addresses, so filling them at start-up does not depend on the key strings
// having been constructed already.
const QString *const kColorKeys[] = {
    &AttributeKey::CTForegroundColor, &AttributeKey::CTStrokeColor, &AttributeKey::CTUnderlineColor,
};

// Tells setSetting how to narrow a number. Both byte kinds take the same branch there, and the
// specifier then picks the field and its signedness.
enum class Setting { Byte, SignedByte, Length };

// A new setting needs a row in the table below and a case in both settingValue and setSetting.
// Without the cases a length is written as 0 and ignored on reading, while a byte kind would
// overwrite baseWritingDirection, the last branch in setSetting.
struct ParagraphKey {
    int specifier;
    const char *key;
    Setting kind;
};

// Number 4 has no row, so it is not written, and an entry keyed "4" is ignored on reading.
const ParagraphKey kParagraphKeys[] = {
    {0, "kCTParagraphStyleSpecifierAlignment", Setting::Byte},
    {1, "kCTParagraphStyleSpecifierFirstLineHeadIndent", Setting::Length},
    {2, "kCTParagraphStyleSpecifierHeadIndent", Setting::Length},
    {3, "kCTParagraphStyleSpecifierTailIndent", Setting::Length},
    {5, "kCTParagraphStyleSpecifierDefaultTabInterval", Setting::Length},
    {6, "kCTParagraphStyleSpecifierLineBreakMode", Setting::Byte},
    {7, "kCTParagraphStyleSpecifierLineHeightMultiple", Setting::Length},
    {8, "kCTParagraphStyleSpecifierMaximumLineHeight", Setting::Length},
    {9, "kCTParagraphStyleSpecifierMinimumLineHeight", Setting::Length},
    {10, "kCTParagraphStyleSpecifierLineSpacing", Setting::Length},
    {11, "kCTParagraphStyleSpecifierParagraphSpacing", Setting::Length},
    {12, "kCTParagraphStyleSpecifierParagraphSpacingBefore", Setting::Length},
    {13, "kCTParagraphStyleSpecifierBaseWritingDirection", Setting::SignedByte},
};

// Tests the stored type, not whether a conversion would succeed: the string "12" is refused
// although QVariant could turn it into a number. Booleans pass and count as 1 or 0.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// The settings as numbers: the byte settings as their unsigned byte, lengths as doubles.
double settingValue(const CTParagraphStyle &s, int specifier)
{
    switch (specifier) {
    case 0: return s.alignment;
    case 1: return s.firstLineHeadIndent;
    case 2: return s.headIndent;
    case 3: return s.tailIndent;
    case 5: return s.defaultTabInterval;
    case 6: return s.lineBreakMode;
    case 7: return s.lineHeightMultiple;
    case 8: return s.maximumLineHeight;
    case 9: return s.minimumLineHeight;
    case 10: return s.lineSpacing;
    case 11: return s.paragraphSpacing;
    case 12: return s.paragraphSpacingBefore;
    // A direction of -1 leaves here as 255; setSetting casts the byte back to qint8 and gets -1
    // again.
    case 13: return quint8(s.baseWritingDirection);
    default: return 0;
    }
}

void setSetting(CTParagraphStyle &s, const ParagraphKey &key, const QVariant &value)
{
    // A refused value leaves the field as it was, which for the dictionary readers below is the
    // default of CTParagraphStyle.
    if (!isNumber(value))
        return;
    const double v = value.toDouble();
    if (!std::isfinite(v))
        return;
    if (key.kind != Setting::Length) {
        // The integer value, truncated to a byte.
        const qint64 whole = v > -9.0e18 && v < 9.0e18 ? qint64(v) : 0;
        // Keeps the low eight bits: 2.9 gives 2, 300 gives 44 and -1 gives 255. Numbers outside
        // the bounds above became 0, because converting a double that does not fit qint64 is
        // undefined.
        const quint8 byte = quint8(quint64(whole) & 0xFF);
        if (key.specifier == 0)
            s.alignment = byte;
        else if (key.specifier == 6)
            s.lineBreakMode = byte;
        else
            s.baseWritingDirection = qint8(byte);
        return;
    }
    // Goes through single precision, the form settingVariant writes, so a double 0.1 ends up as
    // the nearest float.
    const double length = double(value.toFloat());
    switch (key.specifier) {
    case 1: s.firstLineHeadIndent = length; break;
    case 2: s.headIndent = length; break;
    case 3: s.tailIndent = length; break;
    case 5: s.defaultTabInterval = length; break;
    case 7: s.lineHeightMultiple = length; break;
    case 8: s.maximumLineHeight = length; break;
    case 9: s.minimumLineHeight = length; break;
    case 10: s.lineSpacing = length; break;
    case 11: s.paragraphSpacing = length; break;
    case 12: s.paragraphSpacingBefore = length; break;
    default: break;
    }
}

QVariant settingVariant(const CTParagraphStyle &style, const ParagraphKey &key)
{
    const double v = settingValue(style, key.specifier);
    // Only the alignment is stored as a whole number. The other byte settings go out as floats
    // like the lengths, which loses nothing, since 0 to 255 are exact in a float.
    if (key.specifier == 0)
        return QVariant(qint64(v));
    return QVariant(float(v));
}

// Reads a whole number leniently from `at`: skips what is not a digit or sign, saturates.
std::optional<qint64> scanInteger(const QString &text, qsizetype &at)
{
    // A sign counts only directly before an ASCII digit, so "--5" skips the first hyphen and gives
    // -5. Digits of other scripts are skipped too, as the loop that builds the value handles only
    // '0' to '9'.
    while (at < text.size()) {
        const QChar c = text.at(at);
        if (c.isDigit() && c.unicode() < 128)
            break;
        if ((c == u'-' || c == u'+') && at + 1 < text.size() && text.at(at + 1).unicode() < 128
            && text.at(at + 1).isDigit())
            break;
        ++at;
    }
    if (at >= text.size())
        return std::nullopt;
    bool negative = false;
    if (text.at(at) == u'-' || text.at(at) == u'+') {
        negative = text.at(at) == u'-';
        ++at;
    }
    qint64 value = 0;
    while (at < text.size() && text.at(at).unicode() >= '0' && text.at(at).unicode() <= '9') {
        const int digit = text.at(at).unicode() - '0';
        // Tested before multiplying, because signed overflow is undefined. Once at the maximum the
        // value stays there, but the remaining digits are still consumed, so the next call starts
        // after the whole number.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            value = std::numeric_limits<qint64>::max();
        else
            value = value * 10 + digit;
        ++at;
    }
    // The negation cannot overflow: the value is at most the qint64 maximum, whose negative fits.
    return negative ? -value : value;
}

} // namespace

QString stringFromRange(Range range)
{
    return QStringLiteral("{%1, %2}").arg(range.location).arg(range.length);
}

Range rangeFromString(const QString &text)
{
    qsizetype at = 0;
    // The position carries over between the two calls: in "{3, 5}" the first stops at the comma
    // and the second skips on to 5. A hyphen between numbers is read as a sign, so "3-5" gives 3
    // and -5 and therefore the zero range.
    const std::optional<qint64> location = scanInteger(text, at);
    if (!location)
        return {};
    const std::optional<qint64> length = scanInteger(text, at);
    if (!length)
        return {};
    // A negative location or length names no characters.
    if (*location < 0 || *length < 0)
        return {};
    return Range{qsizetype(*location), qsizetype(*length)};
}

QVariant propertyListFromCGColor(const std::optional<Color> &color)
{
    // The null object is not a list, so createCGColorFromPropertyList refuses it and the attribute
    // is absent after a round trip.
    if (!color)
        return QVariant::fromValue(ArchiveNull{});
    float components[4] = {0, 0, 0, 0};
    // A colour with no calibrated RGB form keeps the zeros and is written as fully transparent
    // black.
    if (const std::optional<Color> rgb = color->toCalibratedRGB()) {
        components[0] = float(rgb->red());
        components[1] = float(rgb->green());
        components[2] = float(rgb->blue());
        components[3] = float(rgb->alpha());
    }
    return QVariantList{components[0], components[1], components[2], components[3]};
}

std::optional<Color> createCGColorFromPropertyList(const QVariant &list)
{
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList items = list.toList();
    if (items.size() > 4)
        return std::nullopt;
    double c[4];
    for (qsizetype i = 0; i < items.size(); ++i) {
        // One bad component refuses the whole list, so no colour is built from part of it.
        if (!isNumber(items.at(i)))
            return std::nullopt;
        c[i] = double(items.at(i).toFloat());
        if (!std::isfinite(c[i]))
            return std::nullopt;
    }
    // The count decides the meaning: two numbers are grey and alpha, so {0.2, 0.5} becomes red,
    // green and blue 0.2 at alpha 0.5. An empty list reaches the default, an opaque mid grey,
    // without reading the unset array.
    switch (items.size()) {
    case 4: return Color::deviceRGB(c[0], c[1], c[2], c[3]);
    case 3: return Color::deviceRGB(c[0], c[1], c[2], 1.0);
    case 2: return Color::deviceRGB(c[0], c[0], c[0], c[1]);
    case 1: return Color::deviceRGB(c[0], c[0], c[0], 1.0);
    default: return Color::deviceRGB(0.5, 0.5, 0.5, 1.0);
    }
}

QVariantMap keyedParagraphDictionary(const CTParagraphStyle &style)
{
    QVariantMap d;
    // Writes each row, including settings still at their default, so the result does not depend on
    // what the reader's defaults are.
    for (const ParagraphKey &key : kParagraphKeys)
        d.insert(QString::fromLatin1(key.key), settingVariant(style, key));
    return d;
}

CTParagraphStyle paragraphStyleFromKeyedDictionary(const QVariantMap &dictionary)
{
    CTParagraphStyle style;
    // Walks the table and not the dictionary, so unknown keys are ignored and missing ones keep
    // their defaults.
    for (const ParagraphKey &key : kParagraphKeys) {
        const auto it = dictionary.constFind(QString::fromLatin1(key.key));
        if (it != dictionary.constEnd())
            setSetting(style, key, *it);
    }
    return style;
}

QVariantMap paragraphDictionaryFrom(const std::optional<CTParagraphStyle> &style)
{
    QVariantMap d;
    if (!style)
        return d;
    for (const ParagraphKey &key : kParagraphKeys)
        d.insert(QString::number(key.specifier), settingVariant(*style, key));
    return d;
}

CTParagraphStyle createParagraphStyleFromDictionary(const QVariantMap &dictionary)
{
    CTParagraphStyle style;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        bool ok = false;
        const int specifier = it.key().toInt(&ok);
        if (!ok)
            continue;
        // A number without a row matches nothing here and is passed over.
        for (const ParagraphKey &key : kParagraphKeys)
            if (key.specifier == specifier)
                setSetting(style, key, it.value());
    }
    return style;
}

QVariantMap codableDictionary(const AttributeDictionary &attributes)
{
    QVariantMap d;
    for (const QString *key : kPlainKeys) {
        const auto it = attributes.constFind(*key);
        if (it != attributes.constEnd() && isNumber(*it))
            d.insert(*key, *it);
    }
    if (const auto it = attributes.constFind(AttributeKey::CTFont);
        it != attributes.constEnd() && it->canConvert<Font>() && it->typeId() == qMetaTypeId<Font>()) {
        // A font that yields no property list is left out, and the run's other attributes are
        // still written.
        if (const std::optional<QVariantMap> plist = RBCTFontUtils::propertlyListRepresentationFromFont(it->value<Font>()))
            d.insert(AttributeKey::CTFont, *plist);
    }
    for (const QString *key : kColorKeys) {
        const auto it = attributes.constFind(*key);
        // A value of another type is still written, as the null object, unlike the other
        // attributes, which are left out.
        if (it != attributes.constEnd())
            d.insert(*key, propertyListFromCGColor(it->typeId() == qMetaTypeId<Color>()
                                                       ? std::optional<Color>(it->value<Color>())
                                                       : std::nullopt));
    }
    if (const auto it = attributes.constFind(AttributeKey::CTParagraphStyle);
        it != attributes.constEnd() && it->typeId() == qMetaTypeId<CTParagraphStyle>())
        d.insert(AttributeKey::CTParagraphStyle, keyedParagraphDictionary(it->value<CTParagraphStyle>()));
    if (const auto it = attributes.constFind(AttributeKey::Attachment);
        it != attributes.constEnd() && it->typeId() == qMetaTypeId<AttachmentCellPointer>()) {
        // The cell changes key here, from Attachment to RBAttachmentCell, and
        // attributesFromPropertlyList changes it back. The two must stay in step or cells are lost
        // on reading.
        if (const AttachmentCellPointer cell = it->value<AttachmentCellPointer>())
            d.insert(AttributeKey::RBAttachmentCell, QVariant::fromValue(cell));
    }
    return d;
}

AttributeDictionary attributesFromPropertlyList(const QVariantMap &plist)
{
    AttributeDictionary a;
    for (const QString *key : kPlainKeys) {
        const auto it = plist.constFind(*key);
        if (it != plist.constEnd() && isNumber(*it))
            a.insert(*key, *it);
    }
    if (const auto it = plist.constFind(AttributeKey::CTFont);
        it != plist.constEnd() && it->typeId() == QMetaType::QVariantMap) {
        if (const std::optional<Font> font = RBCTFontUtils::createFontFromPropertlyListRepresentation(it->toMap()))
            a.insert(AttributeKey::CTFont, QVariant::fromValue(*font));
    }
    for (const QString *key : kColorKeys) {
        const auto it = plist.constFind(*key);
        if (it == plist.constEnd())
            continue;
        if (const std::optional<Color> color = createCGColorFromPropertyList(*it))
            a.insert(*key, QVariant::fromValue(*color));
    }
    if (const auto it = plist.constFind(AttributeKey::CTParagraphStyle);
        it != plist.constEnd() && it->typeId() == QMetaType::QVariantMap)
        a.insert(AttributeKey::CTParagraphStyle, QVariant::fromValue(paragraphStyleFromKeyedDictionary(it->toMap())));
    if (const auto it = plist.constFind(AttributeKey::RBAttachmentCell);
        it != plist.constEnd() && it->typeId() == qMetaTypeId<AttachmentCellPointer>()) {
        if (const AttachmentCellPointer cell = it->value<AttachmentCellPointer>())
            a.insert(AttributeKey::Attachment, QVariant::fromValue(cell));
    }
    return a;
}

QByteArray serializedRepresentation(const RichString &text)
{
    // Must come before codableDictionary, which looks attributes up by their Core Text keys and
    // would not find desktop ones.
    const RichString coreText = AttributedStringMacSerialization::CoreTextFromNSTextStorage(text);
    QVariantMap root;
    // Runs do not overlap, so their range texts differ and no insert replaces an earlier run.
    for (const AttributeRun &run : coreText.runs())
        root.insert(stringFromRange(run.range), codableDictionary(run.attributes));
    root.insert(kStringKey, text.string());
    return KeyedArchive::archivedData(root);
}

std::optional<RichString> attributedStringFromData(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    const std::optional<QVariant> root = KeyedArchive::unarchivedObject(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = root->toMap();
    const auto string = map.constFind(kStringKey);
    if (string == map.constEnd() || string->typeId() != QMetaType::QString)
        return std::nullopt;
    RichString text(string->toString());
    const qsizetype length = text.length();

    struct Run {
        Range range;
        QVariantMap attributes;
    };
    std::vector<Run> runs;
    // The map yields keys in text order, where "{10, 2}" comes before "{2, 8}", hence the sort by
    // location further down.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() == kStringKey || it->typeId() != QMetaType::QVariantMap)
            continue;
        const Range r = rangeFromString(it.key());
        // A key that is not a range reads as the zero range and is dropped here. In a text of 5
        // characters "{3, 10}" passes and is cut to 2 characters below; subtracting there avoids
        // adding a length that may be saturated.
        if (r.location >= length || r.length <= 0)
            continue;
        runs.push_back(Run{Range{r.location, std::min(r.length, length - r.location)}, it->toMap()});
    }
    // In text order, so that each run splits the text near its end.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const Run &a, const Run &b) { return a.range.location < b.range.location; });
    // Equal run dictionaries come out of the archive as shared copies of one map, found by
    // the address of its first entry: each is converted once.
    QHash<const void *, AttributeDictionary> converted;
    for (const Run &run : runs) {
        // The address can serve as a key because `runs` keeps the maps alive throughout the loop.
        // Empty maps have no first entry and share the null key.
        const void *identity = run.attributes.isEmpty() ? nullptr : &*run.attributes.constBegin();
        auto it = converted.constFind(identity);
        if (it == converted.constEnd()) {
            it = converted.insert(identity, AttributedStringMacSerialization::CTAttributesToNSAttributes(
                                                attributesFromPropertlyList(run.attributes)));
        }
        // Replaces all attributes of the range, so where stored ranges overlap, the run starting
        // later wins. With equal starts the stable sort leaves them in key order and the last one
        // wins.
        text.setAttributes(*it, run.range);
    }
    return text;
}

} // namespace orvik::AttributedStringSerialization
