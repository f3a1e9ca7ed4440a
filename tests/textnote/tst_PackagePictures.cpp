// Pictures of RTFD notes through the text note as it runs (converter, picture cells, the live
// text view that fits them to its width): an edited note writes its pictures back under their
// names with their bytes and sizes, a picture its package does not hold yet keeps its
// reference, and new pictures get names of their own and their shown size.
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/GraphicAttachmentCellOwnerTextView.h"
#include "app/textnote/RBGraphicAttachmentCell.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/text/TextStorage.h"
#include "tests/support/TestSupport.h"
#include "tests/textnote/ImageBytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

using platform::AttributedString;

const QString Fixtures = QStringLiteral("rtf");

// Copies one level of files, hidden ones included, and no subfolders. QFile::copy does not
// overwrite, so a name that already exists in the target makes this return false with the files
// before it already copied.
bool copyFolder(const QString &from, const QString &to)
{
    if (!QDir().mkpath(to))
        return false;
    for (const QString &name : QDir(from).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    }
    return true;
}

// The NeXTGraphic groups of a TXT.rtf: "name|width x height", in text order.
QStringList graphicsOf(const QByteArray &txt)
{
    // The name runs up to the next backslash, so it carries the blank before \width and is trimmed
    // below. The size part is optional: "{\NeXTGraphic file.tiff \width600 \height400" becomes
    // "file.tiff|600x400", while a group without sizes becomes "name|x".
    static const QRegularExpression group(QStringLiteral("\\{\\\\NeXTGraphic ([^\\\\]*)(\\\\width(\\d+) \\\\height(\\d+))?"));
    QStringList out;
    for (const QRegularExpressionMatch &m : group.globalMatch(QString::fromLatin1(txt)))
        out << m.captured(1).trimmed() + QLatin1Char('|') + m.captured(3) + QLatin1Char('x') + m.captured(4);
    return out;
}

// One string per list lets a failed EXPECT_EQ print both sides as text, and a change of order
// counts as a difference.
std::string lines(const QStringList &list)
{
    return list.join(QLatin1Char('\n')).toStdString();
}

QString nameOf(const QString &graphic)
{
    return graphic.section(QLatin1Char('|'), 0, 0);
}

QByteArray txtOf(const QString &package)
{
    return testsupport::readFile(package + QStringLiteral("/TXT.rtf"));
}

// Returns null when the read fails. The window controllers have to be made here because openPage
// takes its controller from the document.
std::unique_ptr<RBDocument> openNote(const QString &path)
{
    auto doc = std::make_unique<RBDocument>();
    platform::Error error;
    if (!doc->initWithContentsOfURL(path, RTFDDocumentType, &error))
        return nullptr;
    doc->makeWindowControllers();
    return doc;
}

// The note's page as an expansion builds it, narrower than the wide pictures.
RBNoteTextView *openPage(RBDocument &doc)
{
    auto *controller = dynamic_cast<RBTextViewWindowController *>(doc.windowController());
    if (!controller)
        return nullptr;
    // The text view is asked for after the content window has been generated and set, so keep this
    // order.
    controller->setContentWindow(controller->generateContentWindowInScreen(platform::Screen()));
    RBNoteTextView *view = controller->textView();
    if (!view)
        return nullptr;
    // The width of 400 is the limit the size checks in the first test are written against; change
    // both together.
    view->resize(400, 500);
    view->show();
    // Lets events still queued by the resize and the show run, so the cells are looked at after
    // them.
    QCoreApplication::processEvents();
    return view;
}

// Sends real key events with the caret at index 0, so the text lands in front of the pictures and
// a second call lands in front of the first: "x" and then "y" read "yx".
void typeAtStart(RBNoteTextView &view, const QString &text)
{
    view.setSelectedRange({0, 0});
    QTest::keyClicks(&view, text);
}

bool save(RBDocument &doc)
{
    // Starts as false, so a completion that has not run counts as a failed save just like one that
    // reports an error. The lambda holds a reference to this local, so the result has to arrive
    // before saveToURL returns.
    bool ok = false;
    doc.saveToURL(doc.fileURL(), doc.fileType(), platform::SaveOperation::Save, [&](const platform::Error &e) { ok = !e; });
    return ok;
}

// Attachments without a cell, such as a picture whose file is missing, and those with another kind
// of cell are skipped, so the count covers raster pictures shown by a picture cell. The list
// shares ownership of the cells.
QList<std::shared_ptr<RBGraphicAttachmentCell>> cellsOf(const platform::TextStorage &storage)
{
    QList<std::shared_ptr<RBGraphicAttachmentCell>> cells;
    for (const auto &[index, attachment] : storage.attachmentsInRange({0, storage.length()}))
        if (auto cell = std::dynamic_pointer_cast<RBGraphicAttachmentCell>(attachment.cell()))
            cells.append(cell);
    return cells;
}

