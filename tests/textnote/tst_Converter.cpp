/*
 * Checks the conversions between note text, whose pictures are attachments with cells, and its
 * pasteboard, RTFD package and private archive forms. Most tests build a text with pictureText and
 * concat, send it through the converter and inspect the result with cellAt. Reading a pasteboard
 * gives a variant that holds a QString, an AttributedString or nothing. Attachments read from a
 * package or from file names are plain at first, and convertFromAttributedString then gives the
 * pictures among them cells tied to a view. Tests share state with the converter through the
 * modifier keys and the forcePlainText default, both set before a read, and writing a lone picture
 * leaves a file promise in the converter that the next request for it uses up.
 */
#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/GraphicAttachmentCellOwnerTextView.h"
#include "app/textnote/RBGraphicAttachmentCell.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/RtfReader.h"

#include "tests/support/TestSupport.h"
#include "tests/textnote/ImageBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

namespace {

using platform::AttributedString;
using platform::Pasteboard;
namespace PT = platform::PasteboardType;

const QString WebLinks = QStringLiteral("WebURLsWithTitlesPboardType");
// An attachment takes up exactly one of these in the string, so text positions count a picture as
// one character.
const QChar Attachment(platform::TextAttachment::Character);

// The fill is uniform, so a single pixel tells which picture came back. The tests also give their
// pictures different sizes to tell them apart.
QImage picture(int width, int height, QColor color = Qt::green)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// An owner for cells where only its address matters: the callbacks do nothing and the queries
// return empty results, so a test that uses it sees the work of the converter and the cells alone.
class NullTextView : public GraphicAttachmentCellOwnerTextView {
public:
    void graphicAttachmentCellUpdated(RBGraphicAttachmentCell *) override {}
    QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInRange(platform::TextRange) const override { return {}; }
    QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInSelectedRange() const override { return {}; }
    void graphicAttachmentCellDragged(RBGraphicAttachmentCell *, quint32) override {}
    void setSelectedRange(platform::TextRange) override {}
    platform::TextRange selectedRange() const override { return {}; }
};

// Returns null in three cases: the character has no attachment, the attachment has no cell, or the
// cell is of another class, such as WideCell. A null result therefore does not mean that the
// attachment itself is gone.
std::shared_ptr<RBGraphicAttachmentCell> cellAt(const AttributedString &text, qsizetype index)
{
    const auto &attachment = text.attributesAt(index).attachment();
    if (!attachment)
        return nullptr;
    return std::dynamic_pointer_cast<RBGraphicAttachmentCell>(attachment->cell());
}

AttributedString pictureText(const std::shared_ptr<RBGraphicAttachmentCell> &cell)
{
    return RBGraphicAttachmentCell::attributedStringWithCell(cell);
}

AttributedString pictureText(const QImage &image)
{
    return pictureText(RBGraphicAttachmentCell::graphicAttachmentCellWithImage(image));
}

AttributedString concat(std::initializer_list<AttributedString> parts)
{
    AttributedString text;
    for (const AttributedString &part : parts)
        text.append(part);
    return text;
}

// Declares the types together, in the order of the entries, before storing any value. The order of
// the entries is thus the order of the types on the pasteboard, which the precedence tests rely
// on.
Pasteboard pasteboardWith(const QList<std::pair<QString, QVariant>> &entries)
{
    Pasteboard pasteboard;
    QStringList types;
    for (const auto &entry : entries)
        types << entry.first;
    pasteboard.declareTypes(types);
    for (const auto &[type, value] : entries) {
        // The variant's own type picks the setter, so encoded pictures and RTF have to be passed
        // as QByteArray. Lists, such as file paths or web links, fall through to the property
        // list.
        if (value.typeId() == QMetaType::QByteArray)
            pasteboard.setData(value.toByteArray(), type);
        else if (value.typeId() == QMetaType::QString)
            pasteboard.setString(value.toString(), type);
        else
            pasteboard.setPropertyList(value, type);
    }
    return pasteboard;
}

// A converter of its own per test, with the modifier keys under the test's control.
class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The query reads the member each time it is called, so a test changes the keys by
        // assigning to modifiers, without installing the query again.
        converter.setModifierQuery([this] { return modifiers; });
    }
    // The standard defaults are shared by the whole process, so a value left behind would change
    // what later tests read.
    void TearDown() override { platform::UserDefaults::standard().removeObject(QStringLiteral("forcePlainText")); }

    AttachmentCellConverter converter;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Replaces its character with "XYZ" (two more characters than it replaced).
