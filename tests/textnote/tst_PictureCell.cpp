/*
 * Checks the cell that holds one picture in a note's text: its size, zoom and rotation, its
 * drawing, its archive and TIFF forms, the files it writes, and its answers to the mouse and the
 * context menu. Cells straight from the factory have no text view; boundCell attaches a
 * RecordingTextView, whose stored values show what the cell reported to its owner. Archives pass
 * through encode, decode and cellFromArchive, where decode rejects malformed bytes and
 * cellFromArchive corrects odd values or refuses an undecodable picture. Tests that touch the disk
 * work in temporary folders.
 */
#include "app/textnote/GraphicAttachmentCellOwnerTextView.h"
#include "app/textnote/RBGraphicAttachmentCell.h"
#include "platform/pasteboard/Pasteboard.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <cmath>
#include <limits>

#include <unistd.h>

namespace {

// The left width / 2 columns take one colour and the rest the other, so an odd width gives the
// extra column to the right: 333 splits into 166 and 167. Together the fills cover the whole
// image, which matters because QImage leaves new pixels uninitialised.
QImage picture(int width, int height, QColor left = Qt::red, QColor right = Qt::blue)
{
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter p(&image);
    p.fillRect(0, 0, width / 2, height, left);
    p.fillRect(width / 2, 0, width - width / 2, height, right);
    return image;
}

// Keeps the last selection and drag and counts the updates, so that a test can read what a cell
// told its view. Both range queries answer an empty list.
class RecordingTextView : public GraphicAttachmentCellOwnerTextView {
public:
    void graphicAttachmentCellUpdated(RBGraphicAttachmentCell *) override { ++updates; }
    QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInRange(platform::TextRange) const override { return {}; }
    QList<RBGraphicAttachmentCell *> graphicAttachmentCellArrayInSelectedRange() const override { return {}; }
    void graphicAttachmentCellDragged(RBGraphicAttachmentCell *cell, quint32 index) override
    {
        draggedCell = cell;
        draggedIndex = index;
    }
    void setSelectedRange(platform::TextRange range) override { selection = range; }
    platform::TextRange selectedRange() const override { return selection; }

    int updates = 0;
    RBGraphicAttachmentCell *draggedCell = nullptr;
    quint32 draggedIndex = 0;
    // Starts at a range no test selects, so a later {7, 1} must have come from the cell.
    platform::TextRange selection{-1, -1};
};

// Callers declare the view before the cell, so that the cell is destroyed first and does not
// outlive the view it was given.
std::shared_ptr<RBGraphicAttachmentCell> boundCell(const QImage &image, GraphicAttachmentCellOwnerTextView *view)
{
    auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(image);
    cell->setTextView(view);
    return cell;
}

} // namespace

TEST(PictureCell, CellSizeScalesTruncatesAndSwapsOnQuarterTurns)
{
    // Each side is multiplied by the zoom and truncated, and only then do 90 and 270 degrees swap
    // the sides: 333x100 at 0.3 gives 99x30, and at 270 degrees 30x99.
    struct Case {
        int w, h;
        float zoom, angle;
        QSizeF expected;
    } cases[] = {
        {800, 400, 1.0f, 0, {800, 400}},
        {800, 400, 0.5f, 0, {400, 200}},
        {801, 401, 0.5f, 0, {400, 200}},     // 400.5 and 200.5 truncated
        {333, 100, 0.3f, 0, {99, 30}},       // 99.9 truncated, never rounded up
        {100, 50, 1.0f, 90, {50, 100}},
        {100, 50, 1.0f, 180, {100, 50}},
        {333, 100, 0.3f, 270, {30, 99}},
    };
    for (const Case &c : cases) {
        auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(c.w, c.h));
        cell->setZoomScale(c.zoom);
        cell->setAngle(c.angle);
        EXPECT_EQ(cell->cellSize(), c.expected) << c.w << "x" << c.h << " zoom " << c.zoom << " angle " << c.angle;
        // Neither zoom nor rotation shifts the baseline; the offset stays at zero in all cases.
        EXPECT_EQ(cell->cellBaselineOffset(), QPointF(0, 0));
    }
}

