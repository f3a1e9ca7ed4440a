/*
 * Exercises TextStyles in three ways: the fixed attribute sets, the plain-text style that an
 * installed lookup can replace, and the font steps applied to a range of a RichString. Expected
 * values sit in tables, and small helpers turn attributes and runs into fonts and sizes that can
 * be compared. The lookup is static state shared by the whole process, so a test that installs one
 * has to clear it again before the built-in style can be expected.
 */
#include "framework/AttributeKeys.h"
#include "framework/Color.h"
#include "framework/Font.h"
#include "framework/RichString.h"
#include "framework/RichTextSerialization.h"
#include "framework/TextStyles.h"

#include <gtest/gtest.h>

#include <QRawFont>

#include <functional>

using namespace orvik;
namespace Key = orvik::AttributeKey;

namespace {

// A missing key, or a value of another type, yields a default-constructed Font instead of an
// error. Callers must name the key their attribute set uses, since the CT and NS sets do not share
// the default one.
Font fontAt(const AttributeDictionary &attributes, const QString &key = Key::Font)
{
    return attributes.value(key).value<Font>();
}

// Builds one run per pair. A size of 0 leaves the font attribute out altogether, which is how the
// tests make text without a font.
RichString sized(std::initializer_list<std::pair<QString, double>> runs)
{
    RichString s;
    for (const auto &[text, size] : runs) {
        AttributeDictionary attributes;
        if (size > 0)
            attributes.insert(Key::Font, QVariant::fromValue(Font(QStringLiteral("DejaVuSans"), size)));
        s.append(RichString(text, attributes));
    }
    return s;
}

// Returns one entry per run, not per character, with 0 for a run that has no font. Comparing the
// list therefore also checks where runs were split.
QList<double> sizes(const RichString &s)
{
    QList<double> out;
    for (const AttributeRun &run : s.runs())
        out << (run.attributes.contains(Key::Font) ? fontAt(run.attributes).pointSize() : 0);
    return out;
}

// Stores a value under the plain-text style key for the test's duration.
struct StoredStyle {
    explicit StoredStyle(const QVariant &value)
    {
        // The value is captured by copy because the lookup outlives the constructor's reference
        // parameter. Other keys get an invalid QVariant, as if nothing were stored for them.
        TextStyles::setDefaultsLookup([value](const QString &key) {
            return key == TextStyles::PlainTextStyleDefaultsKey ? value : QVariant();
        });
    }
    ~StoredStyle() { TextStyles::setDefaultsLookup({}); }
};

// The built-in style is recognised by its CT keys; the stored style used below has NS keys, so the
// two cannot be confused.
void expectBuiltInPlainStyle(const AttributeDictionary &attributes)
{
    EXPECT_EQ(attributes.size(), 2);
    const Font font = fontAt(attributes, Key::CTFont);
    EXPECT_EQ(font.pointSize(), 18);
    EXPECT_FALSE(font.postScriptName().isEmpty());
    EXPECT_EQ(attributes.value(Key::CTForegroundColor).value<Color>(), Color::genericRGB(0, 0, 0, 1));
}

} // namespace

TEST(TextStyles, FixedSetsHoldTheirFontAndGrey)
{
    struct Row {
        const char *name;
        std::function<AttributeDictionary()> make;
        double size;
        bool bold;
        // Used for red, green and blue alike, with alpha fixed at 1.
        double grey;
    };
    const Row rows[] = {
        {"standardDetailed", TextStyles::standardDetailedAttributes, 12, false, 0.5},
        {"checkboxDetailed", TextStyles::checkboxDetailedAttributes, 14, true, 0.5},
        {"ubiquitous", TextStyles::ubiquitousAttributes, 16, true, 0.233},
        {"folder", TextStyles::folderAttributes, 16, true, 0.333},
        {"whiteFolder", TextStyles::whiteFolderAttributes, 22, true, 0.333},
        {"folderDetailed", TextStyles::folderDetailedAttributes, 16, true, 1.0},
        {"navigationBar", TextStyles::navigationBarAttributes, 18, true, 1.0},
        {"alarmDate", TextStyles::alarmDateAttributes, 11, true, 1.0},
        {"alarmTime", TextStyles::alarmTimeAttributes, 20, true, 0.0},
        {"alarmAMPM", TextStyles::alarmAMPMAttributes, 13, true, 0.5},
        {"iCloudStatusDetailed", TextStyles::iCloudStatusDetailedAttributes, 12, true, 0.5},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const AttributeDictionary attributes = row.make();
        EXPECT_EQ(attributes.size(), 2);
        const Font font = fontAt(attributes, Key::CTFont);
        EXPECT_EQ(font.pointSize(), row.size);
        const QRawFont raw = font.toRawFont();
        // Must come before the weight is read, which means nothing for an invalid raw font. A
        // failure here ends the whole test, so later rows are not checked.
        ASSERT_TRUE(raw.isValid()) << font.postScriptName().toStdString();
        // Comparing two booleans makes the check work both ways: a row marked false fails if its
        // font turns out bold.
        EXPECT_EQ(raw.weight() >= QFont::Bold, row.bold) << font.postScriptName().toStdString();
        EXPECT_EQ(attributes.value(Key::CTForegroundColor).value<Color>(),
                  Color::genericRGB(row.grey, row.grey, row.grey, 1));
    }

    // Kept out of the table because this set uses the NS keys and a calibrated white instead of a
    // generic RGB grey.
    const AttributeDictionary stamp = TextStyles::timeStampAttributes();
    EXPECT_EQ(stamp.size(), 2);
    EXPECT_EQ(fontAt(stamp, Key::NSFont).pointSize(), 14);
    EXPECT_EQ(stamp.value(Key::NSForegroundColor).value<Color>(), Color::calibratedWhite(1, 1));
}

