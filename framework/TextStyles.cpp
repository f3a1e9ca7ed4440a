/*
 * Builds attribute dictionaries for label text and steps font sizes in a rich string. The fixed
 * sets go through coreTextSet, which reaches the system font by its PostScript name and pairs it
 * with a grey. plainTextAttributes asks the installed lookup first, on each call, and falls back
 * to a built-in font and colour. The two range functions share stepFonts and differ in their step
 * and size limit. The lookup is the state kept between calls.
 */
#include "framework/TextStyles.h"

#include "framework/AttributeKeys.h"
#include "framework/CGColorAdditions.h"
#include "framework/Color.h"
#include "framework/Font.h"
#include "framework/RBCTFontUtils.h"
#include "framework/RBCTFontUtils_p.h"
#include "framework/RichTextSerialization.h"
#include "framework/UIFont.h"

#include <QRawFont>

#include <utility>
#include <vector>

namespace orvik::TextStyles {

namespace {

// The desktop font of a platform font: its PostScript name and the size.
Font fontFrom(const QFont &qfont, double size)
{
    const QRawFont raw = QRawFont::fromFont(qfont);
    QString name = font_detail::postScriptNameFromNameTable(raw.fontTable("name"));
    // Without a PostScript name in the name table, the family name with its spaces removed stands
    // in: "Some Family" becomes "SomeFamily".
    if (name.isEmpty())
        name = raw.familyName().remove(u' ');
    return Font(name, size);
}

Font systemFont(double size, bool bold)
{
    QFont qfont = UIFont::systemFontOfSize(size);
    if (bold)
        qfont.setWeight(QFont::Bold);
    return fontFrom(qfont, size);
}

AttributeDictionary coreTextSet(double size, bool bold, double grey)
{
    return {
        {AttributeKey::CTFont, QVariant::fromValue(FontCoreTextExtension::createCTFont(systemFont(size, bold)))},
        {AttributeKey::CTForegroundColor, QVariant::fromValue(Color::genericRGB(grey, grey, grey, 1))},
    };
}

// Built on first use, so the order in which static objects are initialised doesn't matter. It
// starts empty, which plainTextAttributes takes as nothing stored.
DefaultsLookup &defaultsLookup()
{
    static DefaultsLookup lookup;
    return lookup;
}

// Adds the font at size + step over each font run of the range for which `changes` holds.
bool stepFonts(RichString &text, Range range, double step, bool (*changes)(double size))
{
    if (range.length <= 0)
        return false;
    // The new fonts are gathered here and applied after the enumeration, so the text isn't changed
    // while its runs are being walked.
    std::vector<std::pair<Font, Range>> steps;
    text.enumerateAttribute(AttributeKey::CTFont, range, [&](const QVariant &value, Range run) {
        // Runs without a font, or with a value of another type under the key, are left as they
        // are.
        if (value.metaType() != QMetaType::fromType<Font>())
            return;
        const Font font = value.value<Font>();
        if (changes(font.pointSize()))
            steps.emplace_back(font.withPointSize(font.pointSize() + step), run);
    });
    for (const auto &[font, run] : steps)
        text.addAttribute(AttributeKey::CTFont, QVariant::fromValue(font), run);
    return !steps.empty();
}

} // namespace

AttributeDictionary standardDetailedAttributes() { return coreTextSet(12, false, 0.5); }
AttributeDictionary checkboxDetailedAttributes() { return coreTextSet(14, true, 0.5); }
AttributeDictionary ubiquitousAttributes() { return coreTextSet(16, true, 0.233); }
AttributeDictionary folderAttributes() { return coreTextSet(16, true, 0.333); }
AttributeDictionary whiteFolderAttributes() { return coreTextSet(22, true, 0.333); }
AttributeDictionary folderDetailedAttributes() { return coreTextSet(16, true, 1.0); }
AttributeDictionary navigationBarAttributes() { return coreTextSet(18, true, 1.0); }
AttributeDictionary alarmDateAttributes() { return coreTextSet(11, true, 1.0); }
AttributeDictionary alarmTimeAttributes() { return coreTextSet(20, true, 0.0); }
AttributeDictionary alarmAMPMAttributes() { return coreTextSet(13, true, 0.5); }
AttributeDictionary iCloudStatusDetailedAttributes() { return coreTextSet(12, true, 0.5); }

AttributeDictionary timeStampAttributes()
{
    return {
        {AttributeKey::NSFont, QVariant::fromValue(systemFont(14, true))},
        {AttributeKey::NSForegroundColor, QVariant::fromValue(Color::calibratedWhite(1, 1))},
    };
}

void setDefaultsLookup(DefaultsLookup lookup)
{
    defaultsLookup() = std::move(lookup);
}

AttributeDictionary plainTextAttributes()
{
    const QString name = fontFrom(UIFont::systemFontOfSize(18), 18).postScriptName();
    const Color black = Color::calibratedRGB(0, 0, 0, 1);
    // An unset std::function tests false; calling it would throw.
    if (const DefaultsLookup &lookup = defaultsLookup()) {
        const QVariant stored = lookup(PlainTextStyleDefaultsKey);
        // A value of another type, bytes that don't decode and an empty text all fall through to
        // the built-in pair. The emptiness test also keeps attributesAt(0) from being asked for a
        // character that doesn't exist.
        if (stored.metaType() == QMetaType::fromType<QByteArray>()) {
            const std::optional<RichString> style =
                AttributedStringSerialization::attributedStringFromData(stored.toByteArray());
            if (style && !style->isEmpty())
                return style->attributesAt(0);
        }
    }
    return {
        {AttributeKey::CTFont, QVariant::fromValue(FontCoreTextExtension::createCTFont(Font(name, 18)))},
        {AttributeKey::CTForegroundColor, QVariant::fromValue(CGColorAdditions::CGColor(black))},
    };
}

bool makeSmallerInRange(RichString &text, Range range)
{
    // The limit is tested on the size before the step: 7 becomes 6, while 6 fails the test and
    // stays.
    return stepFonts(text, range, -1, [](double size) { return size > kMinimumFontSize; });
}

bool makeBiggerInRange(RichString &text, Range range)
{
    return stepFonts(text, range, +1, [](double size) { return size < kMaximumFontSize; });
}

} // namespace orvik::TextStyles