TEST(PictureCell, FitToSizeOnlyShrinksAndOnlyBoundCellsFollow)
{
    RecordingTextView view;
    auto bound = boundCell(picture(800, 300), &view);
    // Both limits exceed 800x300, so there is nothing to shrink and the zoom stays at 1.
    bound->fitToSize({900, 500});
    EXPECT_FLOAT_EQ(bound->zoomScale(), 1.0f);
    // The width decides here: 400 / 800 gives 0.5, which turns 800x300 into 400x150.
    bound->fitToSize({400, 500});
    EXPECT_FLOAT_EQ(bound->zoomScale(), 0.5f);
    EXPECT_EQ(bound->cellSize(), QSizeF(400, 150));
    bound->fitToSize({900, 500});   // wider than the picture again: no growing back
    EXPECT_FLOAT_EQ(bound->zoomScale(), 0.5f);
    bound->fitToSize({0, 500});     // a collapsed view must not zero the zoom
    EXPECT_FLOAT_EQ(bound->zoomScale(), 0.5f);

    auto unbound = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(800, 300));
    unbound->setZoomScale(0.75f);
    // A width of 400 would ask for a zoom of 0.5, but a cell without a text view ignores the
    // request and keeps its 0.75.
    unbound->fitToSize({400, 500});
    EXPECT_FLOAT_EQ(unbound->zoomScale(), 0.75f);
}

TEST(PictureCell, RotateTurnsAQuarterAndTellsTheView)
{
    RecordingTextView view;
    auto cell = boundCell(picture(10, 10), &view);
    // The fourth turn wraps to 0 instead of reaching 360, which keeps the angle within the four
    // quarter turns.
    const float expected[] = {90, 180, 270, 0};
    for (float angle : expected) {
        cell->rotate();
        EXPECT_FLOAT_EQ(cell->angle(), angle);
    }
    // One update for each of the four turns, including the one that returns to 0.
    EXPECT_EQ(view.updates, 4);
}

TEST(PictureCell, DrawsTurnedAndScaledIntoItsFrame)
{
    // Red left half, blue right half.
    struct Case {
        float zoom, angle;
        // Points relative to the frame's top left corner, chosen well inside each half so that
        // smoothing at the colour border cannot affect them.
        QPoint redAt, blueAt;
    } cases[] = {
        {0.5f, 0, {2, 5}, {17, 5}},      // 40x20 picture in a 20x10 frame
        {0.5f, 90, {5, 2}, {5, 17}},     // a quarter turn clockwise: the left half on top
        {0.5f, 180, {17, 5}, {2, 5}},
        {0.5f, 270, {5, 17}, {5, 2}},
    };
    for (const Case &c : cases) {
        auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(40, 20));
        cell->setZoomScale(c.zoom);
        cell->setAngle(c.angle);
        const QSizeF size = cell->cellSize();
        // Ten extra pixels each way leave a transparent margin of five around the frame, where
        // stray drawing would show.
        QImage canvas(int(size.width()) + 10, int(size.height()) + 10, QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        {
            // The painter lives in its own scope so that it has finished with the canvas before
            // the pixels are read.
            QPainter p(&canvas);
            cell->drawWithFrame(p, QRectF(QPointF(5, 5), size));
        }
        // Moves the table's points to the frame's origin: red at (2, 5) is read from canvas pixel
        // (7, 10).
        const QPoint offset(5, 5);
        EXPECT_EQ(QColor(canvas.pixel(c.redAt + offset)), QColor(Qt::red)) << "angle " << c.angle;
        EXPECT_EQ(QColor(canvas.pixel(c.blueAt + offset)), QColor(Qt::blue)) << "angle " << c.angle;
        EXPECT_EQ(qAlpha(canvas.pixel(1, 1)), 0) << "drew outside its frame at angle " << c.angle;
        // The opposite margin: an unturned 20x10 frame ends at (25, 15) on a 30x20 canvas, and the
        // pixel read is (28, 18).
        EXPECT_EQ(qAlpha(canvas.pixel(canvas.width() - 2, canvas.height() - 2)), 0);
    }
}