class WideCell : public platform::TextAttachmentCell, public AttachmentCellConverting {
public:
    QSizeF cellSize() const override { return {1, 1}; }
    void drawWithFrame(QPainter &, const QRectF &) override {}
    // Returns how much the text grew: three characters in place of one is 3 - 1 = 2. The caller
    // needs this number to find where the rest of the text now stands.
    int stringRepresentation(AttributedString &text, qsizetype index) override
    {
        text.replaceCharacters({index, 1}, AttributedString(QStringLiteral("XYZ")));
        ++calls;
        return 2;
    }
    int attributedStringWithoutImageRepresentation(AttributedString &text, qsizetype index) override
    {
        return stringRepresentation(text, index);
    }
    int attributedStringRepresentation(AttributedString &text, qsizetype index) override
    {
        return stringRepresentation(text, index);
    }
    std::optional<PasteboardRepresentation> pasteboardRepresentation() override { return std::nullopt; }
    std::optional<QString> writeToFileAt(const QString &) override { return std::nullopt; }
    bool canAcceptDrop() const override { return false; }
    // Counts the replacements of all three representations, since the other two methods forward to
    // stringRepresentation.
    int calls = 0;
};

// A drag source that writes its promised file itself when asked, as a real one does, and remembers
// the folder it was given.
class PromisingDrag : public AttachmentCellConverter::DraggingInfo {
public:
    explicit PromisingDrag(QString name, QByteArray bytes = "source bytes") : name_(std::move(name)), bytes_(std::move(bytes)) {}
    QStringList namesOfPromisedFilesDroppedAtDestination(const QString &folder) override
    {
        asked = folder;
        // A name with a slash is handed back without writing anything, so the converter is told of
        // a path that leads out of the folder and has to decide on the name alone.
        if (!name_.contains(QLatin1Char('/')))
            testsupport::writeFile(QDir(folder).filePath(name_), bytes_);
        return {name_};
    }
    QString asked;

private:
    QString name_;
    QByteArray bytes_;
};

} // namespace

// Only the lone picture offers TIFF and a files promise, and it puts them before the text types.
// One more character beside the picture is enough to drop both. The four text types are declared
// in each case, even for empty text.
TEST_F(ConverterTest, DeclaredTypesAndTheirOrder)
{
    struct Case {
        const char *what;
        AttributedString text;
        QStringList types;
    } cases[] = {
        {"a lone picture", pictureText(picture(8, 8)),
         {PT::TIFF, PT::FilesPromise, SkerritTextPboardType, PT::RTFD, PT::RTF, PT::String}},
        {"a picture and a character", concat({pictureText(picture(8, 8)), AttributedString(QStringLiteral("a"))}),
         {SkerritTextPboardType, PT::RTFD, PT::RTF, PT::String}},
        {"a character", AttributedString(QStringLiteral("a")), {SkerritTextPboardType, PT::RTFD, PT::RTF, PT::String}},
        {"nothing", AttributedString(), {SkerritTextPboardType, PT::RTFD, PT::RTF, PT::String}},
    };
    for (Case &c : cases) {
        Pasteboard pasteboard;
        EXPECT_TRUE(converter.writeAttributedString(c.text, pasteboard));
        EXPECT_EQ(pasteboard.types(), c.types) << c.what;
        // Declaring a type is not enough: each one must also yield data when asked, the files
        // promise included.
        for (const QString &type : c.types)
            EXPECT_TRUE(pasteboard.dataForType(type)) << c.what << ": no data for " << type.toStdString();
    }
}

TEST_F(ConverterTest, StringAndRtfHoldOneBlankPerPicture)
{
    const AttributedString text = concat({AttributedString(QStringLiteral("a")), pictureText(picture(8, 8)),
                                          AttributedString(QStringLiteral("b")), pictureText(picture(4, 4))});
    Pasteboard pasteboard;
    converter.writeAttributedString(text, pasteboard);
    // Each picture turns into one blank, so the four characters stay four and the letters keep
    // their positions 0 and 2.
    EXPECT_EQ(pasteboard.stringForType(PT::String), QStringLiteral("a b "));

    const auto rtf = platform::RtfReader::read(*pasteboard.dataForType(PT::RTF));
    ASSERT_TRUE(rtf);
    EXPECT_EQ(rtf->string(), QStringLiteral("a b "));
    EXPECT_FALSE(rtf->containsAttachments());

    // No text gives no data, as opposed to the data of an empty text.
    EXPECT_EQ(converter.convertAttributedStringToString(std::nullopt), std::nullopt);
    EXPECT_EQ(converter.convertAttributedStringToRTF(std::nullopt), std::nullopt);
}

