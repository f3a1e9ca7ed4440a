/*
 * Keeps one picture inside note text, with its zoom, its quarter-turn angle and, when known, the
 * bytes and name of the file it came from. A cell starts from an image, a file path or a decoded
 * archive, and is wrapped in an attachment to enter the text. It leaves again as an archive, a
 * file attachment, pasteboard data or a file written to a folder, and the TIFF bytes these share
 * are made once and cached. Zoom and angle changes made through the setters are reported to the
 * bound text view; an unbound cell changes silently.
 */
#include "app/textnote/RBGraphicAttachmentCell.h"

#include "platform/document/FileWrapper.h"
#include "platform/foundation/RasterImage.h"

#include "app/textnote/ArchiveStream_p.h"
#include "app/textnote/GraphicAttachmentCellOwnerTextView.h"
#include "framework/RBPath.h"
#include "platform/pasteboard/Pasteboard.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMenu>
#include <QPainter>
#include <QTemporaryFile>

#include <cmath>
#include <unistd.h>

namespace {

// Names the wrapper of a new picture inside the text; a file written to a folder falls back to the
// next name instead.
const QString AttachmentFileName = QStringLiteral("file.tiff");
const QString DefaultPromiseName = QStringLiteral("Picture.tiff");
const QString PromiseValue = QStringLiteral("RBGraphicAttachmentCell");

constexpr qint64 MaxSourceFileBytes = qint64(512) * 1024 * 1024;
constexpr float MaxZoom = 64.0f;

// Archive bounds: far above any real picture, far below what would hurt.
constexpr qsizetype MaxArchiveBytes = qsizetype(1) << 30;
constexpr qsizetype MaxTitleBytes = 1024;
constexpr qsizetype MaxFilenameBytes = 1024;

const QByteArray ArchiveMagic = QByteArrayLiteral("SKCL");
constexpr quint16 ArchiveVersion = 1;

// Each bit tells the reader that an optional field is present. The fields carry no tags of their
// own, so their place in the stream depends on these bits.
enum ArchiveFlag : quint8 {
    HasZoom = 0x01,
    HasAngle = 0x02,
    HasOriginalData = 0x04,
    HasOriginalFilename = 0x08,
};

// A zoom the text can lay out: positive, finite and not absurd.
float sanitizedZoom(float zoom)
{
    // An out-of-range zoom goes back to 1 rather than to the nearest limit: 65 gives 1, not 64.
    return std::isfinite(zoom) && zoom > 0.0f && zoom <= MaxZoom ? zoom : 1.0f;
}

// One of 0, 90, 180, 270; anything else is no turn.
float sanitizedAngle(float angle)
{
    // The magnitude limit keeps the value well inside what lround can return and what a float
    // holds exactly as a whole number.
    if (!std::isfinite(angle) || std::fabs(angle) > 1.0e6f)
        return 0.0f;
    const long whole = std::lround(angle);
    // A fraction fails the first test: 90.5 rounds to 91, which differs, so it counts as no turn.
    if (float(whole) != angle || whole % 90 != 0)
        return 0.0f;
    // The remainder of a negative number is negative in C++, hence the added 360: -90 gives 270,
    // and 450 gives 90.
    return float(((whole % 360) + 360) % 360);
}

bool isQuarterTurn(float angle)
{
    return angle == 90.0f || angle == 270.0f;
}

// The number at the start of s, as a C float reader sees it: leading blanks, a sign, digits
// with an optional fraction and exponent; 0 when there is none.
float leadingFloat(const QString &s)
{
    const QByteArray b = s.toLatin1();
    qsizetype i = 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n'))
        ++i;
    const qsizetype start = i;
    if (i < b.size() && (b[i] == '+' || b[i] == '-'))
        ++i;
    qsizetype digits = 0;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9')
        ++i, ++digits;
    if (i < b.size() && b[i] == '.') {
        ++i;
        while (i < b.size() && b[i] >= '0' && b[i] <= '9')
            ++i, ++digits;
    }
    // A lone sign or point is not a number; at least one digit must stand before or after the
    // point.
    if (digits == 0)
        return 0.0f;
    // The exponent is taken only when digits follow it, so "2e" reads as 2 while "2e1" reads as
    // 20.
    if (i < b.size() && (b[i] == 'e' || b[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < b.size() && (b[j] == '+' || b[j] == '-'))
            ++j;
        if (j < b.size() && b[j] >= '0' && b[j] <= '9') {
            while (j < b.size() && b[j] >= '0' && b[j] <= '9')
                ++j;
            i = j;
        }
    }
    bool ok = false;
    const double value = b.mid(start, i - start).toDouble(&ok);
    return ok ? float(value) : 0.0f;
}

// Gives empty bytes for a missing, oversized or unreadable file as well as for an empty one, so
// callers cannot tell these apart.
QByteArray readSourceFile(const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxSourceFileBytes || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The density a decoded picture states, in whole dots per inch as the writers of high-density
// pictures mean them (5669 dots per metre is 144 dpi); 72 when it states none. A picture that
// states none gets the toolkit's default density, which is taken for none.
double statedDotsPerInch(const QImage &image)
{
    // A fresh one-pixel image reveals the toolkit's default density, which depends on the running
    // system and so cannot be a constant.
    const int defaultDensity = QImage(1, 1, QImage::Format_Mono).dotsPerMeterX();
    const int density = image.dotsPerMeterX();
    if (density <= 0 || density == defaultDensity)
        return 72.0;
    const double dpi = std::round(density * 0.0254);
    return dpi >= 1.0 ? dpi : 72.0;
}

bool isTiff(const QByteArray &bytes)
{
    // The byte-array literal keeps the zero byte as part of the four-byte signature; a plain C
    // string would end there. The two forms are little-endian and big-endian TIFF.
    return bytes.startsWith(QByteArrayLiteral("II*\0")) || bytes.startsWith(QByteArrayLiteral("MM\0*"));
}

} // namespace

// The field order here must match decode exactly. The title is written even when empty, and an
// optional field that is set but empty still gets its flag and its place.
QByteArray RBGraphicAttachmentCell::Archive::encode() const
{
    textarchive::Writer w;
    w.raw(ArchiveMagic);
    w.u16(ArchiveVersion);
    quint8 flags = 0;
    if (zoomScale)
        flags |= HasZoom;
    if (angle)
        flags |= HasAngle;
    if (originalData)
        flags |= HasOriginalData;
    if (originalFilename)
        flags |= HasOriginalFilename;
    w.u8(flags);
    w.string(title);
    if (zoomScale)
        w.f32(*zoomScale);
    if (angle)
        w.f32(*angle);
    if (originalData)
        w.data(*originalData);
    if (originalFilename)
        w.string(*originalFilename);
    w.data(picture);
    return w.bytes();
}

std::optional<RBGraphicAttachmentCell::Archive> RBGraphicAttachmentCell::Archive::decode(const QByteArray &bytes)
{
    // Any failure from here on gives up the whole archive; a partly filled one is never returned.
    if (bytes.size() > MaxArchiveBytes)
        return std::nullopt;
    textarchive::Reader r(bytes);
    quint16 version = 0;
    quint8 flags = 0;
    if (!r.magic(ArchiveMagic) || !r.u16(version) || version != ArchiveVersion || !r.u8(flags))
        return std::nullopt;
    // An unknown flag would mean a field of unknown length somewhere in the stream, and everything
    // after it would be misread.
    if (flags & ~quint8(HasZoom | HasAngle | HasOriginalData | HasOriginalFilename))
        return std::nullopt;
    Archive a;
    if (!r.string(a.title, MaxTitleBytes))
        return std::nullopt;
    if (flags & HasZoom) {
        float v = 0;
        if (!r.f32(v))
            return std::nullopt;
        a.zoomScale = v;
    }
    if (flags & HasAngle) {
        float v = 0;
        if (!r.f32(v))
            return std::nullopt;
        a.angle = v;
    }
    if (flags & HasOriginalData) {
        QByteArray v;
        if (!r.data(v, MaxArchiveBytes))
            return std::nullopt;
        a.originalData = v;
    }
    if (flags & HasOriginalFilename) {
        QString v;
        if (!r.string(v, MaxFilenameBytes))
            return std::nullopt;
        a.originalFilename = v;
    }
    // The picture must end exactly where the bytes do; trailing data makes the archive invalid.
    if (!r.data(a.picture, MaxArchiveBytes) || !r.atEnd())
        return std::nullopt;
    return a;
}

// Works out the size in points. A pixel ratio other than 1 wins over the stated density: 200
// pixels at ratio 2 make 100 points, and so do 200 pixels at ratio 1 that state 144 dpi.
RBGraphicAttachmentCell::RBGraphicAttachmentCell(const QImage &image) : image_(image)
{
    if (image_.isNull())
        return;
    if (image_.devicePixelRatio() != 1.0)
        imageSize_ = QSizeF(image_.size()) / image_.devicePixelRatio();
    else
        imageSize_ = QSizeF(image_.size()) * (72.0 / statedDotsPerInch(image_));
}

RBGraphicAttachmentCell::~RBGraphicAttachmentCell() = default;

std::shared_ptr<RBGraphicAttachmentCell> RBGraphicAttachmentCell::graphicAttachmentCellWithImage(const QImage &image)
{
    if (image.isNull())
        return nullptr;
    return std::make_shared<RBGraphicAttachmentCell>(image);
}

// A path that is empty or names no regular file is ignored, and the cell is still made, just
// without an original.
std::shared_ptr<RBGraphicAttachmentCell> RBGraphicAttachmentCell::graphicAttachmentCellWithImage(
    const QImage &image, const QString &originalFilePath)
{
    auto cell = graphicAttachmentCellWithImage(image);
    if (cell && !originalFilePath.isEmpty() && QFileInfo(originalFilePath).isFile())
        cell->setOriginalPath(originalFilePath);
    return cell;
}

platform::AttributedString RBGraphicAttachmentCell::graphicAttachmentCellAttributedStringWithImage(
    const QImage &image, GraphicAttachmentCellOwnerTextView *textView)
{
    auto cell = graphicAttachmentCellWithImage(image);
    if (!cell)
        return {};
    // Binding comes before wrapping, so the cell can already report to its view when the text is
    // inserted.
    cell->setTextView(textView);
    return attributedStringWithCell(cell);
}

platform::AttributedString RBGraphicAttachmentCell::graphicAttachmentCellAttributedStringWithImage(
    const QImage &image, const QString &originalFilePath)
{
    return attributedStringWithCell(graphicAttachmentCellWithImage(image, originalFilePath));
}

// The wrapper is only an empty directory that serves as a holder, because the picture itself lives
// in the cell. attributedStringRepresentation swaps it for a real file. A null cell gives an empty
// string, which lets callers pass on a failed creation unchecked.
platform::AttributedString RBGraphicAttachmentCell::attributedStringWithCell(
    const std::shared_ptr<RBGraphicAttachmentCell> &cell)
{
    if (!cell)
        return {};
    platform::FileWrapper wrapper = platform::FileWrapper::directory({}, AttachmentFileName);
    wrapper.setFilename(AttachmentFileName);
    platform::TextAttachment attachment(wrapper);
    attachment.setCell(cell);
    return platform::AttributedString::withAttachment(attachment);
}

std::shared_ptr<RBGraphicAttachmentCell> RBGraphicAttachmentCell::cellFromArchive(const Archive &archive)
{
    const QImage image = decodePicture(archive.picture);
    if (image.isNull())
        return nullptr;
    auto cell = std::make_shared<RBGraphicAttachmentCell>(image);
    // Keeps the archived bytes when they are TIFF, so that archiving the cell again does not
    // encode the picture anew.
    cell->adoptTIFFRepresentation(archive.picture);
    // Explicit fields take precedence, and the title is parsed only when they are absent. The
    // members are set directly because a new cell has no view to notify.
    cell->zoomScale_ = sanitizedZoom(archive.zoomScale ? *archive.zoomScale : zoomScaleFromTitle(archive.title));
    cell->angle_ = sanitizedAngle(archive.angle ? *archive.angle : angleFromTitle(archive.title));
    if (archive.originalData)
        cell->originalData_ = *archive.originalData;
    if (archive.originalFilename)
        cell->originalFilename_ = safeFileComponent(*archive.originalFilename);
    return cell;
}

// Zoom and angle are set even at their defaults, so decoding this archive never needs the title,
// which stays empty.
RBGraphicAttachmentCell::Archive RBGraphicAttachmentCell::archive() const
{
    Archive a;
    a.zoomScale = zoomScale_;
    a.angle = angle_;
    if (!originalData_.isEmpty())
        a.originalData = originalData_;
    if (!originalFilename_.isEmpty())
        a.originalFilename = originalFilename_;
    a.picture = tiffRepresentation();
    return a;
}

// Reads the part before the first comma: "0.5, 90" gives 0.5. A missing, zero or negative number
// gives 1.
float RBGraphicAttachmentCell::zoomScaleFromTitle(const QString &title)
{
    if (title.isEmpty())
        return 1.0f;
    const float zoom = leadingFloat(title.section(QLatin1Char(','), 0, 0));
    return zoom > 0.0f ? zoom : 1.0f;
}

// Splits at a comma followed by a space, so "0.5, 90" gives 90 but "0.5,90" has no second part and
// gives 0. The fraction is cut off, since sanitizedAngle would turn 90.7 into no turn at all.
float RBGraphicAttachmentCell::angleFromTitle(const QString &title)
{
    const QStringList parts = title.split(QStringLiteral(", "));
    if (parts.size() < 2)
        return 0.0f;
    return std::trunc(leadingFloat(parts.at(1)));
}

QImage RBGraphicAttachmentCell::decodePicture(const QByteArray &bytes)
{
    return platform::decodeRasterImage(bytes);
}

// Reduces a path to its last part, "a/b.png" to "b.png", so that a name from an archive cannot
// lead to another folder. A zero character is refused because C file calls would end the name
// there. Empty means there is no usable name.
QString RBGraphicAttachmentCell::safeFileComponent(const QString &name)
{
    if (name.contains(QChar(0)))
        return {};
    const QString last = name.section(QLatin1Char('/'), -1);
    return platform::isPlainFileNameComponent(last) ? last : QString();
}

// The size given with the package file wins unless either of its sides is zero or negative.
QSizeF RBGraphicAttachmentCell::originalSize() const
{
    return packageSize_.isEmpty() ? imageSize_ : packageSize_;
}

void RBGraphicAttachmentCell::setPackageFile(const platform::FileWrapper &file, const QSizeF &size)
{
    packageFile_ = file;
    packageSize_ = size;
}

void RBGraphicAttachmentCell::setZoomScale(float zoom)
{
    // Cleaning comes before the comparison, so an invalid value counts as 1 and causes no update
    // when the zoom is 1 already.
    zoom = sanitizedZoom(zoom);
    if (zoom == zoomScale_)
        return;
    zoomScale_ = zoom;
    if (textView_)
        textView_->graphicAttachmentCellUpdated(this);
}

void RBGraphicAttachmentCell::setAngle(float angle)
{
    angle = sanitizedAngle(angle);
    if (angle == angle_)
        return;
    angle_ = angle;
    if (textView_)
        textView_->graphicAttachmentCellUpdated(this);
}

// Wraps after the fourth turn: 270 plus 90 is 360, which becomes 0.
void RBGraphicAttachmentCell::rotate()
{
    float next = angle_ + 90.0f;
    if (next >= 360.0f)
        next -= 360.0f;
    setAngle(next);
}

// Both values are replaced even when the file cannot be read; the data is then empty, and
// writeToFileAt falls back to the TIFF.
void RBGraphicAttachmentCell::setOriginalPath(const QString &path)
{
    originalData_ = readSourceFile(path);
    originalFilename_ = safeFileComponent(QFileInfo(path).fileName());
}

void RBGraphicAttachmentCell::setOriginal(const QByteArray &data, const QString &filename)
{
    originalData_ = data;
    originalFilename_ = safeFileComponent(filename);
}

void RBGraphicAttachmentCell::fitToSize(const QSizeF &size)
{
    // Written as a negation so that a NaN width is turned away along with zero and negative ones.
    if (!textView_ || !(size.width() > 0))
        return;
    // Measures the unzoomed width, so repeated calls with the same size give the same zoom: 800
    // points in a 400-point view give 0.5 each time.
    const double width = originalSize().width();
    // The text view lays out after the frame change itself: no update from here.
    if (width > size.width())
        zoomScale_ = float(size.width() / width);
}

void RBGraphicAttachmentCell::customizeContextualMenu(QMenu *menu, GraphicAttachmentCellOwnerTextView *)
{
    if (!menu)
        return;
    // This is a copy of the menu's list, so removing actions does not disturb the loop.
    const QList<QAction *> actions = menu->actions();
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
        QAction *action = actions.at(i);
        if (action->data().toString() == QLatin1String("GraphicAttachmentCellItem")) {
            menu->removeAction(action);
            // An action with another parent belongs to that parent and is only taken out of the
            // menu.
            if (action->parent() == menu)
                delete action;
        }
    }
}

// Encodes on first use and keeps the result. A null image gives empty bytes.
QByteArray RBGraphicAttachmentCell::tiffRepresentation() const
{
    if (tiffCache_.isEmpty() && !image_.isNull()) {
        QBuffer buffer(&tiffCache_);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        writer.setCompression(1);   // LZW
        if (!writer.write(image_))
            tiffCache_.clear();
    }
    return tiffCache_;
}

void RBGraphicAttachmentCell::adoptTIFFRepresentation(const QByteArray &tiff)
{
    if (isTiff(tiff))
        tiffCache_ = tiff;
}

// Selects the one character that stands for the picture. False means no view is bound and the
// press was not handled.
bool RBGraphicAttachmentCell::trackMousePress(quint32 characterIndex)
{
    if (!textView_)
        return false;
    textView_->setSelectedRange(platform::TextRange{qsizetype(characterIndex), 1});
    return true;
}

void RBGraphicAttachmentCell::trackMouseDragged(quint32 characterIndex)
{
    if (textView_)
        textView_->graphicAttachmentCellDragged(this, characterIndex);
}

// Sides are cut to whole points before any swap: 101 by 50 at zoom 0.5 gives 50 by 25, and a turn
// of 90 makes that 25 by 50.
QSizeF RBGraphicAttachmentCell::cellSize() const
{
    const QSizeF size = originalSize();
    const double w = std::trunc(size.width() * zoomScale_);
    const double h = std::trunc(size.height() * zoomScale_);
    return isQuarterTurn(angle_) ? QSizeF(h, w) : QSizeF(w, h);
}

void RBGraphicAttachmentCell::drawWithFrame(QPainter &painter, const QRectF &frame)
{
    if (image_.isNull() || !(zoomScale_ > 0.0f))
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // The origin moves to the frame's centre first, so that the turn and the zoom happen around
    // it.
    painter.translate(frame.center());
    painter.rotate(angle_);
    painter.scale(zoomScale_, zoomScale_);
    double w = frame.width();
    double h = frame.height();
    // The frame has the turned shape, but drawing happens in unturned coordinates, so its sides
    // are swapped back.
    if (isQuarterTurn(angle_))
        std::swap(w, h);
    // The painter is already scaled, so the offset is divided by the zoom. A 25 by 50 frame at 90
    // degrees and zoom 0.5 swaps to 50 by 25, and the corner lands at (-50, -25).
    const QRectF target(QPointF(-w / 2 / zoomScale_, -h / 2 / zoomScale_), originalSize());
    painter.drawImage(target, image_, QRectF(QPointF(0, 0), QSizeF(image_.size())));
    painter.restore();
}

// One space replaces the one attachment character, so later indices stay valid. The space keeps
// the other attributes but drops the attachment, which would otherwise still tie it to the
// picture.
int RBGraphicAttachmentCell::stringRepresentation(platform::AttributedString &text, qsizetype cellIndex)
{
    platform::TextAttributes attributes = text.attributesAt(cellIndex);
    attributes.remove(platform::TextAttribute::Attachment);
    text.replaceCharacters(platform::TextRange{cellIndex, 1},
                           platform::AttributedString(QStringLiteral(" "), attributes));
    return 0;
}

int RBGraphicAttachmentCell::attributedStringWithoutImageRepresentation(platform::AttributedString &text,
                                                                       qsizetype cellIndex)
{
    return stringRepresentation(text, cellIndex);
}

int RBGraphicAttachmentCell::attributedStringRepresentation(platform::AttributedString &text, qsizetype cellIndex)
{
    // A picture of the note's package stays its file, bytes and name. A new one has only a
    // preferred name: it never takes the name of a file that the package holds.
    platform::FileWrapper wrapper = packageFile_.isNull()
                                        ? platform::FileWrapper::regularFile(tiffRepresentation(), AttachmentFileName)
                                        : packageFile_;
    // The size handed over is the unzoomed one; zoom and angle do not enter this form.
    text.replaceCharacters(platform::TextRange{cellIndex, 1},
                           platform::AttributedString::withAttachment(platform::TextAttachment(wrapper, originalSize()),
                                                                      text.attributesAt(cellIndex)));
    return 0;
}

// The promise entry is just a marker and holds no file data; writeToFileAt produces the file.
std::optional<AttachmentCellConverting::PasteboardRepresentation> RBGraphicAttachmentCell::pasteboardRepresentation()
{
    if (image_.isNull())
        return std::nullopt;
    PasteboardRepresentation representation;
    representation.insert(platform::PasteboardType::TIFF, tiffRepresentation());
    representation.insert(platform::PasteboardType::FilesPromise, PromiseValue);
    return representation;
}

std::optional<QString> RBGraphicAttachmentCell::writeToFileAt(const QString &folder)
{
    QString name = safeFileComponent(originalFilename_);
    if (name.isEmpty())
        name = DefaultPromiseName;
    // The original bytes are preferred, so the written file equals its source instead of being a
    // re-encoded copy.
    const QByteArray bytes = originalData_.isEmpty() ? tiffRepresentation() : originalData_;
    if (bytes.isEmpty() || folder.isEmpty())
        return std::nullopt;

    // Written in full under a hidden name first, then moved to the first free name; the move
    // never replaces what is there and never goes through a symbolic link.
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral(".skerrit-picture-XXXXXX")));
    if (!file.open())
        return std::nullopt;
    // Data is forced to disk before the move, so the final name should not appear with incomplete
    // contents after a crash. On each early return the temporary file removes itself.
    if (file.write(bytes) != bytes.size() || !file.flush() || ::fsync(file.handle()) != 0)
        return std::nullopt;
    file.close();
    // Temporary files start out readable by their owner alone; this grants the usual read access
    // to others.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    const RBPath::FreePathResult moved = RBPath::moveToFirstFreePath(file.fileName(), QDir(folder).filePath(name));
    if (!moved)
        return std::nullopt;
    // Switched off only after the move has succeeded, so a failed move still cleans up the hidden
    // file.
    file.setAutoRemove(false);
    // May differ from the wanted name when that was already taken, so callers need this one.
    return QFileInfo(moved.path).fileName();
}