// Stands in as the owner the converter is given when no live view is wanted: it ignores updates,
// drags and selections and reports empty results, so nothing is fitted to a width here.
class NullTextView : public GraphicAttachmentCellOwnerTextView {
public:
    void graphicAttachmentCellUpdated(RBGraphicAttachmentCell *) override {}
    QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInRange(platform::TextRange) const override { return {}; }
    QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInSelectedRange() const override { return {}; }
    void graphicAttachmentCellDragged(RBGraphicAttachmentCell *, quint32) override {}
    void setSelectedRange(platform::TextRange) override {}
    platform::TextRange selectedRange() const override { return {}; }
};

} // namespace

// Runs each package through open, layout, one typed letter and save, then compares the result with
// the untouched fixture. The edit matters, since the point is what the writer makes of the
// pictures after a change.
TEST(PackagePictures, EditedNotesKeepTheirPictureFilesNamesAndSizes)
{
    const struct {
        const char *package;
        int cells;   // raster pictures, shown by picture cells; the PDFs of d005 stay plain files
    } rows[] = {{"d001.rtfd", 1}, {"d002.rtfd", 6}, {"d004.rtfd", 2}, {"d005.rtfd", 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.package);
        const QString original = testsupport::fixturePath(Fixtures + QLatin1Char('/') + QLatin1String(row.package));
        // Works on a copy in a temporary folder, because the save writes to the path the note was
        // opened from.
        const QString path = testsupport::makeTempDir(QStringLiteral("pictures")) + QStringLiteral("/Note.rtfd");
        ASSERT_TRUE(copyFolder(original, path));
        const QStringList graphics = graphicsOf(txtOf(original));
        // With an empty list the comparisons further down would pass without checking a single
        // picture.
        ASSERT_FALSE(graphics.isEmpty());

        auto doc = openNote(path);
        ASSERT_TRUE(doc);
        RBNoteTextView *view = openPage(*doc);
        ASSERT_TRUE(view);
        const QString before = view->textStorage()->string();
        const QList<std::shared_ptr<RBGraphicAttachmentCell>> cells = cellsOf(*view->textStorage());
        ASSERT_EQ(cells.size(), row.cells);
        for (const auto &cell : cells) {
            // Shown at the size the text gives, fitted into the page by zoom alone.
            EXPECT_LE(cell->cellSize().width(), 400);
            // A picture wider than the page must have been scaled down, while originalSize keeps
            // the unscaled width. Narrower pictures make no demand on the zoom.
            if (cell->originalSize().width() > 400) {
                EXPECT_LT(cell->zoomScale(), 1.0f);
            }
        }

        typeAtStart(*view, QStringLiteral("x"));
        ASSERT_TRUE(save(*doc));
        ASSERT_EQ(doc->fileURL(), path);
        ASSERT_TRUE(QFileInfo(path).isDir());
        EXPECT_TRUE(txtOf(path) != txtOf(original)) << "the text changed and is written";
        // Compares names, sizes and order with the fixture. The zoom that fitted a wide picture
        // into 400 must therefore not leak into the written width and height.
        EXPECT_EQ(lines(graphicsOf(txtOf(path))), lines(graphics));
        // Goes by the names in the text and not by the cells, so the PDFs of d005, which have no
        // picture cell, are compared byte for byte too.
        for (const QString &graphic : graphics) {
            const QString name = nameOf(graphic);
            EXPECT_TRUE(testsupport::readFile(path + QLatin1Char('/') + name) == testsupport::readFile(original + QLatin1Char('/') + name))
                << name.toStdString();
        }
        const std::optional<AttributedString> reread = platform::RtfReader::readPath(path);
        ASSERT_TRUE(reread);
        // The reader sees the old text with just the typed letter in front, which shows that no
        // attachment character was lost or doubled.
        EXPECT_EQ(reread->string(), QStringLiteral("x") + before);
    }
}

