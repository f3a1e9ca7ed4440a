/*
 * Builds a preview of one browser item and shows it in a single shared window. toggle and show are
 * the ways in: show turns away items that cannot be previewed, makes the window on first need and
 * passes on to showItem, which asks previewForFile for a Preview and fills the labels from it.
 * previewForFile needs no window: it looks at the path and picks the SVG, picture, text or icon
 * builder. A builder that cannot produce its content hands back an icon preview with the reason in
 * refusal, so there is something to show either way.
 */
#include "app/browser/VLTQuickLookWindow.h"

#include "app/browser/VLTCollectionView.h"
#include "platform/bundle/Bundle.h"
#include "platform/svg/SvgImage.h"
#include "platform/svg/SvgRewrite.h"
#include "platform/workspace/DesktopLaunch.h"

#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStringDecoder>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int WindowWidth = 640;
constexpr int WindowHeight = 520;
constexpr int IconSide = 128;

// The QPointer turns null if the window is destroyed, and show then makes a new one. Hiding the
// window leaves the pointer set.
QPointer<VLTQuickLookWindow> &sharedWindow()
{
    static QPointer<VLTQuickLookWindow> window;
    return window;
}

// Either sign is enough, so a file named .svg whose content is detected as another type still goes
// through the SVG path and not to the image reader.
bool isSvg(const QString &path, const QMimeType &type)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return type.name() == QLatin1String("image/svg+xml") || suffix == QLatin1String("svg");
}