TEST(TextStyles, PlainTextStyleIsTheStoredOneWhenItReads)
{
    // Relies on no lookup being installed at this point.
    expectBuiltInPlainStyle(TextStyles::plainTextAttributes());

    AttributeDictionary bold{
        {Key::NSFont, QVariant::fromValue(Font(QStringLiteral("DejaVuSans-Bold"), 15))},
        {Key::NSForegroundColor, QVariant::fromValue(Color::calibratedRGB(0.2, 0.4, 0.6))},
    };
    // Gives "Ab" the style and leaves "c" bare, so the result shows that the first character
    // decides and not the last.
    RichString stored(QStringLiteral("Ab"), bold);
    stored.append(RichString(QStringLiteral("c")));
    const QByteArray data = AttributedStringSerialization::serializedRepresentation(stored);
    {
        // Lives in its own block so that the lookup is cleared before the fallback cases start.
        StoredStyle style(data);
        const AttributeDictionary attributes = TextStyles::plainTextAttributes();
        EXPECT_EQ(fontAt(attributes, Key::NSFont).pointSize(), 15);
        EXPECT_EQ(fontAt(attributes, Key::NSFont).postScriptName(), QStringLiteral("DejaVuSans-Bold"));
        EXPECT_EQ(attributes, AttributedStringSerialization::attributedStringFromData(data)->attributesAt(0))
            << "the first character's attributes as the reader gives them";
    }

    const QByteArray truncated = data.left(data.size() / 2);
    // This archive holds no characters, so there is no first character to take attributes from.
    const QByteArray empty = AttributedStringSerialization::serializedRepresentation(RichString());
    const QVariant unreadable[] = {QByteArray("not an archive"), QVariant(truncated), QVariant(empty),
                                   QVariant(QStringLiteral("text, not data"))};
    for (const QVariant &value : unreadable) {
        SCOPED_TRACE(value.toByteArray().left(20).toStdString());
        StoredStyle style(value);
        expectBuiltInPlainStyle(TextStyles::plainTextAttributes());
    }
}

TEST(TextStyles, FontStepsStayWithinSixToSixty)
{
    struct Row {
        double size;
        double smaller;
        double bigger;
    };
    // The limit is tested on the size before the step, not after it: 6.5 is above 6 and drops to
    // 5.5, and 59.5 is below 60 and grows to 60.5. At 6 shrinking stops, at 60 growing stops, and
    // 5 stays at 5 when shrunk but can still grow to 6.
    const Row rows[] = {{6, 6, 7}, {7, 6, 8}, {6.5, 5.5, 7.5}, {59.5, 58.5, 60.5}, {60, 59, 60}, {5, 5, 6}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.size);
        RichString smaller = sized({{QStringLiteral("abc"), row.size}});
        TextStyles::makeSmallerInRange(smaller, Range{0, 3});
        EXPECT_EQ(sizes(smaller), QList<double>{row.smaller});
        RichString bigger = sized({{QStringLiteral("abc"), row.size}});
        TextStyles::makeBiggerInRange(bigger, Range{0, 3});
        EXPECT_EQ(sizes(bigger), QList<double>{row.bigger});
    }

    RichString s = sized({{QStringLiteral("ab"), 12}, {QStringLiteral("--"), 0}, {QStringLiteral("cd"), 59}});
    EXPECT_TRUE(TextStyles::makeBiggerInRange(s, Range{0, 6}));
    EXPECT_EQ(sizes(s), (QList<double>{13, 0, 60})) << "characters without a font are skipped";
    // The range runs past the six characters and is cut to the text. The last run already stands
    // at 60, yet the call reports a change because the first run goes from 13 to 14.
    EXPECT_TRUE(TextStyles::makeBiggerInRange(s, Range{0, 99}));
    EXPECT_EQ(sizes(s), (QList<double>{14, 0, 60}));

    // Only the range changes, and an empty range changes nothing.
    RichString part = sized({{QStringLiteral("abcd"), 12}});
    // Range takes a start and a length, so this covers "bc" and splits the single run into three.
    TextStyles::makeSmallerInRange(part, Range{1, 2});
    EXPECT_EQ(sizes(part), (QList<double>{12, 11, 12}));
    EXPECT_FALSE(TextStyles::makeSmallerInRange(part, Range{1, 0}));

    // No change is reported where nothing can shrink, so a fitting loop can end.
    RichString floor = sized({{QStringLiteral("ab"), 6}, {QStringLiteral("--"), 0}});
    EXPECT_FALSE(TextStyles::makeSmallerInRange(floor, Range{0, 4}));
}