TEST_F(ConverterTest, RtfdHoldsTiffFilesThatComeBackAsCells)
{
    // Zoom, angle and source are set to values that a fresh cell does not have, so the checks
    // after reading can tell that they were really dropped on the way.
    auto small = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(8, 6, Qt::red));
    small->setZoomScale(0.5f);
    small->setAngle(90);
    small->setOriginal("source", QStringLiteral("a.png"));
    const AttributedString text = concat({AttributedString(QStringLiteral("x")), pictureText(small),
                                          pictureText(picture(5, 3, Qt::blue))});

    const auto flat = converter.convertAttributedStringToRTFD(text);
    ASSERT_TRUE(flat);
    const auto package = AttachmentCellConverter::unflattenPackage(*flat);
    ASSERT_TRUE(package);
    const QStringList names = package->fileWrappers().keys();
    EXPECT_TRUE(names.contains(QStringLiteral("TXT.rtf")));
    EXPECT_TRUE(names.contains(QStringLiteral("file.tiff")));
    // TXT.rtf and one file for each of the two pictures. Both pictures ask for the name file.tiff,
    // so the second gets a different name that still ends in it, and neither overwrites the other.
    EXPECT_EQ(names.size(), 3);
    for (const QString &name : names) {
        if (name != QStringLiteral("TXT.rtf")) {
            EXPECT_TRUE(name.endsWith(QStringLiteral("file.tiff"))) << name.toStdString();
            // A TIFF starts with II or MM, depending on its byte order, and either is accepted
            // here.
            EXPECT_TRUE(package->fileWrappers().value(name).regularFileContents().startsWith("II*")
                        || package->fileWrappers().value(name).regularFileContents().startsWith("MM"));
        }
    }

    const auto read = platform::RtfReader::readPackage(*package);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->string(), QStringLiteral("x") + Attachment + Attachment);
    EXPECT_FALSE(read->attributesAt(1).attachment()->cell()) << "the file holds plain attachments";

    NullTextView view;
    const auto cells = converter.convertFromAttributedString(read, &view);
    ASSERT_TRUE(cells);
    const auto first = cellAt(*cells, 1);
    const auto second = cellAt(*cells, 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->textView(), &view);
    // Zoom, angle and the source are not part of the file.
    EXPECT_FLOAT_EQ(first->zoomScale(), 1.0f);
    EXPECT_FLOAT_EQ(first->angle(), 0.0f);
    EXPECT_TRUE(first->originalFilename().isEmpty());
    // The size is that of the picture itself: 8x6, although the cell was written at half zoom and
    // turned by 90 degrees. Saving therefore costs no pixels, whatever the zoom was.
    EXPECT_EQ(first->originalSize(), QSizeF(8, 6));
    EXPECT_EQ(second->originalSize(), QSizeF(5, 3));
    EXPECT_EQ(first->image().pixelColor(1, 1), QColor(Qt::red));

    EXPECT_EQ(converter.convertAttributedStringToRTFDFileWrapper(std::nullopt, {}), std::nullopt);
}

TEST_F(ConverterTest, PlainAttachmentsBecomeOneCellEachAndOthersStay)
{
    const QByteArray png = encoded(picture(4, 4), "png");
    auto plain = [](const QByteArray &bytes, const QString &name) {
        platform::TextAttributes attributes;
        attributes.setAttachment(platform::TextAttachment(platform::FileWrapper::regularFile(bytes, name)));
        return AttributedString(QString(Attachment), attributes);
    };
    // Two equal pictures side by side share one run.
    const AttributedString text = concat({plain(png, QStringLiteral("p.png")), plain(png, QStringLiteral("p.png")),
                                          plain("%PDF-1.4", QStringLiteral("doc.pdf"))});
    // Three characters but only two runs. A conversion that made one cell per run would give both
    // pictures the same cell, and zooming one would zoom the other; the comparison of a and b
    // below rules that out.
    ASSERT_EQ(text.runs().size(), 2);
    NullTextView view;
    const auto converted = converter.convertFromAttributedString(text, &view);
    ASSERT_TRUE(converted);
    ASSERT_EQ(converted->length(), 3);
    const auto a = cellAt(*converted, 0);
    const auto b = cellAt(*converted, 1);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    // An attachment that is not taken for a picture passes through with its file wrapper and gets
    // no cell.
    EXPECT_FALSE(converted->attributesAt(2).attachment()->cell());
    EXPECT_EQ(converted->attributesAt(2).attachment()->fileWrapper().preferredFilename(), QStringLiteral("doc.pdf"));

    // No text and empty text stay distinct: the first gives nullopt, the second an empty text.
    EXPECT_EQ(converter.convertFromAttributedString(std::nullopt, &view), std::nullopt);
    EXPECT_EQ(converter.convertFromAttributedString(AttributedString(), &view), AttributedString());
}