// A size already within the bounds comes back unchanged, so small pictures are not enlarged.
QSize fitted(QSize size, QSize bounds)
{
    if (size.width() <= bounds.width() && size.height() <= bounds.height())
        return size;
    // A very flat picture could round down to no height: 10000 x 2 in 600 x 400 scales to 600 x 0,
    // which is raised to 600 x 1.
    return size.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The kind stays at its default, Icon. An empty refusal means that nothing went wrong and the item
// simply has no richer preview.
VLTQuickLookWindow::Preview iconPreview(const QString &refusal = {})
{
    VLTQuickLookWindow::Preview preview;
    preview.refusal = refusal;
    return preview;
}

VLTQuickLookWindow::Preview svgPreview(const QString &path, QSize bounds)
{
    QFile file(path);
    // Tested before the file is opened, so an oversized document costs no reading.
    if (file.size() > VLTQuickLookWindow::MaxSvgBytes)
        return iconPreview(QStringLiteral("too large"));
    if (!file.open(QIODevice::ReadOnly))
        return iconPreview(QStringLiteral("unreadable"));
    // The read has its own cap, which still holds if the file grows after the size test.
    const QByteArray bytes = file.read(VLTQuickLookWindow::MaxSvgBytes + 1);
    // Maps each value to itself, so the rewrite and the rendering are given a mapping that changes
    // nothing.
    const auto identity = [](quint32 word) { return word; };
    // The size is read from the rewritten text only, so nothing outside the document is read.
    const std::optional<QByteArray> clean = platform::SvgRewrite::rewrite(bytes, identity);
    if (!clean)
        return iconPreview(QStringLiteral("not an SVG document"));
    const QSize size = QSvgRenderer(*clean).defaultSize();
    // An empty size has to stop here, because the width is a divisor below.
    if (size.isEmpty())
        return iconPreview(QStringLiteral("empty"));
    const QSize shown = size.scaled(bounds, Qt::KeepAspectRatio);
    // Small documents are enlarged, but at most four times. A 16 x 16 document in 600 x 400 would
    // fit at 400 x 400, a factor of 25, and gets 4 instead.
    const double scale = std::min(4.0, double(shown.width()) / size.width());
    const std::optional<QImage> image = platform::SvgImage::render(*clean, scale, identity);
    if (!image)
        return iconPreview(QStringLiteral("cannot be drawn"));
    VLTQuickLookWindow::Preview preview;
    preview.kind = VLTQuickLookWindow::Kind::Svg;
    preview.image = *image;
    return preview;
}

VLTQuickLookWindow::Preview picturePreview(QImageReader &reader, QSize bounds)
{
    const QSize size = reader.size();
    // Some formats do not tell their size before decoding. The memory test and the scaled read are
    // skipped for them, and the picture is scaled after reading.
    if (size.isValid()) {
        // Four bytes are counted per pixel, in 64 bits so that the product does not overflow an
        // int. 6000 x 5000 needs 120,000,000 bytes and passes the limit of 134,217,728; 6000 x
        // 6000 needs 144,000,000 and is refused.
        const qint64 bytes = qint64(size.width()) * size.height() * 4;
        if (bytes > qint64(VLTQuickLookWindow::AllocationLimitMB) * 1024 * 1024)
            return iconPreview(QStringLiteral("too large"));
        if (reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(fitted(size, bounds));
    }
    QImage image = reader.read();
    if (image.isNull())
        return iconPreview(reader.errorString());
    // Catches pictures whose reader could not scale or did not know the size beforehand.
    if (image.width() > bounds.width() || image.height() > bounds.height())
        image = image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    VLTQuickLookWindow::Preview preview;
    preview.kind = VLTQuickLookWindow::Kind::Picture;
    preview.image = image;
    return preview;
}

VLTQuickLookWindow::Preview textPreview(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return iconPreview(QStringLiteral("unreadable"));
    const QByteArray bytes = file.read(VLTQuickLookWindow::MaxTextBytes);
    VLTQuickLookWindow::Preview preview;
    preview.kind = VLTQuickLookWindow::Kind::Text;
    preview.truncated = !file.atEnd();
    QStringDecoder decoder(QStringDecoder::Utf8);
    preview.text = decoder.decode(bytes);
    // A character cut at the cap leaves a replacement character; drop it.
    if (preview.truncated && preview.text.endsWith(QChar::ReplacementCharacter))
        preview.text.chop(1);
    return preview;
}

} // namespace

// The order of the tests matters: SVG is taken out before the image reader sees it, and text comes
// last, since SVG is XML and would count as text too. A folder gives an icon without a refusal.
VLTQuickLookWindow::Preview VLTQuickLookWindow::previewForFile(const QString &path, QSize fitting)
{
    // The default argument is an invalid size, which counts as empty and selects 2048 x 2048.
    const QSize bounds = fitting.isEmpty() ? QSize(MaxPictureSide, MaxPictureSide) : fitting;
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return iconPreview(info.isDir() ? QString() : QStringLiteral("unreadable"));
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (isSvg(path, type))
        return svgPreview(path, bounds);
    QImageReader reader(path);
    const QByteArray format = reader.format().toLower();
    // SVG only goes through the rewrite above.
    if (!format.isEmpty() && !format.startsWith("svg"))
        return picturePreview(reader, bounds);
    // Also true for types derived from plain text, such as source code.
    if (type.inherits(QStringLiteral("text/plain")))
        return textPreview(path);
    return iconPreview();
}

VLTQuickLookWindow *VLTQuickLookWindow::shared()
{
    return sharedWindow();
}

bool VLTQuickLookWindow::isShown()
{
    return sharedWindow() && sharedWindow()->isVisible();
}

// Hides the window but keeps it, along with its last item, for the next show.
void VLTQuickLookWindow::close()
{
    if (sharedWindow())
        sharedWindow()->hide();
}

void VLTQuickLookWindow::toggle(VLTCollectionView *view, const std::shared_ptr<VLTItemRecord> &item)
{
    // Records are compared by identity, not by path. The visibility test is needed because item_
    // stays set after closing; without it, asking again for the same item would close a hidden
    // window and not open it.
    if (isShown() && sharedWindow()->item_ == item) {
        close();
        return;
    }
    show(view, item);
}

void VLTQuickLookWindow::show(VLTCollectionView *view, const std::shared_ptr<VLTItemRecord> &item)
{
    // The tests run from left to right, so the item and its URL are known to be set before they
    // are dereferenced. Closing here keeps the previous item's preview from staying up beside a
    // new highlight.
    if (!item || !item->url || !item->url->isLocalFile() || RevealInFinder::isRevealInFinder(*item->url)
        || item->special.value_or(0) == 1) {
        close();
        return;
    }
    const QFileInfo info(item->url->toLocalFile());
    if (!info.exists() || !info.isReadable()) {
        close();
        return;
    }
    if (!sharedWindow())
        sharedWindow() = new VLTQuickLookWindow;
    sharedWindow()->showItem(view, item);
}

VLTQuickLookWindow::VLTQuickLookWindow() : QWidget(nullptr, Qt::Window)
{
    // Closing the window from its frame must only hide it, since the shared pointer goes on using
    // it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("VLTQuickLookWindow"));
    resize(WindowWidth, WindowHeight);
    auto *layout = new QVBoxLayout(this);
    pictureLabel_ = new QLabel;
    pictureLabel_->setAlignment(Qt::AlignCenter);
    // Lets the window be made smaller than the pixmap on display.
    pictureLabel_->setMinimumSize(1, 1);
    layout->addWidget(pictureLabel_, 1);
    textLabel_ = new QLabel;
    // File content is shown literally; without this the label could take it for rich text.
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    textLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textLabel_->setWordWrap(true);
    textArea_ = new QScrollArea;
    textArea_->setWidgetResizable(true);
    textArea_->setWidget(textLabel_);
    layout->addWidget(textArea_, 1);
    nameLabel_ = new QLabel;
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setAlignment(Qt::AlignCenter);
    QFont bold = nameLabel_->font();
    bold.setBold(true);
    nameLabel_->setFont(bold);
    layout->addWidget(nameLabel_);
    sizeLabel_ = new QLabel;
    sizeLabel_->setTextFormat(Qt::PlainText);
    sizeLabel_->setAlignment(Qt::AlignCenter);
    layout->addWidget(sizeLabel_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    openButton_ = new QPushButton(platform::localized(QStringLiteral("Open")));
    buttons->addWidget(openButton_);
    buttons->addStretch();
    layout->addLayout(buttons);
    // path_ is read at the moment of the click, so this one connection serves whichever item is
    // shown.
    connect(openButton_, &QPushButton::clicked, this, [this] {
        if (!path_.isEmpty())
            platform::DesktopLaunch::openWithDefaultApplication(path_);
    });
}

// The item must have a local file URL, which show has checked.
void VLTQuickLookWindow::showItem(VLTCollectionView *view, const std::shared_ptr<VLTItemRecord> &item)
{
    item_ = item;
    path_ = item->url->toLocalFile();
    const QFileInfo info(path_);
    // 600 x 400, taken from the starting size and not from the present one; the rest is room for
    // the margins, the name, the size and the button.
    const QSize bounds(WindowWidth - 40, WindowHeight - 120);
    preview_ = previewForFile(path_, bounds);
    setWindowTitle(info.fileName());
    nameLabel_->setText(item->name.isEmpty() ? info.fileName() : item->name);
    sizeLabel_->setText(info.isDir() ? QString() : QLocale().formattedDataSize(info.size()));

    const bool picture = preview_.kind == Kind::Picture || preview_.kind == Kind::Svg;
    const bool text = preview_.kind == Kind::Text;
    if (picture) {
        QImage image = preview_.image;
        if (image.width() > bounds.width() || image.height() > bounds.height())
            image = image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pictureLabel_->setPixmap(QPixmap::fromImage(image));
    } else if (!text) {
        // The icon the browser already has comes first; the system's icon for the file is fetched
        // if there is none.
        QImage icon = item->icon.value_or(QImage());
        if (icon.isNull())
            icon = QFileIconProvider().icon(info).pixmap(IconSide, IconSide).toImage();
        if (!icon.isNull())
            icon = icon.scaled(IconSide, IconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pictureLabel_->setPixmap(QPixmap::fromImage(icon));
    }
    if (text)
        textLabel_->setText(preview_.truncated ? preview_.text + QStringLiteral("\n…") : preview_.text);
    // The picture label also carries the large icon, so it is hidden for text alone.
    pictureLabel_->setVisible(!text);
    textArea_->setVisible(text);
    openButton_->setVisible(preview_.kind == Kind::Icon);

    // Centred only when it comes up, so a window the user has moved stays put while the highlight
    // moves.
    if (!isVisible()) {
        QScreen *screen = view && view->window() ? view->window()->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = geometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // Named in full because the static show of this class hides the inherited one.
    QWidget::show();
    raise();
}
