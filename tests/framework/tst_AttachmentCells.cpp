/*
 * Exercises attachment cells, plain and checkbox, through identity, keyed coding, drawing and
 * mouse tracking. Coding tests either send a live cell through the archiver and back, or build an
 * archive by hand so that absent and malformed fields reach the decoder. Drawing tests render into
 * transparent images, then look both at the pixels and at the picture cache. The cache outlives a
 * single cell and is shared between tests, so the tests that count or look up pictures clear it
 * before drawing.
 */
#include "framework/GraphicsContext.h"
#include "framework/KeyedArchive.h"
#include "framework/OrvikLocalizable.h"
#include "framework/RBCheckboxAttachmentCell.h"

#include "platform/foundation/PlistValue.h"

#include "tests/framework/DrawingTestSupport.h"

#include <gtest/gtest.h>

using namespace orvik;
using namespace drawingtest;

namespace {

// A cell written with the keyed coding and read back.
AttachmentCellPointer roundTrip(const AttachmentCellPointer &cell)
{
    // Gives null when the archive cannot be read or does not hold a cell, so callers assert on the
    // result before using it.
    const QByteArray data = KeyedArchive::archivedData(QVariant::fromValue(cell));
    const std::optional<QVariant> back = KeyedArchive::unarchivedObject(data);
    return back ? back->value<AttachmentCellPointer>() : nullptr;
}

// Objects in a keyed archive refer to one another by position in the $objects list, and this makes
// such a reference.
QVariant uid(quint64 index)
{
    return QVariant::fromValue(platform::PlistUid{index});
}

// An archive of one cell of `className` with the given fields.
AttachmentCellPointer decodeFields(const QString &className, const QVariantMap &fields)
{
    QVariantMap object = fields;
    object.insert(QStringLiteral("$class"), uid(2));
    // The order matters because references are positions: 0 is the null marker, 1 the cell that
    // "root" points to, and 2 the class record that the cell's "$class" points to. Inserting an
    // entry ahead of these would mean renumbering both uid calls.
    const QVariantList objects{QStringLiteral("$null"), object,
                               QVariantMap{{QStringLiteral("$classname"), className},
                                           {QStringLiteral("$classes"), QVariantList{className}}}};
    const QVariantMap top{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                          {QStringLiteral("$version"), 100000},
                          {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(1)}}},
                          {QStringLiteral("$objects"), objects}};
    // The decoder takes bytes, not a tree of values, so the hand-made tree is first written out as
    // a binary property list.
    const std::optional<QVariant> back =
        KeyedArchive::unarchivedObject(platform::writePlist(top, platform::PlistFormat::Binary).value());
    return back ? back->value<AttachmentCellPointer>() : nullptr;
}

// Tells a newly generated identifier from one that was merely left zero-filled.
bool isZero(const RBAttachmentCell::Identifier &id)
{
    return std::all_of(id.begin(), id.end(), [](quint8 b) { return b == 0; });
}

// Remembers the last click it was told of. The null cell and the index -1 it starts with show that
// no call has come; it keeps only the address of the cell, which must outlive it.
struct Recorder : RBAttachmentCellClickDelegate {
    void clickedOnCell(RBAttachmentCell &cell, const QRectF &frame, qsizetype index) override
    {
        clicked = &cell;
        // The parameters hide the fields of the same name, hence the explicit this.
        this->frame = frame;
        this->index = index;
    }
    RBAttachmentCell *clicked = nullptr;
    QRectF frame;
    qsizetype index = -1;
};

} // namespace