// Follows one picture through three states: referenced but absent, present on disk while the open
// note still holds the bare reference, and loaded after a revert.
TEST(PackagePictures, APictureThePackageLacksKeepsItsReferenceUntilItArrives)
{
    const QString original = testsupport::fixturePath(Fixtures + QStringLiteral("/d002.rtfd"));
    const QString late = QStringLiteral("3__#$!@%!#__unknown.png");
    const QString path = testsupport::makeTempDir(QStringLiteral("late-picture")) + QStringLiteral("/Note.rtfd");
    ASSERT_TRUE(copyFolder(original, path));
    ASSERT_TRUE(QFile::remove(path + QLatin1Char('/') + late));
    const QStringList graphics = graphicsOf(txtOf(original));
    ASSERT_TRUE(graphics.contains(late + QStringLiteral("|5620x4180")));
    // Listed after the removal, so it holds TXT.rtf and the remaining pictures but not the late
    // one. It is the expected folder content after the first save.
    const QStringList others = QDir(path).entryList(QDir::Files | QDir::NoDotAndDotDot);

    auto doc = openNote(path);
    ASSERT_TRUE(doc);
    RBNoteTextView *view = openPage(*doc);
    ASSERT_TRUE(view);
    // This reference and the lambda that captures it are used again after the revert, so the test
    // relies on the revert refilling the same storage object.
    platform::TextStorage &storage = *view->textStorage();
    // Finds the picture in either state: by missingFilename while the file is absent, or by the
    // package file of its cell once it is loaded. The result is a copy of the entry, so it must be
    // looked up again after a revert.
    const auto attachmentNamed = [&](const QString &name) -> std::optional<std::pair<qsizetype, platform::TextAttachment>> {
        for (const auto &entry : storage.attachmentsInRange({0, storage.length()})) {
            const platform::TextAttachment &a = entry.second;
            if (a.missingFilename() == name
                || (a.cell() && std::dynamic_pointer_cast<RBGraphicAttachmentCell>(a.cell())
                    && std::dynamic_pointer_cast<RBGraphicAttachmentCell>(a.cell())->packageFile().filename() == name))
                return entry;
        }
        return std::nullopt;
    };
    std::optional<std::pair<qsizetype, platform::TextAttachment>> reference = attachmentNamed(late);
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->second.isMissingFile());
    EXPECT_FALSE(reference->second.cell());
    // The size comes from the text alone, as there is no file to measure. RTF counts in twentieths
    // of a point: 5620 / 20 = 281 and 4180 / 20 = 209.
    EXPECT_EQ(reference->second.bounds(), QSizeF(281, 209));
    // The complete package gives six picture cells, as the first test expects, and the missing one
    // has none.
    EXPECT_EQ(cellsOf(storage).size(), 5);

    // Edited and saved: still a package, the reference written back, no file made or lost.
    typeAtStart(*view, QStringLiteral("x"));
    ASSERT_TRUE(save(*doc));
    ASSERT_EQ(doc->fileURL(), path);
    EXPECT_EQ(doc->fileType(), RTFDDocumentType);
    // The absent picture must be written with its old name and 5620x4180, although the package has
    // no image to take a size from.
    EXPECT_EQ(lines(graphicsOf(txtOf(path))), lines(graphics));
    EXPECT_EQ(lines(QDir(path).entryList(QDir::Files | QDir::NoDotAndDotDot)), lines(others));
    for (const QString &name : others) {
        // TXT.rtf differs by the typed letter, so it is left out of the byte comparison.
        if (name != QStringLiteral("TXT.rtf")) {
            EXPECT_TRUE(testsupport::readFile(path + QLatin1Char('/') + name) == testsupport::readFile(original + QLatin1Char('/') + name))
                << name.toStdString();
        }
    }

    // The picture arrives while the note is open and is edited again: the save keeps it.
    ASSERT_TRUE(QFile::copy(original + QLatin1Char('/') + late, path + QLatin1Char('/') + late));
    // A second edit gives the next save a new change to write. The attachment found above had no
    // file, so the save must keep a file that was not there when the note was read.
    typeAtStart(*view, QStringLiteral("y"));
    ASSERT_TRUE(save(*doc));
    EXPECT_TRUE(testsupport::readFile(path + QLatin1Char('/') + late) == testsupport::readFile(original + QLatin1Char('/') + late));
    EXPECT_EQ(lines(graphicsOf(txtOf(path))), lines(graphics));

    // Read again, as the folder watch does: the note shows the picture.
    ASSERT_TRUE(doc->revertToContentsOfURL(path, RTFDDocumentType));
    // The earlier value describes the missing reference from before the revert and would still say
    // so.
    reference = attachmentNamed(late);
    ASSERT_TRUE(reference);
    const auto cell = std::dynamic_pointer_cast<RBGraphicAttachmentCell>(reference->second.cell());
    ASSERT_TRUE(cell);
    // 562x418 pixels shown at 281x209 are two pixels per point, so the shown size follows the text
    // and not the pixel count.
    EXPECT_EQ(cell->image().size(), QSize(562, 418));
    EXPECT_EQ(cell->originalSize(), QSizeF(281, 209));
    EXPECT_EQ(cellsOf(storage).size(), 6);
    EXPECT_TRUE(storage.string().startsWith(QStringLiteral("yx")));
}