TEST_F(ConverterTest, CellWalkContinuesBehindEachReplacement)
{
    auto wide = std::make_shared<WideCell>();
    platform::TextAttributes attributes;
    platform::TextAttachment attachment(platform::FileWrapper::regularFile("x", QStringLiteral("x")));
    attachment.setCell(wide);
    attributes.setAttachment(attachment);
    // The same cell twice in one run, then text, then once more.
    AttributedString text(QString(Attachment) + Attachment, attributes);
    text.append(QStringLiteral("ab"), {});
    text.append(QString(Attachment), attributes);

    // The attachments start at 0, 1 and 4. Once the first has become XYZ, the second stands at 0 +
    // 1 + 2 = 3, and after that one has grown too, the third stands at 8. A walk that kept the old
    // positions would look at characters of the replacements and pass over attachments.
    EXPECT_EQ(converter.convertAttributedStringToString(text), QStringLiteral("XYZXYZabXYZ"));
    // One shared cell is called three times: each attachment character counts, not each run or
    // each distinct cell.
    EXPECT_EQ(wide->calls, 3);
}

// The order shown is private data, TIFF, RTFD, RTF, then string. Each pair below lists the losing
// type first, so a reader that simply took the first declared type would fail.
TEST_F(ConverterTest, ReadPrecedence)
{
    auto zoomed = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(10, 10));
    // The private form carries the zoom, so 0.5 on the cell that comes back proves that the
    // private data was read and not the 7x3 TIFF declared before it.
    zoomed->setZoomScale(0.5f);
    const QByteArray privateData = AttachmentCellConverter::archiveAttributedString(pictureText(zoomed));
    const QByteArray tiff = encoded(picture(7, 3), "tiff");
    const QByteArray rtf = "{\\rtf1\\ansi rich}";
    const QByteArray rtfd = *converter.convertAttributedStringToRTFD(AttributedString(QStringLiteral("package")));

    {
        const auto result = converter.readTextFromPasteboard(
            pasteboardWith({{PT::TIFF, tiff}, {SkerritTextPboardType, privateData}}), nullptr);
        const auto *text = std::get_if<AttributedString>(&result);
        ASSERT_TRUE(text) << "private and TIFF";
        const auto cell = cellAt(*text, 0);
        ASSERT_TRUE(cell);
        EXPECT_FLOAT_EQ(cell->zoomScale(), 0.5f);
        EXPECT_EQ(cell->textView(), nullptr);
    }
    {
        const auto result = converter.readTextFromPasteboard(pasteboardWith({{PT::RTFD, rtfd}, {PT::TIFF, tiff}}), nullptr);
        const auto *text = std::get_if<AttributedString>(&result);
        ASSERT_TRUE(text) << "TIFF and RTFD";
        const auto cell = cellAt(*text, 0);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->originalSize(), QSizeF(7, 3));
        // TIFF data on a pasteboard has no file name, so the attachment gets this one.
        EXPECT_EQ(text->attributesAt(0).attachment()->fileWrapper().preferredFilename(), QStringLiteral("image.tiff"));
    }

    // Shift and Alt ask for plain text and give a QString, but only if the pasteboard has a
    // string; otherwise the rich data is read as usual. The forcePlainText default works
    // differently: it leaves the rich types out even if nothing else is there, and its result is
    // still an AttributedString.
    struct Case {
        const char *what;
        QList<std::pair<QString, QVariant>> entries;
        Qt::KeyboardModifiers modifiers;
        bool forcePlain;
        // expected: a plain string, an attributed string's text, or nothing
        std::optional<QString> plain;
        // At most one of plain and attributed is set, and it names the alternative the result must
        // hold. With neither set, the read must give nothing.
        std::optional<QString> attributed;
    } cases[] = {
        {"shift with a string", {{PT::RTF, rtf}, {PT::String, QStringLiteral("typed")}}, Qt::ShiftModifier, false,
         QStringLiteral("typed"), std::nullopt},
        {"alt with a string", {{SkerritTextPboardType, privateData}, {PT::String, QStringLiteral("typed")}},
         Qt::AltModifier, false, QStringLiteral("typed"), std::nullopt},
        {"shift without a string", {{PT::RTF, rtf}}, Qt::ShiftModifier, false, std::nullopt, QStringLiteral("rich")},
        {"control is no plain paste", {{PT::RTF, rtf}, {PT::String, QStringLiteral("typed")}}, Qt::ControlModifier,
         false, std::nullopt, QStringLiteral("rich")},
        {"force plain without a string", {{PT::RTF, rtf}}, Qt::NoModifier, true, std::nullopt, QString()},
        {"force plain with a string", {{PT::RTF, rtf}, {PT::String, QStringLiteral("s")}}, Qt::NoModifier, true,
         std::nullopt, QStringLiteral("s")},
        {"RTFD before RTF", {{PT::RTF, rtf}, {PT::RTFD, rtfd}}, Qt::NoModifier, false, std::nullopt,
         QStringLiteral("package")},
        {"RTF before string", {{PT::String, QStringLiteral("s")}, {PT::RTF, rtf}}, Qt::NoModifier, false, std::nullopt,
         QStringLiteral("rich")},
        {"string alone", {{PT::String, QStringLiteral("s")}}, Qt::NoModifier, false, std::nullopt, QStringLiteral("s")},
        {"nothing readable", {{QStringLiteral("SomethingElse"), QByteArray("x")}}, Qt::NoModifier, false, std::nullopt,
         std::nullopt},
        {"broken private data", {{SkerritTextPboardType, QByteArray("SKTX\x01\x00garbage")}, {PT::String, QStringLiteral("s")}},
         Qt::NoModifier, false, std::nullopt, std::nullopt},
        {"undecodable TIFF", {{PT::TIFF, QByteArray("II*\0broken", 10)}}, Qt::NoModifier, false, std::nullopt,
         std::nullopt},
        {"web links, fewer than two lists", {{WebLinks, QVariantList{QVariantList{QStringLiteral("https://a.example/")}}}},
         Qt::NoModifier, false, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        // Keys and default are both set in every round, so no case inherits the state of the one
        // before.
        modifiers = c.modifiers;
        platform::UserDefaults::standard().setBool(QStringLiteral("forcePlainText"), c.forcePlain);
        const auto result = converter.readTextFromPasteboard(pasteboardWith(c.entries), nullptr);
        if (c.plain) {
            ASSERT_TRUE(std::holds_alternative<QString>(result)) << c.what;
            EXPECT_EQ(std::get<QString>(result), *c.plain) << c.what;
        } else if (c.attributed) {
            ASSERT_TRUE(std::holds_alternative<AttributedString>(result)) << c.what;
            EXPECT_EQ(std::get<AttributedString>(result).string(), *c.attributed) << c.what;
        } else {
            // A chosen type that cannot be decoded also ends here: broken private data gives
            // nothing even with a good string beside it, so the read does not fall back to a
            // lesser type.
            EXPECT_TRUE(std::holds_alternative<std::monostate>(result)) << c.what;
        }
    }
}