TEST(PictureCell, DecodingFallsBackToTheTitle)
{
    // The archives set a title but neither zoomScale nor angle, so the title's "zoom, angle" text
    // supplies both. The parts are judged separately: a zoom that is zero, negative or not a
    // number becomes 1 while its angle still counts. An angle is truncated first, 270.9 to 270,
    // and becomes 0 if it is not a quarter turn, as the 5 in "2,5".
    struct Case {
        QString title;
        float zoom, angle;
    } cases[] = {
        {QStringLiteral("0.5, 90"), 0.5f, 90},
        {QStringLiteral("2,5"), 2.0f, 0},
        {QString(), 1.0f, 0},
        {QStringLiteral("-1, 90"), 1.0f, 90},
        {QStringLiteral("0, 180"), 1.0f, 180},
        {QStringLiteral("abc, 270.9"), 1.0f, 270},
        {QStringLiteral("0.25, 45"), 0.25f, 0},   // not a quarter turn
    };
    // All cases share one valid TIFF, because cellFromArchive answers null for a picture it cannot
    // decode.
    const QByteArray tiff = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(8, 4))->tiffRepresentation();
    for (const Case &c : cases) {
        RBGraphicAttachmentCell::Archive archive;
        archive.title = c.title;
        archive.picture = tiff;
        const auto decoded = RBGraphicAttachmentCell::Archive::decode(archive.encode());
        ASSERT_TRUE(decoded) << c.title.toStdString();
        const auto cell = RBGraphicAttachmentCell::cellFromArchive(*decoded);
        ASSERT_TRUE(cell);
        EXPECT_FLOAT_EQ(cell->zoomScale(), c.zoom) << c.title.toStdString();
        EXPECT_FLOAT_EQ(cell->angle(), c.angle) << c.title.toStdString();
        // A cell made from an archive belongs to no view until setTextView is called.
        EXPECT_EQ(cell->textView(), nullptr);
    }
}

TEST(PictureCell, ArchiveRoundTripKeepsZoomAngleAndSource)
{
    RecordingTextView view;
    auto cell = boundCell(picture(30, 20), &view);
    cell->setZoomScale(0.25f);
    cell->setAngle(180);
    cell->setOriginal(QByteArrayLiteral("original bytes"), QStringLiteral("photo.jpg"));

    const auto archive = RBGraphicAttachmentCell::Archive::decode(cell->archive().encode());
    ASSERT_TRUE(archive);
    const auto back = RBGraphicAttachmentCell::cellFromArchive(*archive);
    ASSERT_TRUE(back);
    EXPECT_FLOAT_EQ(back->zoomScale(), 0.25f);
    EXPECT_FLOAT_EQ(back->angle(), 180.0f);
    EXPECT_EQ(back->originalData(), QByteArrayLiteral("original bytes"));
    EXPECT_EQ(back->originalFilename(), QStringLiteral("photo.jpg"));
    // The size of the picture itself, unaffected by the zoom of 0.25.
    EXPECT_EQ(back->originalSize(), QSizeF(30, 20));
    EXPECT_EQ(back->textView(), nullptr);
    // The image comes back unturned: the angle of 180 is stored beside it and applied when
    // drawing, so red is still on the left.
    EXPECT_EQ(back->image().pixelColor(2, 2), QColor(Qt::red));

    // Without a source, the archive holds no source fields at all.
    const auto plain = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(4, 4))->archive();
    EXPECT_FALSE(plain.originalData);
    EXPECT_FALSE(plain.originalFilename);
}