TEST(AttachmentCell, GeometryAndIdentity)
{
    RBAttachmentCell cell;
    EXPECT_EQ(cell.cellSize(), QSizeF(40, 20));
    EXPECT_EQ(cell.cellBaselineOffset(), QPointF(0, 0));
    EXPECT_EQ(cell.pointSize(), 18.0);
    EXPECT_EQ(cell.description(), QStringLiteral("ascent = 20.0, descent = 0.0, width = 40.0"));
    cell.setDescent(5);
    // The frame starts one descent below the baseline and is ascent plus descent high: y is -5 and
    // the height 20 + 5 = 25, with the width still 40.
    EXPECT_EQ(cell.cellFrame(), QRectF(0, -5, 40, 25));

    RBAttachmentCell other;
    EXPECT_FALSE(cell.isEqualToCell(other));
    EXPECT_EQ(RBAttachmentCell::controlCharacter(), QString(QChar(0xFFFC)));
    EXPECT_EQ(cell.stringRepresentation(), QStringLiteral(" "));

    // The identifier's text is upper case without braces; only a plain UUID text replaces it.
    const QString id = cell.UUIDString();
    EXPECT_EQ(id, id.toUpper());
    // 32 hex digits and 4 hyphens make 36; braces would make it 38.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(cell.filename(), id + QStringLiteral(".RBAttachmentCell"));
    // Braces, free text, a UUID one digit short and a null string must each leave the earlier
    // identifier in place.
    for (const QString &bad : {QStringLiteral("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"), QStringLiteral("not a uuid"),
                               QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C"), QString()}) {
        cell.setUUID(bad);
        EXPECT_EQ(cell.UUIDString(), id) << bad.toStdString();
    }
    cell.setUUID(QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8"));
    EXPECT_EQ(cell.UUIDString(), QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
}

TEST(AttachmentCell, KeyedCodingRoundTrip)
{
    auto cell = RBAttachmentCell::create();
    // 20.1 has no exact binary form, so it shows the loss of precision in coding; 3 and 11 are
    // exact and come back unchanged.
    cell->setAscent(20.1);
    cell->setDescent(3);
    cell->setPointSize(11);
    const AttachmentCellPointer back = roundTrip(cell);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->className(), QStringLiteral("RBAttachmentCell"));
    // The decoded ascent is no longer the same double as the original's, yet the cells are equal,
    // so equality does not demand identical metrics.
    EXPECT_TRUE(back->isEqualToCell(*cell));
    // Floats are stored in single precision: 20.1 comes back as about 20.1000004.
    EXPECT_EQ(back->ascent(), double(float(20.1)));
    EXPECT_EQ(back->descent(), 3.0);
    EXPECT_EQ(back->pointSize(), 11.0);

    // Missing floats read as 0, not as the defaults.
    const AttachmentCellPointer bare = decodeFields(QStringLiteral("RBAttachmentCell"), {});
    ASSERT_TRUE(bare);
    // A new cell measures 40 by 20 with point size 18, so a decoder that skipped absent keys would
    // show those numbers here.
    EXPECT_EQ(bare->cellSize(), QSizeF(0, 0));
    EXPECT_EQ(bare->pointSize(), 0.0);
}

TEST(AttachmentCell, IdentifiersNotSixteenBytesAreReplaced)
{
    // An identifier needs sixteen bytes of data. The rows cover lengths 0, 3 and 17, and the last
    // one has sixteen characters but the wrong type, so length alone is not enough.
    const std::vector<std::pair<const char *, QVariant>> rows = {
        {"missing", QVariant()},
        {"empty", QByteArray()},
        {"three bytes", QByteArray("\x01\x02\x03", 3)},
        {"seventeen bytes", QByteArray(17, '\x07')},
        {"not data", QStringLiteral("0123456789abcdef")},
    };
    for (const auto &[name, bytes] : rows) {
        SCOPED_TRACE(name);
        QVariantMap fields{{QStringLiteral("ascent"), 5.0}};
        // An invalid variant stands for a key left out. The "empty" row still passes, because a
        // variant holding an empty byte array is valid, so absent and empty are tested apart.
        if (bytes.isValid())
            fields.insert(QStringLiteral("UUIDBytes"), bytes);
        const AttachmentCellPointer a = decodeFields(QStringLiteral("RBAttachmentCell"), fields);
        // Decoding the same fields twice shows that the replacement is generated anew, not fixed
        // or derived from the bad bytes.
        const AttachmentCellPointer b = decodeFields(QStringLiteral("RBAttachmentCell"), fields);
        ASSERT_TRUE(a && b);
        // A bad identifier does not cost the cell its other fields.
        EXPECT_EQ(a->ascent(), 5.0);
        EXPECT_FALSE(isZero(a->UUIDBytes()));
        EXPECT_FALSE(a->isEqualToCell(*b)); // each gets its own new identifier
    }
}

TEST(AttachmentCell, CopyIsAPlainCellWithANewIdentifier)
{
    auto box = RBCheckboxAttachmentCell::create();
    box->setChecked(true);
    box->setPointSize(30);
    const AttachmentCellPointer copy = box->copy();
    // The reported class name and the real dynamic type are checked separately, as one could
    // change without the other.
    EXPECT_EQ(copy->className(), QStringLiteral("RBAttachmentCell"));
    EXPECT_EQ(dynamic_cast<RBCheckboxAttachmentCell *>(copy.get()), nullptr);
    EXPECT_FALSE(copy->isEqualToCell(*box));
    // Geometry is carried over, 30 by 30 with a descent of 8, but the point size is not: 30 was
    // set on the box and the copy has the default 18.
    EXPECT_EQ(copy->cellSize(), QSizeF(30, 30));
    EXPECT_EQ(copy->descent(), 8.0);
    EXPECT_EQ(copy->pointSize(), 18.0);
}

TEST(CheckboxAttachmentCell, States)
{
    struct Row {
        qint32 state;
        bool checked;
        const char *textKey;
        qint32 stateAfterCoding;
    };
    // State 5 reads as mixed text but not as checked, and comes back from coding as 0, just like
    // state 2. Only the checked state survives the archive.
    const Row rows[] = {
        {0, false, "RBCheckboxAttachmentCellUnchecked", 0},
        {1, true, "RBCheckboxAttachmentCellChecked", 1},
        {2, false, "RBCheckboxAttachmentCellMixed", 0},
        {5, false, "RBCheckboxAttachmentCellMixed", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        auto cell = RBCheckboxAttachmentCell::create();
        cell->setState(row.state);
        EXPECT_EQ(cell->checked(), row.checked);
        EXPECT_EQ(cell->stringRepresentation(), OrvikLocalizable(QString::fromLatin1(row.textKey)));
        const AttachmentCellPointer back = roundTrip(cell);
        auto *box = dynamic_cast<RBCheckboxAttachmentCell *>(back.get());
        // The cast of a null pointer is null, so this covers both a failed decode and a cell of
        // the wrong class.
        ASSERT_TRUE(box);
        EXPECT_EQ(box->state(), row.stateAfterCoding);
        // Holds even where the state went from 2 to 0, so state plays no part in equality.
        EXPECT_TRUE(box->isEqualToCell(*cell));
        EXPECT_EQ(box->cellSize(), QSizeF(30, 30));
    }
    RBCheckboxAttachmentCell cell;
    EXPECT_EQ(cell.state(), 0);
    cell.setState(2);
    cell.setChecked(true);
    EXPECT_EQ(cell.state(), 1);
    // A checkbox has a fixed size; setting its ascent or width does not alter what it reports.
    cell.setAscent(99);
    cell.setWidth(99);
    EXPECT_EQ(cell.cellSize(), QSizeF(30, 30));
    EXPECT_EQ(cell.cellBaselineOffset(), QPointF(0, -8));
    EXPECT_TRUE(cell.filename().endsWith(QStringLiteral(".RBCheckboxAttachmentCell")));
}

TEST(CheckboxAttachmentCell, PicturesAreCachedByLook)
{
    RBAttachmentCell::clearCache();
    QImage target = transparentImage(200, 60);
    GraphicsContext context(target);
    // Each draw uses a new cell, so a reused picture can only come from the shared cache. Boxes
    // are 30 wide and placed 40 apart, which keeps them from overlapping.
    const auto draw = [&](qint32 state, qreal x) {
        RBCheckboxAttachmentCell cell;
        cell.setState(state);
        cell.renderAtPoint(QPointF(x, 40), context, false, 1.0, false);
    };
    draw(1, 0);
    draw(1, 40);
    EXPECT_EQ(cellDisplayCache().count(), 1); // two checked cells, one picture
    draw(2, 80);
    draw(5, 120);
    draw(0, 160);
    // Five draws leave three pictures, so state 5 adds none of its own.
    EXPECT_EQ(cellDisplayCache().count(), 3);
    const QImage unchecked = cellDisplayCache().object(QStringLiteral("RBCheckboxAttachmentCellUnchecked"));
    const QImage checked = cellDisplayCache().object(QStringLiteral("RBCheckboxAttachmentCellChecked"));
    const QImage mixed = cellDisplayCache().object(QStringLiteral("RBCheckboxAttachmentCellMixed"));
    ASSERT_FALSE(unchecked.isNull() || checked.isNull() || mixed.isNull());
    EXPECT_EQ(unchecked.size(), QSize(30, 30));

    // Face colours, the mark and the dash, in the picture's y-up space.
    const QRgb checkedFace = pixelUp(checked, 20, 18);
    // Comparing channels with each other, rather than with a fixed colour, asks only for a clearly
    // blue face; the plain face must be bright and nearly grey.
    EXPECT_GT(qBlue(checkedFace), qRed(checkedFace) + 100) << describe(checkedFace).toStdString();
    const QRgb plainFace = pixelUp(unchecked, 20, 18);
    EXPECT_LT(std::abs(qRed(plainFace) - qBlue(plainFace)), 12) << describe(plainFace).toStdString();
    EXPECT_GT(qRed(plainFace), 200);
    EXPECT_TRUE(pixelNear(checked, 12, 14, qRgb(0, 0, 0), 40)) << "the check mark";
    EXPECT_TRUE(pixelNear(mixed, 14, 15, qRgb(0, 0, 0), 40)) << "the dash";
    // The mixed box keeps the plain face and not the blue one.
    EXPECT_EQ(pixelUp(mixed, 20, 18), plainFace);
    // Both pixels lie in the same row, one where the dash would be, so shading from top to bottom
    // cannot upset the comparison.
    EXPECT_EQ(pixelUp(unchecked, 14, 15), pixelUp(unchecked, 22, 15)) << "no mark when unchecked";

    // A state other than 0, 1 and 2 draws the unchecked picture even after a dash was cached.
    QImage five = transparentImage(30, 30), zero = transparentImage(30, 30);
    {
        // The contexts end with this block, before the two images are compared.
        GraphicsContext c5(five), c0(zero);
        RBCheckboxAttachmentCell a, b;
        a.setState(5);
        a.renderAtPoint(QPointF(0, 22), c5, false, 1.0, false);
        b.renderAtPoint(QPointF(0, 22), c0, false, 1.0, false);
    }
    EXPECT_EQ(five, zero);
    EXPECT_TRUE(cellDisplayCache().contains(QStringLiteral("RBCheckboxAttachmentCellMixed")));

    RBAttachmentCell::clearCache();
    EXPECT_EQ(cellDisplayCache().count(), 0);
}

TEST(CheckboxAttachmentCell, DrawingLeavesTheCallersContextAlone)
{
    RBAttachmentCell::clearCache();
    QImage image = transparentImage(100, 40);
    GraphicsContext context(image);
    // Starting from a shifted matrix catches drawing that resets it to identity instead of
    // restoring it. The 3 returns in the pixel columns below.
    context.translateCTM(3, 0);
    const QTransform before = context.ctm();
    RBCheckboxAttachmentCell cell;
    cell.setChecked(true);
    // The printing path draws straight into the context: each box lands at its own point.
    cell.renderAtPoint(QPointF(0, 22), context, true, 1.0, false);
    EXPECT_EQ(context.ctm(), before);
    cell.renderAtPoint(QPointF(50, 22), context, true, 1.0, false);
    EXPECT_EQ(context.ctm(), before);
    EXPECT_GT(alphaUp(image, 3 + 20, 18), 200);
    EXPECT_GT(alphaUp(image, 3 + 50 + 20, 18), 200);
    // The second box covers columns 53 to 83, so 73 lies inside it and 93 must stay transparent.
    EXPECT_EQ(alphaUp(image, 3 + 50 + 40, 18), 0) << "the second box drawn beyond its place";
    cell.renderAtPoint(QPointF(0, 22), context, false, 1.0, false);
    EXPECT_EQ(context.ctm(), before);
    EXPECT_EQ(cellDisplayCache().count(), 1);
}

TEST(CheckboxAttachmentCell, PictureFollowsThePixelDensity)
{
    RBAttachmentCell::clearCache();
    QImage image = transparentImage(60, 60);
    GraphicsContext context(image);
    context.scaleCTM(2, 2);
    RBCheckboxAttachmentCell cell;
    cell.renderAtPoint(QPointF(0, 22), context, false, 1.0, false);
    // The density is part of the key, and the picture holds device pixels: 30 points at scale 2
    // give 60. The key without a suffix must stay absent, or a picture of the wrong density could
    // be reused.
    const QImage picture = cellDisplayCache().object(QStringLiteral("RBCheckboxAttachmentCellUnchecked@2x"));
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(60, 60));
    EXPECT_FALSE(cellDisplayCache().contains(QStringLiteral("RBCheckboxAttachmentCellUnchecked")));
    EXPECT_GT(alphaUp(image, 30, 30), 200);
    RBAttachmentCell::clearCache();
}

TEST(CheckboxAttachmentCell, ClicksGoToTheDelegate)
{
    RBCheckboxAttachmentCell box;
    Recorder delegate;
    EXPECT_TRUE(box.wantsToTrackMouse());
    EXPECT_TRUE(box.trackMouse(QRectF(1, 2, 30, 30), &delegate, 7));
    EXPECT_EQ(delegate.clicked, &box);
    EXPECT_EQ(delegate.frame, QRectF(1, 2, 30, 30));
    EXPECT_EQ(delegate.index, 7);
    EXPECT_EQ(box.state(), 0); // the delegate decides
    // Without a delegate the click is still taken; there is just nobody to tell.
    EXPECT_TRUE(box.trackMouse(QRectF(), nullptr, 0));

    RBAttachmentCell plain;
    Recorder other;
    EXPECT_FALSE(plain.wantsToTrackMouse());
    // A plain cell declines the click even when a delegate is given, and does not call it.
    EXPECT_FALSE(plain.trackMouse(QRectF(), &other, 0));
    EXPECT_EQ(other.clicked, nullptr);
}