TEST_F(ConverterTest, WebLinksShowTitlesOrUrlsAndKeepTheLink)
{
    // Two parallel lists, the URLs and their titles. Four URLs and three titles give three links:
    // the first has no title and shows its URL, the third has an unusable URL and shows its title
    // without a link, and the fourth URL is dropped.
    const QVariantList links{
        QVariantList{QStringLiteral("https://a.example/"), QStringLiteral("https://b.example/x"),
                     QStringLiteral("no url at all: %zz"), QStringLiteral("https://c.example/")},
        QVariantList{QString(), QStringLiteral("Bee"), QStringLiteral("Broken")}};
    const auto result = converter.readTextFromPasteboard(pasteboardWith({{WebLinks, links}}), nullptr);
    const auto *text = std::get_if<AttributedString>(&result);
    ASSERT_TRUE(text);
    const QString first = QStringLiteral("https://a.example/");
    // Up to the shorter list, nothing in between.
    EXPECT_EQ(text->string(), first + QStringLiteral("BeeBroken"));
    EXPECT_EQ(text->attributesAt(0).link(), first);
    EXPECT_EQ(text->attributesAt(first.size()).link(), QStringLiteral("https://b.example/x"));
    // Adding 3 steps over "Bee" to the first character of "Broken".
    EXPECT_TRUE(text->attributesAt(first.size() + 3).link().isEmpty());
}

