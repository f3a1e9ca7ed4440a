/*
 * Checks how rich text is stored as a keyed archive in a binary property list, how it is read
 * back, and how attributes change between their desktop and Core Text forms. Good texts go through
 * the writer and the reader in turn, and the stored dictionary is inspected in between. Bad input
 * is either assembled object by object with HandArchive or made by the archiver from odd values.
 * Damage to the outer form must make the reader return nothing, while damage inside a run may cost
 * only that run or value. The last tests call the colour, paragraph, range and attribute
 * conversions directly.
 */
#include "framework/AttributeKeys.h"
#include "framework/Font.h"
#include "framework/KeyedArchive.h"
#include "framework/RBCheckboxAttachmentCell.h"
#include "framework/RichTextSerialization.h"

#include "platform/foundation/PlistValue.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <cmath>
#include <functional>

using namespace orvik;
namespace Serialization = orvik::AttributedStringSerialization;
namespace Conversion = orvik::AttributedStringMacSerialization;

namespace {

// References between archived objects are values of a type of their own, not plain integers, so
// that a reader can tell a reference from a number.
QVariant uid(qsizetype index)
{
    return QVariant::fromValue(platform::PlistUid{quint64(index)});
}

// A keyed archive written by hand, for the inputs our writer never makes.
struct HandArchive {
    // Slot 0 belongs to the null marker, so the first object added gets index 1. The tests below
    // rely on this when they name uid(1) as the root.
    QVariantList objects{QStringLiteral("$null")};

    // Returns the index of the new object, ready to be wrapped by uid().
    qsizetype add(const QVariant &value)
    {
        objects.append(value);
        return objects.size() - 1;
    }
    // Adds a new record on every call, without sharing, so each call moves the following indexes
    // on by one.
    qsizetype classRecord(const QString &name)
    {
        return add(QVariantMap{{QStringLiteral("$classname"), name},
                               {QStringLiteral("$classes"), QVariantList{name, QStringLiteral("NSObject")}}});
    }
    // A dictionary of (key object, value object) pairs.
    qsizetype dictionary(const QList<std::pair<qsizetype, qsizetype>> &entries, qsizetype at = -1)
    {
        // Keys and values go into two parallel lists and are matched by position.
        QVariantList keys, values;
        for (const auto &[k, v] : entries) {
            keys.append(uid(k));
            values.append(uid(v));
        }
        // Building this map already appends the class record to the table, so a dictionary added
        // at the end comes after its own class.
        const QVariantMap object{{QStringLiteral("NS.keys"), keys},
                                 {QStringLiteral("NS.objects"), values},
                                 {QStringLiteral("$class"), uid(classRecord(QStringLiteral("NSDictionary")))}};
        // Writing into an existing slot lets a dictionary be filled in after its index is known,
        // which is the way to make one that refers to itself.
        if (at >= 0) {
            objects[at] = object;
            return at;
        }
        return add(object);
    }
    // The objects are written as they stand, without checks, and the root may be any value,
    // including a reference to a slot that does not exist.
    QByteArray bytes(const QVariant &root) const
    {
        const QVariantMap top{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                              {QStringLiteral("$version"), 100000},
                              {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), root}}},
                              {QStringLiteral("$objects"), objects}};
        return platform::writePlist(top, platform::PlistFormat::Binary).value_or(QByteArray());
    }
};

// The run dictionary of a text "abcd" whose one run under `rangeKey` holds `attributes`.
QByteArray formWithRun(const QString &text, const QString &rangeKey, const QVariantMap &attributes)
{
    // The regular archiver writes the outer form, so just the range key or the run's content can
    // be at fault.
    return KeyedArchive::archivedData(QVariantMap{{QStringLiteral("String"), text}, {rangeKey, attributes}});
}

// The font has to be installed where the tests run, because a font the system lacks is dropped on
// the way to desktop attributes.
const QString kFontName = QStringLiteral("DejaVuSans");

QVariant font(double size, const QString &name = kFontName)
{
    return QVariant::fromValue(Font(name, size));
}

QVariant color(const Color &c)
{
    return QVariant::fromValue(c);
}

// Goes round the rich text reader to show the keys as stored. An unreadable form gives an empty
// map, which fails the size check in the round trip, since even an empty text stores "String".
QVariantMap rootOf(const QByteArray &form)
{
    const std::optional<QVariant> root = KeyedArchive::unarchivedObject(form);
    return root ? root->toMap() : QVariantMap();
}