// Malformed bytes must fail in decode, whereas well-formed archives with odd names or numbers
// decode and are corrected by cellFromArchive.
TEST(PictureCell, HostileArchivesAreRefusedOrTamed)
{
    RBGraphicAttachmentCell::Archive good;
    good.zoomScale = 0.5f;
    good.angle = 90;
    good.originalData = QByteArrayLiteral("abc");
    good.originalFilename = QStringLiteral("a.png");
    good.picture = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(4, 4))->tiffRepresentation();
    const QByteArray bytes = good.encode();
    // Proves that the unaltered bytes decode, so each refusal below is due to the one change made
    // to them.
    ASSERT_TRUE(RBGraphicAttachmentCell::Archive::decode(bytes));

    // Tries each proper prefix, from empty input to one byte short, so a cut in the middle of any
    // field is covered.
    for (qsizetype n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(RBGraphicAttachmentCell::Archive::decode(bytes.left(n))) << "prefix of " << n << " bytes";
    // Decoding must use up its input exactly; even one byte left over is an error.
    EXPECT_FALSE(RBGraphicAttachmentCell::Archive::decode(bytes + 'x')) << "trailing byte";

    QByteArray unknownFlag = bytes;
    // Sets one more bit in byte 6. Decoding must refuse a flag it does not know instead of
    // skipping it.
    unknownFlag[6] = char(unknownFlag[6] | 0x40);
    EXPECT_FALSE(RBGraphicAttachmentCell::Archive::decode(unknownFlag));

    // A title length far beyond the input.
    QByteArray oversized = bytes.left(7);
    oversized.append(QByteArray::fromHex("0000000000010000"));   // 2^40 bytes claimed
    oversized.append(bytes.mid(15));
    EXPECT_FALSE(RBGraphicAttachmentCell::Archive::decode(oversized));

    // Encoding writes the embedded NUL as it stands; decoding is the step that refuses it.
    RBGraphicAttachmentCell::Archive withNul = good;
    withNul.originalFilename = QStringLiteral("a") + QChar(0) + QStringLiteral(".png");
    EXPECT_FALSE(RBGraphicAttachmentCell::Archive::decode(withNul.encode()));

    RBGraphicAttachmentCell::Archive noPicture = good;
    noPicture.picture = QByteArrayLiteral("not a picture");
    EXPECT_EQ(RBGraphicAttachmentCell::cellFromArchive(noPicture), nullptr);

    // Only the last path component is kept as the name. When that is empty, "." or "..", no name
    // is left, and the cell is still made.
    struct NameCase {
        QString archived, kept;
    } names[] = {
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("/abs/dir/shot.png"), QStringLiteral("shot.png")},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("."), QString()},
        {QStringLiteral("dir/"), QString()},
    };
    for (const NameCase &c : names) {
        RBGraphicAttachmentCell::Archive a = good;
        a.originalFilename = c.archived;
        const auto cell = RBGraphicAttachmentCell::cellFromArchive(*RBGraphicAttachmentCell::Archive::decode(a.encode()));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->originalFilename(), c.kept) << c.archived.toStdString();
    }

    // A zoom that is not finite, is negative or is as large as 1e30 becomes 1. Angles are first
    // brought into one full turn, so 450 becomes 90 and -90 becomes 270; what is then not a
    // quarter turn, such as 45, becomes 0.
    struct NumberCase {
        float zoom, angle, keptZoom, keptAngle;
    } numbers[] = {
        {std::numeric_limits<float>::quiet_NaN(), 90, 1, 90},
        {std::numeric_limits<float>::infinity(), 450, 1, 90},
        {1e30f, -90, 1, 270},
        {-2, 45, 1, 0},
    };
    for (const NumberCase &c : numbers) {
        RBGraphicAttachmentCell::Archive a = good;
        a.zoomScale = c.zoom;
        a.angle = c.angle;
        const auto cell = RBGraphicAttachmentCell::cellFromArchive(*RBGraphicAttachmentCell::Archive::decode(a.encode()));
        ASSERT_TRUE(cell);
        EXPECT_FLOAT_EQ(cell->zoomScale(), c.keptZoom);
        EXPECT_FLOAT_EQ(cell->angle(), c.keptAngle);
        EXPECT_TRUE(std::isfinite(cell->cellSize().width()));
    }
}