TEST_F(ConverterTest, FileNamesGiveOnlyPicturesAsPlainAttachments)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("names"));
    const QByteArray png = encoded(picture(3, 3), "png");
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/notes.txt"), "just text"));
    ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/shot.png"), png));
    // A text file, a picture and a path with no file behind it. The last two kinds of failure are
    // silent: both paths are skipped, leaving neither an error nor a gap in the text.
    const QVariantList paths{folder + QStringLiteral("/notes.txt"), folder + QStringLiteral("/shot.png"),
                             folder + QStringLiteral("/gone.png")};

    const auto result = converter.readTextFromPasteboard(pasteboardWith({{PT::Filenames, paths}}), nullptr);
    const auto *text = std::get_if<AttributedString>(&result);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), QString(Attachment));
    const auto &attachment = text->attributesAt(0).attachment();
    // At this stage the attachment holds the file's own bytes under its own name, with no encoding
    // in between. The cell comes from the convertFromAttributedString call below.
    EXPECT_FALSE(attachment->cell());
    EXPECT_EQ(attachment->fileWrapper().preferredFilename(), QStringLiteral("shot.png"));
    EXPECT_EQ(attachment->fileWrapper().regularFileContents(), png);

    NullTextView view;
    EXPECT_TRUE(cellAt(*converter.convertFromAttributedString(*text, &view), 0));

    EXPECT_TRUE(AttachmentCellConverter::fileIsPicture(folder + QStringLiteral("/shot.png")));
    EXPECT_FALSE(AttachmentCellConverter::fileIsPicture(folder + QStringLiteral("/notes.txt")));
}

TEST_F(ConverterTest, PromisedFilesAreWrittenOnceUnderFreeNames)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("drop"));
    Pasteboard pasteboard;
    converter.writeAttributedString(pictureText(picture(5, 5)), pasteboard);
    EXPECT_EQ(pasteboard.fulfilPromise(folder), QStringList{QStringLiteral("Picture.tiff")});
    // Fulfilling the promise through the pasteboard has used up the one in the converter, so
    // asking again names no file and a drop cannot be written twice.
    EXPECT_EQ(converter.namesOfPromisedFilesDroppedAtDestination(folder), QStringList());

    converter.writeAttributedString(pictureText(picture(5, 5)), pasteboard);
    // Picture.tiff is already there from the first promise, so a number is added instead of
    // overwriting it.
    EXPECT_EQ(converter.namesOfPromisedFilesDroppedAtDestination(folder), QStringList{QStringLiteral("Picture-2.tiff")});

    // A write that fails names nothing and the promise is still spent.
    converter.writeAttributedString(pictureText(picture(5, 5)), pasteboard);
    EXPECT_EQ(converter.namesOfPromisedFilesDroppedAtDestination(folder + QStringLiteral("/missing")), QStringList());
    EXPECT_EQ(converter.namesOfPromisedFilesDroppedAtDestination(folder), QStringList());

    // A name from another program's private data stays inside the folder.
    RBGraphicAttachmentCell::Archive hostile;
    hostile.originalFilename = QStringLiteral("../../escape.png");
    // A cell with source data is written under the name of its source instead of as Picture.tiff,
    // which is how this name gets to the file system at all.
    hostile.originalData = QByteArrayLiteral("bytes");
    hostile.picture = encoded(picture(2, 2), "tiff");
    auto cell = RBGraphicAttachmentCell::cellFromArchive(hostile);
    ASSERT_TRUE(cell);
    converter.writeAttributedString(pictureText(cell), pasteboard);
    // Only the last part of the name is used, so ../../escape.png becomes escape.png in the folder
    // that was asked for.
    EXPECT_EQ(converter.namesOfPromisedFilesDroppedAtDestination(folder), QStringList{QStringLiteral("escape.png")});
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/escape.png")));
}