// Builds a text of three pasted pictures followed by a note that already owns "file.tiff", then
// checks names, sizes and bytes in the package made from it, without writing that package to disk.
TEST(PackagePictures, NewPicturesTakeFreeNamesAndTheirShownSize)
{
    AttachmentCellConverter converter;
    NullTextView view;
    const auto pngAt = [](int width, int height, int dotsPerMeter) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        // A value of 0 skips both setters, which gives the "no density" row.
        if (dotsPerMeter)
            image.setDotsPerMeterX(dotsPerMeter), image.setDotsPerMeterY(dotsPerMeter);
        return encoded(image, "png");
    };

    // A note saved before: its picture is "file.tiff" as the converter names new pictures.
    const QString path = testsupport::makeTempDir(QStringLiteral("new-pictures")) + QStringLiteral("/Note.rtfd");
    QImage ownPicture(30, 20, QImage::Format_ARGB32);
    ownPicture.fill(Qt::yellow);
    const QByteArray own = encoded(ownPicture, "tiff");
    ASSERT_TRUE(QDir().mkpath(path));
    ASSERT_TRUE(testsupport::writeFile(path + QStringLiteral("/file.tiff"), own));
    // The newline ends the \height400 control word. The escape \xac stops at the brace because
    // that is no hex digit; a following digit or a letter from a to f would be taken into it. The
    // size is 30x20 points in twentieths, hence 600 and 400.
    ASSERT_TRUE(testsupport::writeFile(path + QStringLiteral("/TXT.rtf"),
                                       "{\\rtf1\\ansi{{\\NeXTGraphic file.tiff \\width600 \\height400\n}\xac}}"));
    const auto read = converter.convertFromAttributedString(platform::RtfReader::readPath(path), &view);
    ASSERT_TRUE(read);

    // Pictures pasted in front of it, as a 2x screenshot, one that states 72 dpi and one that
    // states no density: their shown sizes are half, all and all of their pixels.
    const struct {
        // Density is given in dots per metre: 5669 * 0.0254 is about 144 dpi, so 100x40 pixels
        // show as 100 * 72 / 144 = 50 by 20. 2835 is about 72 dpi and leaves 100x40.
        const char *what;
        int dotsPerMeter;
        QSizeF shown;
    } rows[] = {{"144 dpi", 5669, {50, 20}}, {"72 dpi", 2835, {100, 40}}, {"no density", 0, {100, 40}}};
    AttributedString text;
    for (const auto &row : rows) {
        platform::Pasteboard pasteboard;
        pasteboard.declareTypes({platform::PasteboardType::TIFF});
        // The PNG is decoded and encoded again as TIFF, the type the pasteboard declares, so the
        // density has to survive both steps for the first row to come out at 50x20.
        const QImage image = RBGraphicAttachmentCell::decodePicture(pngAt(100, 40, row.dotsPerMeter));
        pasteboard.setData(encoded(image, "tiff"), platform::PasteboardType::TIFF);
        const auto pasted = converter.readTextFromPasteboard(pasteboard, nullptr);
        ASSERT_TRUE(std::holds_alternative<AttributedString>(pasted)) << row.what;
        const AttributedString &picture = std::get<AttributedString>(pasted);
        // The pasted text is expected to carry the picture on its first character, hence index 0.
        const auto cell = std::dynamic_pointer_cast<RBGraphicAttachmentCell>(picture.attributesAt(0).attachment()->cell());
        ASSERT_TRUE(cell) << row.what;
        EXPECT_EQ(cell->originalSize(), row.shown) << row.what;
        text.append(picture);
    }
    // The note's own picture comes last on purpose: handing out names in text order without regard
    // to it would give "file.tiff" to a pasted picture.
    text.append(*read);

    const auto package = converter.convertAttributedStringToRTFDFileWrapper(text, {});
    ASSERT_TRUE(package);
    const QMap<QString, platform::FileWrapper> files = package->fileWrappers();
    EXPECT_TRUE(files.value(QStringLiteral("file.tiff")).regularFileContents() == own) << "the note's own file keeps its name";
    // Three pasted pictures, the note's own file and TXT.rtf.
    EXPECT_EQ(files.size(), 5);
    // Shown sizes times twenty: 50x20 gives 1000x400, 100x40 gives 2000x800 and 30x20 gives
    // 600x400. The pasted pictures get numbered prefixes in text order, and the one with the plain
    // name stays as it was.
    EXPECT_EQ(lines(graphicsOf(files.value(QStringLiteral("TXT.rtf")).regularFileContents())),
              lines({QStringLiteral("1__#$!@%!#__file.tiff|1000x400"), QStringLiteral("2__#$!@%!#__file.tiff|2000x800"),
                           QStringLiteral("3__#$!@%!#__file.tiff|2000x800"), QStringLiteral("file.tiff|600x400")}));
    // TIFF data starts with "II*" in little-endian and "MM" in big-endian order, so either mark is
    // accepted for a picture file.
    for (const QString &name : files.keys()) {
        if (name != QStringLiteral("TXT.rtf")) {
            EXPECT_TRUE(files.value(name).regularFileContents().startsWith("II*") || files.value(name).regularFileContents().startsWith("MM"))
                << name.toStdString();
        }
    }
}