TEST(PictureCell, PromisedFileWritesUniqueNamesInsideTheFolder)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("promise"));
    auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(6, 6));

    // Without a source name the file is called Picture.tiff. A name already taken gets a number
    // before its extension, starting at 2, so existing files are not overwritten.
    EXPECT_EQ(cell->writeToFileAt(folder), QStringLiteral("Picture.tiff"));
    EXPECT_EQ(cell->writeToFileAt(folder), QStringLiteral("Picture-2.tiff"));
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/Picture.tiff")), cell->tiffRepresentation());

    // The source bytes under the source name; a path in the name stays in the folder.
    auto sourced = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(6, 6));
    sourced->setOriginal(QByteArrayLiteral("jpeg bytes"), QStringLiteral("../../outside.jpg"));
    EXPECT_EQ(sourced->writeToFileAt(folder), QStringLiteral("outside.jpg"));
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/outside.jpg")), QByteArrayLiteral("jpeg bytes"));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(folder).absolutePath() + QStringLiteral("/outside.jpg")));

    // A name but no bytes: the TIFF form under that name.
    auto named = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(6, 6));
    named->setOriginal({}, QStringLiteral("named.tiff"));
    EXPECT_EQ(named->writeToFileAt(folder), QStringLiteral("named.tiff"));
    EXPECT_EQ(testsupport::readFile(folder + QStringLiteral("/named.tiff")), named->tiffRepresentation());

    // A symbolic link that takes the name is neither followed nor replaced.
    const QString elsewhere = testsupport::makeTempDir(QStringLiteral("elsewhere")) + QStringLiteral("/target");
    ASSERT_TRUE(testsupport::writeFile(elsewhere, "keep"));
    ASSERT_TRUE(QFile::link(elsewhere, folder + QStringLiteral("/link.png")));
    auto linked = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(6, 6));
    linked->setOriginal(QByteArrayLiteral("new"), QStringLiteral("link.png"));
    // The link counts as a taken name although it points outside the folder, so the number is
    // added and the target keeps its content.
    EXPECT_EQ(linked->writeToFileAt(folder), QStringLiteral("link-2.png"));
    EXPECT_EQ(testsupport::readFile(elsewhere), QByteArrayLiteral("keep"));

    // No hidden temporary files are left behind.
    const QStringList hidden = QDir(folder).entryList(QDir::Hidden | QDir::Files | QDir::System);
    for (const QString &name : hidden)
        EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
}

TEST(PictureCell, PromisedFileFailureAnswersNoName)
{
    auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(6, 6));
    // A folder that does not exist is not created; the answer is an empty optional, so callers
    // must test it before using the name.
    EXPECT_EQ(cell->writeToFileAt(testsupport::makeTempDir() + QStringLiteral("/missing")), std::nullopt);

    const QString readOnly = testsupport::makeTempDir(QStringLiteral("readonly"));
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root writes anyway; the missing folder above covers the failure there.
    if (::access(QFile::encodeName(readOnly).constData(), W_OK) != 0) {
        EXPECT_EQ(cell->writeToFileAt(readOnly), std::nullopt);
    }
    // Restores the owner's write permission so that the folder does not stay read-only after the
    // test.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(PictureCell, SourceFileIsTakenOnlyFromARegularFile)
{
    const QString folder = testsupport::makeTempDir(QStringLiteral("source"));
    const QString file = folder + QStringLiteral("/shot.png");
    ASSERT_TRUE(testsupport::writeFile(file, "png bytes"));

    auto fromFile = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(4, 4), file);
    EXPECT_EQ(fromFile->originalData(), QByteArrayLiteral("png bytes"));
    EXPECT_EQ(fromFile->originalFilename(), QStringLiteral("shot.png"));

    // A folder, a missing file and an empty path all still give a cell with its picture, just
    // without source bytes or name.
    for (const QString &path : {folder, folder + QStringLiteral("/nothing.png"), QString()}) {
        auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(4, 4), path);
        EXPECT_TRUE(cell->originalData().isEmpty()) << path.toStdString();
        EXPECT_TRUE(cell->originalFilename().isEmpty()) << path.toStdString();
    }
    // A null image is the case that gives no cell at all, so callers have to check the pointer.
    EXPECT_EQ(RBGraphicAttachmentCell::graphicAttachmentCellWithImage(QImage()), nullptr);
}