// The picture itself comes from the TIFF. The promise beside it adds the source: the converter has
// the drag write its file into a folder, then keeps that file's name and bytes on the cell.
TEST_F(ConverterTest, TiffDropKeepsThePromisedFileAsSource)
{
    const QByteArray tiff = encoded(picture(4, 4), "tiff");
    const auto entries = QList<std::pair<QString, QVariant>>{
        {PT::TIFF, tiff}, {PT::FilesPromise, QVariantList{QStringLiteral("RBGraphicAttachmentCell")}}};

    PromisingDrag drag(QStringLiteral("dragged.png"));
    const auto withSource = converter.readTextFromPasteboard(pasteboardWith(entries), &drag);
    const auto cell = cellAt(std::get<AttributedString>(withSource), 0);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->originalFilename(), QStringLiteral("dragged.png"));
    EXPECT_EQ(cell->originalData(), QByteArrayLiteral("source bytes"));
    // The drag writes the file on its own, so the folder it is given has to exist.
    EXPECT_TRUE(QFileInfo(drag.asked).isDir());

    // A promised name with a path in it costs only the source. The picture still arrives from the
    // TIFF, but with neither a file name nor source bytes.
    PromisingDrag escaping(QStringLiteral("../../etc/passwd"));
    const auto noSource = converter.readTextFromPasteboard(pasteboardWith(entries), &escaping);
    const auto plainCell = cellAt(std::get<AttributedString>(noSource), 0);
    ASSERT_TRUE(plainCell);
    EXPECT_TRUE(plainCell->originalFilename().isEmpty());
    EXPECT_TRUE(plainCell->originalData().isEmpty());

    // Without a drag there is nobody to ask for the promised file, so the same entries give a
    // picture without a source.
    const auto fromNil = converter.readTextFromPasteboard(pasteboardWith(entries), nullptr);
    EXPECT_TRUE(cellAt(std::get<AttributedString>(fromNil), 0)->originalData().isEmpty());
}

TEST_F(ConverterTest, UnchangedPicturesAreNotEncodedAgainOnSave)
{
    // As the note file holds it: a plain attachment with TIFF bytes.
    const QByteArray tiff = encoded(picture(20, 10), "tiff");
    platform::TextAttributes attributes;
    attributes.setAttachment(platform::TextAttachment(platform::FileWrapper::regularFile(tiff, QStringLiteral("file.tiff"))));
    NullTextView view;
    const auto loaded = converter.convertFromAttributedString(AttributedString(QString(Attachment), attributes), &view);
    ASSERT_TRUE(loaded);
    const auto cell = cellAt(*loaded, 0);
    ASSERT_TRUE(cell);
    // Compares addresses, not contents. The same address means that the cell shares the buffer it
    // was loaded from; equal contents would also pass if the picture had been encoded again with
    // the same result.
    EXPECT_EQ(cell->tiffRepresentation().constData(), tiff.constData());

    // The second round shows that the first save did not replace the bytes the cell holds.
    for (int save = 0; save < 2; ++save) {
        const auto package = converter.convertAttributedStringToRTFDFileWrapper(loaded, {});
        ASSERT_TRUE(package);
        EXPECT_EQ(package->fileWrappers().value(QStringLiteral("file.tiff")).regularFileContents().constData(),
                  tiff.constData())
            << "save " << save;
    }

    // A picture that did not come as TIFF is encoded on the first save only.
    auto fresh = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(20, 10));
    const AttributedString text = pictureText(fresh);
    const auto first = converter.convertAttributedStringToRTFDFileWrapper(text, {});
    const auto second = converter.convertAttributedStringToRTFDFileWrapper(text, {});
    // Both packages are still alive here, so equal addresses mean one shared buffer and not freed
    // memory that was used again for the second encoding.
    EXPECT_EQ(first->fileWrappers().value(QStringLiteral("file.tiff")).regularFileContents().constData(),
              second->fileWrappers().value(QStringLiteral("file.tiff")).regularFileContents().constData());
}

TEST_F(ConverterTest, PrivateFormRoundTripsTextCellsAndOtherAttachments)
{
    auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(12, 8, Qt::red));
    cell->setZoomScale(0.75f);
    cell->setAngle(270);
    cell->setOriginal("orig", QStringLiteral("o.jpg"));
    NullTextView view;
    // The cell is given a view so that the null textView after decoding shows that the tie to a
    // view is not archived.
    cell->setTextView(&view);
    platform::TextAttributes bold;
    platform::TextFont font;
    font.postScriptName = QStringLiteral("Helvetica-Bold");
    font.pointSize = 18;
    font.bold = true;
    bold.setFont(font);
    platform::TextAttributes pdf;
    pdf.setAttachment(platform::TextAttachment(platform::FileWrapper::regularFile("%PDF-1.4", QStringLiteral("doc.pdf"))));
    const AttributedString text = concat({AttributedString(QStringLiteral("Hello "), bold), pictureText(cell),
                                          AttributedString(QString(Attachment), pdf), AttributedString(QStringLiteral(" end"))});

    const auto back = AttachmentCellConverter::unarchiveAttributedString(AttachmentCellConverter::archiveAttributedString(text));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->string(), text.string());
    EXPECT_EQ(back->attributesAt(0).font()->pointSize, 18);
    // "Hello " takes positions 0 to 5, so the picture is at 6 and the PDF at 7.
    const auto decoded = cellAt(*back, 6);
    ASSERT_TRUE(decoded);
    // Decoding makes a new cell, so changes to a pasted picture leave the one it was copied from
    // alone.
    EXPECT_NE(decoded, cell);
    EXPECT_FLOAT_EQ(decoded->zoomScale(), 0.75f);
    EXPECT_FLOAT_EQ(decoded->angle(), 270.0f);
    EXPECT_EQ(decoded->originalData(), QByteArrayLiteral("orig"));
    EXPECT_EQ(decoded->originalFilename(), QStringLiteral("o.jpg"));
    EXPECT_EQ(decoded->textView(), nullptr);
    const auto &other = back->attributesAt(7).attachment();
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->cell());
    EXPECT_EQ(other->fileWrapper().regularFileContents(), QByteArrayLiteral("%PDF-1.4"));
}

