#pragma once

#include "framework/Color.h"
#include "framework/OrvikGlobal.h"
#include "framework/ParagraphStyle.h"
#include "framework/RichString.h"

#include <QByteArray>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace orvik {

// The serialised form of rich text: a keyed archive of a dictionary holding the plain text
// under "String" and, under each run's range text ("{location, length}"), the run's Core Text
// attributes with fonts, colours, paragraph styles and cells in codable form.
namespace AttributedStringSerialization {

// From a text with desktop attributes.
ORVIK_EXPORT QByteArray serializedRepresentation(const RichString &text);
// A text with desktop attributes; none when the data is not a keyed archive of a dictionary
// holding "String". Runs are clipped to the text; empty ones and values of the wrong type
// are left out.
ORVIK_EXPORT std::optional<RichString> attributedStringFromData(const QByteArray &data);

// Core Text attributes <-> codable attribute dictionary.
ORVIK_EXPORT QVariantMap codableDictionary(const AttributeDictionary &attributes);
ORVIK_EXPORT AttributeDictionary attributesFromPropertlyList(const QVariantMap &plist);

// Colour list: four single-precision numbers red, green, blue, alpha (device RGB); the null
// object for no colour.
ORVIK_EXPORT QVariant propertyListFromCGColor(const std::optional<Color> &color);
// Lists of 0 to 4 numbers give a colour; anything else gives none.
ORVIK_EXPORT std::optional<Color> createCGColorFromPropertyList(const QVariant &list);

// Paragraph dictionaries keyed by "kCTParagraphStyleSpecifier..." texts.
ORVIK_EXPORT QVariantMap keyedParagraphDictionary(const CTParagraphStyle &style);
ORVIK_EXPORT CTParagraphStyle paragraphStyleFromKeyedDictionary(const QVariantMap &dictionary);
// The same keyed by specifier numbers; empty for no style.
ORVIK_EXPORT QVariantMap paragraphDictionaryFrom(const std::optional<CTParagraphStyle> &style);
ORVIK_EXPORT CTParagraphStyle createParagraphStyleFromDictionary(const QVariantMap &dictionary);

// "{location, length}", and its lenient reading (a zero range when there is none).
ORVIK_EXPORT QString stringFromRange(Range range);
ORVIK_EXPORT Range rangeFromString(const QString &text);

} // namespace AttributedStringSerialization

// Between the desktop and the Core Text attribute vocabularies. A converted dictionary holds
// only the keys of the conversion table; everything else is dropped.
namespace AttributedStringMacSerialization {

ORVIK_EXPORT RichString CoreTextToNSTextStorage(const RichString &text);
ORVIK_EXPORT RichString CoreTextFromNSTextStorage(const RichString &text);
ORVIK_EXPORT AttributeDictionary CTAttributesToNSAttributes(const AttributeDictionary &attributes);
ORVIK_EXPORT AttributeDictionary CTAttributesFromNSAttributes(const AttributeDictionary &attributes);
ORVIK_EXPORT QVariant propertyListFromNSColor(const std::optional<Color> &color);

} // namespace AttributedStringMacSerialization

} // namespace orvik