::testing::AssertionResult colorNear(const QVariant &value, double r, double g, double b, double a)
{
    // The type is checked first because converting some other value would quietly yield a default
    // colour.
    if (value.typeId() != qMetaTypeId<Color>())
        return ::testing::AssertionFailure() << "not a colour: " << value.typeName();
    const Color c = value.value<Color>();
    const double expected[4] = {r, g, b, a};
    const double got[4] = {c.red(), c.green(), c.blue(), c.alpha()};
    for (int i = 0; i < 4; ++i)
        if (std::abs(got[i] - expected[i]) > 1e-6)
            return ::testing::AssertionFailure() << "component " << i << " is " << got[i] << ", expected "
                                                 << expected[i];
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(RichTextSerialization, ArchiveHasTheKeyedArchiveLayout)
{
    const QByteArray form = Serialization::serializedRepresentation(RichString(QStringLiteral("hi")));
    // These eight bytes are the signature and version that open a binary property list.
    ASSERT_TRUE(form.startsWith("bplist00"));
    const std::optional<QVariant> plist = platform::readPlist(form);
    ASSERT_TRUE(plist);
    const QVariantMap top = plist->toMap();
    EXPECT_EQ(top.value(QStringLiteral("$archiver")).toString(), QStringLiteral("NSKeyedArchiver"));
    EXPECT_EQ(top.value(QStringLiteral("$version")).toLongLong(), 100000);
    const QVariantList objects = top.value(QStringLiteral("$objects")).toList();
    ASSERT_FALSE(objects.isEmpty());
    EXPECT_EQ(objects.first().toString(), QStringLiteral("$null"));
    const QVariant root = top.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"));
    // The root must be a reference into the object table, which the next lines follow to the
    // dictionary and then on to its class record.
    ASSERT_EQ(root.typeId(), qMetaTypeId<platform::PlistUid>());
    // value() returns an invalid variant for an index out of range, so a bad reference ends in an
    // empty map and a failed check instead of an out-of-bounds access.
    const QVariantMap rootObject = objects.value(qsizetype(root.value<platform::PlistUid>().value)).toMap();
    const qsizetype classIndex = qsizetype(rootObject.value(QStringLiteral("$class")).value<platform::PlistUid>().value);
    const QVariantMap classRecord = objects.value(classIndex).toMap();
    EXPECT_TRUE(classRecord.value(QStringLiteral("$classes")).toList().contains(QStringLiteral("NSDictionary")));
    EXPECT_EQ(rootObject.value(QStringLiteral("NS.keys")).toList().size(), 2); // "String" and one run
}

TEST(RichTextSerialization, RoundTrips)
{
    // The lambdas below capture this cell, and the read-back cell is compared with it.
    auto checkbox = RBCheckboxAttachmentCell::create();
    checkbox->setChecked(true);
    ParagraphStyle rightToLeft;
    rightToLeft.baseWritingDirection = 1;
    rightToLeft.alignment = 2;
    // 13.3 has no exact binary form, so the value that comes back is the one rounded to single
    // precision. That is why the check compares with double(float(13.3)).
    rightToLeft.headIndent = 13.3;
    rightToLeft.tabStops = {TabStop{0, 28}, TabStop{0, 56}};
    // The direction is left at its default, which the check below expects back as -1.
    ParagraphStyle natural;
    natural.tabStops = {TabStop{1, 100}};

    struct Row {
        const char *name;
        RichString text;
        qsizetype storedRuns; // run keys in the stored dictionary
        std::function<void(const RichString &)> check;
    };
    // The expected count excludes the "String" entry, so the stored dictionary must have one key
    // more than storedRuns. The empty text therefore stores a single key.
    const std::vector<Row> rows = {
        {"empty text", RichString(), 0, [](const RichString &back) {
             EXPECT_TRUE(back.isEmpty());
             EXPECT_TRUE(back.runs().isEmpty());
         }},
        {"one run with a font and a colour",
         RichString(QStringLiteral("Hello"), {{AttributeKey::NSFont, font(13)},
                                              {AttributeKey::NSForegroundColor, color(Color::calibratedRGB(0.1, 0.2, 0.3, 0.4))}}),
         1, [](const RichString &back) {
             ASSERT_EQ(back.runs().size(), 1);
             // The colour goes in as calibrated RGB and comes back as device RGB, with its
             // components rounded to single precision.
             const AttributeDictionary a = back.attributesAt(0);
             const Font f = a.value(AttributeKey::NSFont).value<Font>();
             EXPECT_EQ(f.postScriptName(), kFontName);
             EXPECT_EQ(f.pointSize(), 13.0);
             EXPECT_TRUE(colorNear(a.value(AttributeKey::NSForegroundColor), float(0.1), float(0.2), float(0.3), float(0.4)));
             EXPECT_EQ(a.value(AttributeKey::NSForegroundColor).value<Color>().space(), Color::Space::DeviceRGB);
         }},
        {"a checkbox cell keeps its identifier",
         [&] {
             // The text has three characters and only the middle one carries the cell, which makes
             // three runs: plain, attachment, plain.
             RichString s(QStringLiteral("a") + RBAttachmentCell::controlCharacter() + QStringLiteral("b"));
             s.addAttribute(AttributeKey::NSAttachment, QVariant::fromValue(AttachmentCellPointer(checkbox)), {1, 1});
             return s;
         }(),
         3, [&](const RichString &back) {
             const AttachmentCellPointer cell = back.attributeAt(AttributeKey::NSAttachment, 1).value<AttachmentCellPointer>();
             ASSERT_TRUE(cell);
             // The cast shows that the reader rebuilt the checkbox kind from what was stored, not
             // merely some attachment cell.
             auto *box = dynamic_cast<RBCheckboxAttachmentCell *>(cell.get());
             ASSERT_TRUE(box);
             EXPECT_TRUE(box->isEqualToCell(*checkbox));
             EXPECT_EQ(box->state(), 1);
             EXPECT_FALSE(back.attributeAt(AttributeKey::NSAttachment, 0).isValid());
         }},
        {"writing direction kept, tab stops lost",
         [&] {
             // "right" and the line feed take 6 characters and "left" takes 4, so position 7
             // checked below lies in the second paragraph.
             RichString s(QStringLiteral("right\nleft"));
             s.addAttribute(AttributeKey::NSParagraphStyle, QVariant::fromValue(rightToLeft), {0, 6});
             s.addAttribute(AttributeKey::NSParagraphStyle, QVariant::fromValue(natural), {6, 4});
             return s;
         }(),
         2, [](const RichString &back) {
             const ParagraphStyle rtl = back.attributeAt(AttributeKey::NSParagraphStyle, 0).value<ParagraphStyle>();
             EXPECT_EQ(rtl.baseWritingDirection, 1);
             EXPECT_EQ(rtl.alignment, 2);
             EXPECT_EQ(rtl.headIndent, double(float(13.3)));
             EXPECT_TRUE(rtl.tabStops.isEmpty());
             const ParagraphStyle nat = back.attributeAt(AttributeKey::NSParagraphStyle, 7).value<ParagraphStyle>();
             EXPECT_EQ(nat.baseWritingDirection, -1);
             EXPECT_TRUE(nat.tabStops.isEmpty());
         }},
        {"links and background colours are dropped, runs differing only in them merge",
         [] {
             // In memory these are three runs, "link", the space and "here". Once the link and the
             // background are dropped all three carry only the font, so one run is stored.
             RichString s(QStringLiteral("link here"), {{AttributeKey::NSFont, font(12)}});
             s.addAttribute(AttributeKey::NSLink, QUrl(QStringLiteral("https://example.org")), {0, 4});
             s.addAttribute(AttributeKey::NSBackgroundColor, color(Color::calibratedRGB(1, 1, 0)), {5, 4});
             return s;
         }(),
         1, [](const RichString &back) {
             ASSERT_EQ(back.runs().size(), 1);
             const AttributeDictionary a = back.attributesAt(0);
             EXPECT_EQ(a.keys(), QStringList{AttributeKey::NSFont});
         }},
        {"the text \"$null\" is text", RichString(QStringLiteral("$null")), 1, [](const RichString &back) {
             // The text equals the marker in slot 0 of the object table, and the reader must not
             // take it for the null object.
             EXPECT_EQ(back.string(), QStringLiteral("$null"));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray form = Serialization::serializedRepresentation(row.text);
        const QVariantMap root = rootOf(form);
        // On failure the stored keys are printed, which shows at once which run is extra or
        // absent.
        EXPECT_EQ(root.size(), row.storedRuns + 1) << QStringList(root.keys()).join(u' ').toStdString();
        EXPECT_EQ(root.value(QStringLiteral("String")).toString(), row.text.string());
        const std::optional<RichString> back = Serialization::attributedStringFromData(form);
        // The optional has to hold a value before it is dereferenced below, so this check must
        // stop the test.
        ASSERT_TRUE(back);
        EXPECT_EQ(back->string(), row.text.string());
        row.check(*back);
    }
}

TEST(RichTextSerialization, ReaderRefusesWhatIsNotTheForm)
{
    HandArchive cycle;
    // A slot is reserved with an empty value first, then overwritten by a dictionary whose
    // "String" entry points back to that slot. A reader that follows references without keeping
    // track would never finish.
    const qsizetype self = cycle.add(QVariant());
    cycle.dictionary({{cycle.add(QStringLiteral("String")), self}}, self);
    HandArchive deep;
    qsizetype deepRoot = 0;
    {
        // The leaf is wrapped in 200 arrays, one inside the other. The root is otherwise well
        // formed and has its "String", so the depth alone is reason to refuse it.
        qsizetype inner = deep.add(QStringLiteral("leaf"));
        for (int i = 0; i < 200; ++i)
            inner = deep.add(QVariantMap{{QStringLiteral("NS.objects"), QVariantList{uid(inner)}},
                                         {QStringLiteral("$class"), uid(deep.classRecord(QStringLiteral("NSArray")))}});
        deepRoot = deep.dictionary({{deep.add(QStringLiteral("String")), deep.add(QStringLiteral("x"))},
                         {deep.add(QStringLiteral("{0, 1}")), inner}});
    }
    // The dictionary is added before its class record, so uid(2) names a slot that is filled by
    // the next call. Swapping the two calls would break the reference. The key points to slot 500
    // of a table with three entries.
    HandArchive badKeyUid;
    badKeyUid.add(QVariantMap{{QStringLiteral("NS.keys"), QVariantList{uid(500)}},
                              {QStringLiteral("NS.objects"), QVariantList{uid(0)}},
                              {QStringLiteral("$class"), uid(2)}});
    badKeyUid.classRecord(QStringLiteral("NSDictionary"));
    // One key faces no values. The key itself is valid and sits in slot 3, so the unequal lengths
    // are what is wrong here.
    HandArchive unequalArrays;
    unequalArrays.add(QVariantMap{{QStringLiteral("NS.keys"), QVariantList{uid(3)}},
                                  {QStringLiteral("NS.objects"), QVariantList{}},
                                  {QStringLiteral("$class"), uid(2)}});
    unequalArrays.classRecord(QStringLiteral("NSDictionary"));
    unequalArrays.add(QStringLiteral("String"));
    // As the root, an object of an unknown class makes the reader refuse everything. Inside a run
    // the same class costs only the value, as the test after this one shows.
    HandArchive unknownRoot;
    unknownRoot.add(QVariantMap{{QStringLiteral("$class"), uid(2)}});
    unknownRoot.classRecord(QStringLiteral("NSEvilThing"));
    HandArchive classOutOfRange;
    classOutOfRange.add(QVariantMap{{QStringLiteral("$class"), uid(77)}});

    struct Row {
        const char *name;
        QByteArray data;
    };
    // The cut archive has lost its last 5 bytes. A binary property list ends in a trailer that
    // tells where its object table is, so a cut there makes the rest unreadable.
    const std::vector<Row> rows = {
        {"no data", {}},
        {"not a property list", "just some text"},
        {"a property list that is not an archive",
         platform::writePlist(QVariantMap{{QStringLiteral("String"), QStringLiteral("x")}},
                              platform::PlistFormat::Binary).value()},
        {"an XML archive", platform::writePlist(QVariantMap{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")}},
                                                platform::PlistFormat::Xml).value()},
        {"a root that is not a dictionary", KeyedArchive::archivedData(QVariantList{QStringLiteral("String")})},
        {"a string root", KeyedArchive::archivedData(QStringLiteral("String"))},
        {"no \"String\"", KeyedArchive::archivedData(QVariantMap{{QStringLiteral("{0, 1}"), QVariantMap()}})},
        {"\"String\" not a string", KeyedArchive::archivedData(QVariantMap{{QStringLiteral("String"), 5}})},
        {"the root UID out of range", HandArchive().bytes(uid(3))},
        {"a key UID out of range", badKeyUid.bytes(uid(1))},
        {"keys and objects of different lengths", unequalArrays.bytes(uid(1))},
        {"a root of an unknown class", unknownRoot.bytes(uid(1))},
        {"a class reference out of range", classOutOfRange.bytes(uid(1))},
        {"a dictionary holding itself", cycle.bytes(uid(1))},
        {"nesting beyond the depth cap", deep.bytes(uid(deepRoot))},
        {"a truncated archive", Serialization::serializedRepresentation(RichString(QStringLiteral("abc"))).chopped(5)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Refusal means an empty optional. A crash, an endless loop or a partly filled text would
        // all be failures.
        EXPECT_FALSE(Serialization::attributedStringFromData(row.data));
    }
}

TEST(RichTextSerialization, ReaderKeepsWhatItCanOfDamagedRuns)
{
    const QString text = QStringLiteral("abcd");
    // The stored form uses the Core Text key, while the check below looks for the desktop key, so
    // the colour also has to pass through the conversion.
    const QVariantMap red{{AttributeKey::CTForegroundColor, QVariantList{1.0, 0.0, 0.0, 1.0}}};
    HandArchive unknownClass;
    qsizetype unknownRoot = 0;
    {
        HandArchive &a = unknownClass;
        // One object of unknown class is used both as the font and as the attachment cell, so two
        // values of the run are lost through the same reference.
        const qsizetype evil = a.add(QVariantMap{{QStringLiteral("$class"), uid(a.classRecord(QStringLiteral("NSEvilThing")))}});
        const qsizetype arrayClass = a.classRecord(QStringLiteral("NSArray"));
        const qsizetype one = a.add(1.0);
        const qsizetype zero = a.add(0.0);
        // The components refer to shared number objects: slots may be referenced more than once,
        // and this must not be mistaken for a cycle.
        const qsizetype colorList = a.add(QVariantMap{
            {QStringLiteral("NS.objects"), QVariantList{uid(one), uid(zero), uid(zero), uid(one)}},
            {QStringLiteral("$class"), uid(arrayClass)}});
        const qsizetype run = a.dictionary({{a.add(AttributeKey::CTFont), evil},
                                            {a.add(AttributeKey::CTForegroundColor), colorList},
                                            {a.add(AttributeKey::RBAttachmentCell), evil}});
        // The run covers characters 1 and 2, which gives "0110" if its colour survives beside the
        // two unusable values.
        unknownRoot = a.dictionary({{a.add(QStringLiteral("String")), a.add(text)},
                                    {a.add(QStringLiteral("{1, 2}")), run}});
    }

    struct Row {
        const char *name;
        QByteArray data;
        QString redMap; // which characters come back red
    };
    // Ranges are clipped at the end of the text, so {2, 100} on four characters leaves 2 and 3. A
    // negative location is not clipped that way: {-1, 3} is skipped as a whole. The length with 23
    // digits fits no integer type in use here, so it has to be capped and then clipped, which
    // gives "0111".
    const std::vector<Row> rows = {
        {"a run beyond the text is clipped", formWithRun(text, QStringLiteral("{2, 100}"), red), "0011"},
        {"a run starting past the text is skipped", formWithRun(text, QStringLiteral("{4, 2}"), red), "0000"},
        {"a negative location is skipped", formWithRun(text, QStringLiteral("{-1, 3}"), red), "0000"},
        {"a negative length is skipped", formWithRun(text, QStringLiteral("{1, -3}"), red), "0000"},
        {"a huge length is clipped", formWithRun(text, QStringLiteral("{1, 99999999999999999999999}"), red), "0111"},
        {"an empty range is skipped", formWithRun(text, QStringLiteral("{1, 0}"), red), "0000"},
        {"a key that is no range is ignored", formWithRun(text, QStringLiteral("hello"), red), "0000"},
        {"a run that is not a dictionary is ignored",
         KeyedArchive::archivedData(QVariantMap{{QStringLiteral("String"), text}, {QStringLiteral("{0, 4}"), 7}}), "0000"},
        {"values of the wrong types are dropped, the rest kept",
         formWithRun(text, QStringLiteral("{0, 2}"),
                     QVariantMap{{AttributeKey::CTFont, QStringLiteral("Helvetica")},
                                 {AttributeKey::CTParagraphStyle, 3},
                                 {AttributeKey::CTKern, QStringLiteral("wide")},
                                 {AttributeKey::CTStrokeColor, QStringLiteral("red")},
                                 {AttributeKey::RBAttachmentCell, QStringLiteral("cell")},
                                 {AttributeKey::CTForegroundColor, QVariantList{1.0, 0.0, 0.0, 1.0}}}),
         "1100"},
        {"an unknown class is never made, the run's other values stay", unknownClass.bytes(uid(unknownRoot)), "0110"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<RichString> back = Serialization::attributedStringFromData(row.data);
        // The text must come back in every row, however bad its run is.
        ASSERT_TRUE(back);
        EXPECT_EQ(back->string(), text);
        QString map;
        for (qsizetype i = 0; i < back->length(); ++i) {
            const AttributeDictionary a = back->attributesAt(i);
            // Only the presence of a colour is noted. Since red is the only foreground colour in
            // the data, that is enough to mark a character.
            map += a.contains(AttributeKey::NSForegroundColor) ? u'1' : u'0';
            // Nothing of the wrong type ever reaches the text.
            EXPECT_FALSE(a.contains(AttributeKey::NSFont));
            EXPECT_FALSE(a.contains(AttributeKey::NSParagraphStyle));
            EXPECT_FALSE(a.contains(AttributeKey::NSKern));
            EXPECT_FALSE(a.contains(AttributeKey::NSStrokeColor));
            EXPECT_FALSE(a.contains(AttributeKey::NSAttachment));
        }
        EXPECT_EQ(map, row.redMap);
    }
}

TEST(RichTextSerialization, ColorLists)
{
    struct Row {
        const char *name;
        QVariant list;
        std::optional<std::array<double, 4>> rgba;
    };
    // The expected components are rounded to single precision like those in the lists the writer
    // makes. For 0.2 this shifts the value by about 3e-9, far less than the tolerance in
    // colorNear.
    const float f02 = 0.2f, f05 = 0.5f, f07 = 0.7f;
    // The number of elements decides their meaning, so one bad element refuses the whole list. If
    // it were left out instead, {0.2, "x", 0.7} would shrink to two elements and read as grey 0.2
    // with alpha 0.7. An empty list is a colour, unlike a missing one.
    const std::vector<Row> rows = {
        {"none", QVariant(), std::nullopt},
        {"the null object", QVariant::fromValue(ArchiveNull{}), std::nullopt},
        {"not an array", QStringLiteral("red"), std::nullopt},
        {"0 elements: mid grey", QVariantList{}, std::array<double, 4>{0.5, 0.5, 0.5, 1}},
        {"1 element: opaque grey", QVariantList{0.2}, std::array<double, 4>{f02, f02, f02, 1}},
        {"2 elements: grey and alpha", QVariantList{0.2, 0.5}, std::array<double, 4>{f02, f02, f02, f05}},
        {"3 elements: opaque colour", QVariantList{0.2, 0.5, 0.7}, std::array<double, 4>{f02, f05, f07, 1}},
        {"4 elements", QVariantList{0.2, 0.5, 0.7, 0.5}, std::array<double, 4>{f02, f05, f07, f05}},
        {"5 elements: none", QVariantList{0.2, 0.5, 0.7, 0.5, 1.0}, std::nullopt},
        {"an element that is no number: none", QVariantList{0.2, QStringLiteral("x"), 0.7}, std::nullopt},
        {"an element that is not finite: none", QVariantList{0.2, qInf(), 0.7}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Color> c = Serialization::createCGColorFromPropertyList(row.list);
        // Presence is compared first, because the components on both sides exist only when both
        // optionals hold a value.
        ASSERT_EQ(c.has_value(), row.rgba.has_value());
        if (c) {
            EXPECT_EQ(c->space(), Color::Space::DeviceRGB);
            EXPECT_TRUE(colorNear(QVariant::fromValue(*c), (*row.rgba)[0], (*row.rgba)[1], (*row.rgba)[2], (*row.rgba)[3]));
        }
    }

    // Writing: four single-precision numbers; zeros without an RGB form; null for no colour.
    const QVariantList white = Serialization::propertyListFromCGColor(Color::calibratedWhite(0.25, 0.5)).toList();
    // The grey value is repeated for red, green and blue, with alpha last. 0.25 and 0.5 are exact
    // in binary, so plain equality works here.
    EXPECT_EQ(white, (QVariantList{0.25f, 0.25f, 0.25f, 0.5f}));
    // Variants holding different number types can compare equal, so the single-precision type
    // needs a check of its own.
    EXPECT_EQ(white.first().typeId(), QMetaType::Float);
    EXPECT_EQ(Serialization::propertyListFromCGColor(Color::pattern()).toList(), (QVariantList{0.f, 0.f, 0.f, 0.f}));
    // No colour is written as the archive's null object, which is a value of its own type and not
    // an invalid variant.
    EXPECT_EQ(Serialization::propertyListFromCGColor(std::nullopt).typeId(), qMetaTypeId<ArchiveNull>());
}

TEST(RichTextSerialization, ParagraphDictionaries)
{
    CTParagraphStyle style;
    style.alignment = 2;
    style.lineBreakMode = 4;
    style.baseWritingDirection = -1;
    // Like 13.3 in the round trip, 1.1 changes when it is rounded to single precision, so the
    // expected style below differs from this one.
    style.lineSpacing = 1.1;
    style.tabStops = {TabStop{0, 10}};

    const QVariantMap keyed = Serialization::keyedParagraphDictionary(style);
    EXPECT_EQ(keyed.size(), 13);
    // The direction is stored as an unsigned byte, so -1 appears as 255. The reader has to turn it
    // back into -1, which the comparison with the expected style covers.
    EXPECT_EQ(keyed.value(QStringLiteral("kCTParagraphStyleSpecifierBaseWritingDirection")).toDouble(), 255.0);
    EXPECT_EQ(keyed.value(QStringLiteral("kCTParagraphStyleSpecifierAlignment")).typeId(), QMetaType::LongLong);
    // Two things change on the way through a dictionary: the spacing is rounded and the tab stops
    // are lost. Everything else has to be equal.
    CTParagraphStyle expected = style;
    expected.lineSpacing = double(float(1.1));
    expected.tabStops.clear();
    EXPECT_EQ(Serialization::paragraphStyleFromKeyedDictionary(keyed), expected);

    const QVariantMap numbered = Serialization::paragraphDictionaryFrom(style);
    EXPECT_EQ(numbered.size(), 13);
    EXPECT_FALSE(numbered.contains(QStringLiteral("4")));
    // The dictionary with numbered keys has to lead to the same style as the one with named keys.
    EXPECT_EQ(Serialization::createParagraphStyleFromDictionary(numbered), expected);
    EXPECT_TRUE(Serialization::paragraphDictionaryFrom(std::nullopt).isEmpty());

    // Bytes truncate; unknown keys and values that are not numbers are skipped.
    const CTParagraphStyle odd = Serialization::paragraphStyleFromKeyedDictionary(
        {{QStringLiteral("kCTParagraphStyleSpecifierAlignment"), 258.7},
         {QStringLiteral("kCTParagraphStyleSpecifierBaseWritingDirection"), 1.0},
         {QStringLiteral("kCTParagraphStyleSpecifierHeadIndent"), QStringLiteral("far")},
         {QStringLiteral("kCTParagraphStyleSpecifierTabStops"), 5.0}});
    // 258.7 loses its fraction and becomes 258, and the low byte of that is 258 - 256 = 2.
    EXPECT_EQ(odd.alignment, 2);
    EXPECT_EQ(odd.baseWritingDirection, 1);
    // The value is text, so it is skipped and the field keeps its default.
    EXPECT_EQ(odd.headIndent, 0.0);
    EXPECT_EQ(Serialization::createParagraphStyleFromDictionary({}), CTParagraphStyle());
}

TEST(RichTextSerialization, RangeTexts)
{
    EXPECT_EQ(Serialization::stringFromRange({3, 12}), QStringLiteral("{3, 12}"));
    // Spaces, braces and the comma are optional, so "3 12" reads as a full range. A missing second
    // number or a negative one gives {0, 0} for the whole text and not a half-read range, and such
    // a range covers no character. A number too large is capped at the largest 64-bit value.
    const std::vector<std::pair<QString, Range>> rows = {
        {"{3, 12}", {3, 12}},   {"{3,12}", {3, 12}},  {" { 7 ,  8 } ", {7, 8}}, {"3 12", {3, 12}},
        {"{3}", {0, 0}},         {"String", {0, 0}},   {"{-3, 2}", {0, 0}},      {"{1, -2}", {0, 0}},
        {"{0, 99999999999999999999}", {0, std::numeric_limits<qint64>::max()}},
    };
    for (const auto &[text, range] : rows)
        EXPECT_EQ(Serialization::rangeFromString(text), range) << text.toStdString();
}

TEST(AttributeConversion, Table)
{
    // A grey colour is used on purpose, since its conversion to RGB has to be visible in the
    // results below.
    const Color named = Color::calibratedWhite(0.5, 1);
    ParagraphStyle rtl;
    rtl.baseWritingDirection = 1;
    rtl.tabStops = {TabStop{0, 20}};
    ParagraphStyle natural;

    // Desktop -> Core Text: only the table's keys, colours as device RGB in single precision.
    const AttributeDictionary desktop{
        {AttributeKey::NSFont, font(14, QStringLiteral("DejaVuSans-Bold"))},
        {AttributeKey::NSLink, QUrl(QStringLiteral("https://example.org"))},
        {AttributeKey::NSForegroundColor, color(named)},
        {AttributeKey::NSStrokeColor, color(Color::pattern())},
        {AttributeKey::NSParagraphStyle, QVariant::fromValue(rtl)},
        {AttributeKey::NSKern, 1.5},
        {AttributeKey::CTForegroundColorFromContext, true},
    };
    // Seven attributes go in and five come out: the link and the flag for taking the colour from
    // the context have no entry on this side.
    const AttributeDictionary ct = Conversion::CTAttributesFromNSAttributes(desktop);
    // Comparing sets of keys finds surplus keys as well as absent ones, which separate lookups
    // would miss.
    EXPECT_EQ(QSet<QString>(ct.keyBegin(), ct.keyEnd()),
              (QSet<QString>{AttributeKey::CTFont, AttributeKey::CTForegroundColor, AttributeKey::CTStrokeColor,
                             AttributeKey::CTParagraphStyle, AttributeKey::CTKern}));
    EXPECT_TRUE(colorNear(ct.value(AttributeKey::CTForegroundColor), 0.5, 0.5, 0.5, 1));
    EXPECT_EQ(ct.value(AttributeKey::CTForegroundColor).value<Color>().space(), Color::Space::DeviceRGB);
    EXPECT_TRUE(colorNear(ct.value(AttributeKey::CTStrokeColor), 0, 0, 0, 0)); // no RGB form
    // The paragraph style changes its type here, and its tab stops are already lost in this step,
    // before anything is stored.
    const CTParagraphStyle ctStyle = ct.value(AttributeKey::CTParagraphStyle).value<CTParagraphStyle>();
    EXPECT_EQ(ctStyle.baseWritingDirection, 1);
    EXPECT_TRUE(ctStyle.tabStops.isEmpty());

    // ... and back: the link stays gone, the writing direction stays.
    const AttributeDictionary back = Conversion::CTAttributesToNSAttributes(ct);
    // The link was lost in the first direction, so converting back cannot restore it.
    EXPECT_FALSE(back.contains(AttributeKey::NSLink));
    EXPECT_EQ(back.value(AttributeKey::NSFont).value<Font>().postScriptName(), QStringLiteral("DejaVuSans-Bold"));
    EXPECT_EQ(back.value(AttributeKey::NSParagraphStyle).value<ParagraphStyle>().baseWritingDirection, 1);
    // The default direction has to survive both conversions as -1 and must not turn into an
    // explicit 0 or 1.
    EXPECT_EQ(Conversion::CTAttributesToNSAttributes(
                  Conversion::CTAttributesFromNSAttributes({{AttributeKey::NSParagraphStyle, QVariant::fromValue(natural)}}))
                  .value(AttributeKey::NSParagraphStyle).value<ParagraphStyle>().baseWritingDirection,
              -1);

    // Foreground colour from context: kept toward the desktop, dropped on the way back.
    const AttributeDictionary fromContext =
        Conversion::CTAttributesToNSAttributes({{AttributeKey::CTForegroundColorFromContext, true}});
    EXPECT_TRUE(fromContext.value(AttributeKey::CTForegroundColorFromContext).toBool());
    // The flag was the only attribute, so the result is empty once it is dropped.
    EXPECT_TRUE(Conversion::CTAttributesFromNSAttributes(fromContext).isEmpty());

    // A Core Text colour already in a desktop dictionary is replaced by the desktop colour.
    const AttributeDictionary both = Conversion::CTAttributesFromNSAttributes(
        {{AttributeKey::CTForegroundColor, color(Color::deviceRGB(0, 1, 0))},
         {AttributeKey::NSForegroundColor, color(Color::calibratedRGB(1, 0, 0))}});
    // Green came in under the Core Text key and red under the desktop key. The result must be red,
    // whatever order the two keys are visited in.
    EXPECT_TRUE(colorNear(both.value(AttributeKey::CTForegroundColor), 1, 0, 0, 1));

    // A font the system does not have is dropped toward the desktop.
    EXPECT_FALSE(Conversion::CTAttributesToNSAttributes({{AttributeKey::CTFont, font(12, QStringLiteral("NoSuchFont-Regular"))}})
                     .contains(AttributeKey::NSFont));

    // Whole strings: an empty text stays empty; runs are converted each.
    EXPECT_TRUE(Conversion::CoreTextFromNSTextStorage(RichString()).isEmpty());
    // The link covers both characters and the colour only the second. After conversion the first
    // has no attributes and the second just its colour, so there are still two different runs.
    RichString s(QStringLiteral("ab"), {{AttributeKey::NSLink, QUrl(QStringLiteral("https://a.example"))}});
    s.addAttribute(AttributeKey::NSForegroundColor, color(named), {1, 1});
    const RichString converted = Conversion::CoreTextFromNSTextStorage(s);
    ASSERT_EQ(converted.runs().size(), 2);
    EXPECT_TRUE(converted.attributesAt(0).isEmpty());
    EXPECT_TRUE(converted.attributesAt(1).contains(AttributeKey::CTForegroundColor));
}