TEST_F(ConverterTest, HostilePrivateAndPackageDataGiveNothing)
{
    const QByteArray good = AttachmentCellConverter::archiveAttributedString(
        concat({AttributedString(QStringLiteral("hi")), pictureText(picture(3, 3))}));
    // Shows that the full archive is readable. Without this, the prefix checks would also pass
    // with a reader that refuses everything.
    ASSERT_TRUE(AttachmentCellConverter::unarchiveAttributedString(good));
    // Starts at 0, which covers empty input, and ends before the full length. Steps of 7 make the
    // cuts fall at different places within the fields.
    for (qsizetype n = 0; n < good.size(); n += 7)
        EXPECT_FALSE(AttachmentCellConverter::unarchiveAttributedString(good.left(n))) << "prefix " << n;
    // The reader must use up its input exactly: one byte too many is refused like one too few.
    EXPECT_FALSE(AttachmentCellConverter::unarchiveAttributedString(good + "x"));

    // The helpers spell out the package format by hand. A node starts with its kind: 1 is a file,
    // followed by a 64-bit length and its bytes; 2 is a folder, followed by a 32-bit count and,
    // for each entry, a name and a node. A name is a 64-bit length and its bytes.
    auto node = [](quint8 kind) { return QByteArray(1, char(kind)); };
    auto u32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
    auto u64 = [](quint64 v) { return QByteArray(reinterpret_cast<const char *>(&v), 8); };
    auto name = [&](const QByteArray &n) { return u64(quint64(n.size())) + n; };
    // The size 2 is needed to keep the zero byte of the version, at which a plain C string would
    // end. The header is 4 + 2 = 6 bytes.
    const QByteArray header = QByteArrayLiteral("SKPK") + QByteArray("\x01\x00", 2);

    // A hundred folders, each the single entry of the one around it, with an empty file at the
    // bottom. The data is complete, so its depth is the one reason to refuse it.
    QByteArray deep = header;
    for (int i = 0; i < 100; ++i)
        deep += node(2) + u32(1) + name("d");
    deep += node(1) + u64(0);

    // The name with a NUL needs its explicit size of 3; otherwise it would end after the first
    // letter and be the valid name "a". The huge entry count and the file length of 2 to the 40th
    // have no bytes behind them, so they must be held against the input that is left.
    struct Case {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"parent folder name", header + node(2) + u32(1) + name("..") + node(1) + u64(0)},
        {"slash in a name", header + node(2) + u32(1) + name("a/b") + node(1) + u64(0)},
        {"NUL in a name", header + node(2) + u32(1) + name(QByteArray("a\0b", 3)) + node(1) + u64(0)},
        {"empty name", header + node(2) + u32(1) + name("") + node(1) + u64(0)},
        {"duplicate name", header + node(2) + u32(2) + name("a") + node(1) + u64(0) + name("a") + node(1) + u64(0)},
        {"too many entries", header + node(2) + u32(0xFFFFFFFFu)},
        {"file larger than the input", header + node(2) + u32(1) + name("a") + node(1) + u64(quint64(1) << 40)},
        {"nested too deep", deep},
        {"unknown kind", header + node(7)},
        {"root is a file", header + node(1) + u64(0)},
        {"wrong version", QByteArrayLiteral("SKPK") + QByteArray("\x02\x00", 2) + node(2) + u32(0)},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(AttachmentCellConverter::unflattenPackage(c.bytes)) << c.what;
    // The smallest valid package, a header and an empty root folder, is accepted. This shows that
    // the cases above are not refused because of the header or the helpers.
    EXPECT_TRUE(AttachmentCellConverter::unflattenPackage(header + node(2) + u32(0)));
}