TEST(PictureCell, TiffFormIsEncodedOnceAndAdoptedWhenGiven)
{
    auto cell = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(16, 16));
    const QByteArray first = cell->tiffRepresentation();
    ASSERT_TRUE(first.startsWith("II*") || first.startsWith("MM"));
    // Compares addresses, not contents: a second encoding would live in another buffer. Holding
    // first keeps the original buffer alive, so its address cannot be reused by chance.
    EXPECT_EQ(cell->tiffRepresentation().constData(), first.constData());

    const QByteArray given = first;   // shares the bytes
    auto adopted = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(16, 16));
    adopted->adoptTIFFRepresentation(given);
    EXPECT_EQ(adopted->tiffRepresentation().constData(), given.constData());

    auto notTiff = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(16, 16));
    // These bytes are a PNG signature. They are not adopted, and the cell encodes its own TIFF
    // when asked.
    notTiff->adoptTIFFRepresentation(QByteArrayLiteral("\x89PNG\r\n\x1a\n"));
    EXPECT_TRUE(notTiff->tiffRepresentation().startsWith("II*") || notTiff->tiffRepresentation().startsWith("MM"));

    const auto representation = cell->pasteboardRepresentation();
    ASSERT_TRUE(representation);
    // The pasteboard value shares the cell's buffer too, so offering the picture costs neither a
    // copy nor a new encoding.
    EXPECT_EQ(representation->value(platform::PasteboardType::TIFF).toByteArray().constData(), first.constData());
    EXPECT_EQ(representation->value(platform::PasteboardType::FilesPromise).toString(),
              QStringLiteral("RBGraphicAttachmentCell"));
}

TEST(PictureCell, ClickSelectsAndDragStartsOnlyForBoundCells)
{
    RecordingTextView view;
    auto bound = boundCell(picture(4, 4), &view);
    EXPECT_TRUE(bound->wantsToTrackMouse());
    EXPECT_TRUE(bound->trackMousePress(7));
    // A press at character index 7 selects one character, the cell itself: location 7, length 1.
    EXPECT_EQ(view.selection, (platform::TextRange{7, 1}));
    bound->trackMouseDragged(7);
    EXPECT_EQ(view.draggedCell, bound.get());
    EXPECT_EQ(view.draggedIndex, 7u);

    auto unbound = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(4, 4));
    EXPECT_FALSE(unbound->trackMousePress(3));
    // With no view to tell, the drag has to end quietly; reaching the next line is the check.
    unbound->trackMouseDragged(3);
    EXPECT_FALSE(unbound->canAcceptDrop());
}

TEST(PictureCell, ContextMenuLosesTheCellItems)
{
    QMenu menu;
    menu.addAction(QStringLiteral("one"))->setData(QStringLiteral("GraphicAttachmentCellItem"));
    menu.addAction(QStringLiteral("keep"))->setData(QStringLiteral("other"));
    menu.addAction(QStringLiteral("two"))->setData(QStringLiteral("GraphicAttachmentCellItem"));
    menu.addAction(QStringLiteral("plain"));
    // Items are recognised by their data, not their text, so "plain", which has no data, stays.
    // The second argument may be null.
    RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(4, 4))->customizeContextualMenu(&menu, nullptr);
    QStringList left;
    for (QAction *a : menu.actions())
        left << a->text();
    EXPECT_EQ(left, (QStringList{QStringLiteral("keep"), QStringLiteral("plain")}));
}
