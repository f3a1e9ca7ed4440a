/*
 * Carries out a level's open, drop, back and reappear actions on the VLTViewController it was
 * built with. openFolder and openFile record the opened item's URL in openingItemPath_; when the
 * stack shows this level again, didAppearFromPop looks that URL up in the level's records, zooms
 * the icon back and gives the stack a rectangle to zoom around. There is at most one transition
 * window, because showTransition ends the previous zoom before it starts another. Delayed work is
 * bound to lifetime_ or to the stack, and Qt drops it when that object is destroyed.
 */
#include "app/browser/VLTLevelActions.h"

#include "app/browser/VLTCollectionView.h"
#include "app/browser/VLTNavigationController.h"
#include "app/browser/VLTScrollView.h"
#include "app/browser/VLTViewController.h"
#include "app/controls/WQCollectionViewCell.h"
#include "app/storage/RBDocument.h"
#include "platform/bundle/Bundle.h"
#include "platform/fileops/FileOperations.h"
#include "platform/ui/Alert.h"
#include "platform/workspace/DesktopLaunch.h"
#include "platform/workspace/FileManager.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

namespace {

// The zoom window: the icon drawn over its whole frame, taking no input.
class TransitionWindow final : public QWidget {
public:
    explicit TransitionWindow(QImage image)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput
                               | Qt::WindowDoesNotAcceptFocus),
          image_(std::move(image))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        // Keeps the keyboard focus in the browser's window while the zoom plays.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // An item without an icon gives a null image; the window then stays transparent while the
        // animation runs its normal course.
        if (image_.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), image_);
    }

private:
    QImage image_;
};

// Origin and size move separately: from x 0, width 100 to x -100, width 300, t = 0.5 gives x -50,
// width 200.
QRectF lerp(const QRectF &a, const QRectF &b, double t)
{
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t, a.width() + (b.width() - a.width()) * t,
                  a.height() + (b.height() - a.height()) * t);
}

QImage iconOf(const VLTItemInfo &info)
{
    return info.dictionary && info.dictionary->icon ? *info.dictionary->icon : QImage();
}

} // namespace

VLTLevelActions::VLTLevelActions(VLTViewController &level) : level_(level), lifetime_(std::make_unique<QObject>()) {}

VLTLevelActions::~VLTLevelActions()
{
    // The running animation holds a raw pointer to the window, so both are ended together before
    // the members go.
    finishTransition();
}

bool VLTLevelActions::isPackage(const QString &path)
{
    static const QStringList extensions = {
        QStringLiteral("rtfd"),   QStringLiteral("app"),    QStringLiteral("bundle"),
        QStringLiteral("plugin"), QStringLiteral("framework"), QStringLiteral("pkg"),
        QStringLiteral("notesthemebundle"),
    };
    // Judged by the name alone, without looking at the disk: "a.b.RTFD" has the suffix "RTFD" and
    // matches in spite of its case.
    return extensions.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

QRectF VLTLevelActions::toScreen(const QRectF &itemFrame) const
{
    VLTCollectionView *grid = level_.collectionView();
    if (!grid)
        return itemFrame;
    // The position is rounded to whole pixels for the mapping; the size is passed on unchanged.
    return QRectF(QPointF(grid->mapToGlobal(itemFrame.topLeft().toPoint())), itemFrame.size());
}

QRectF VLTLevelActions::toStack(const QRectF &itemFrame) const
{
    VLTCollectionView *grid = level_.collectionView();
    VLTNavigationController *stack = level_.navigationController();
    // The zero rectangle means "no source" to the stack, whose anchorPoint then zooms about the
    // centre.
    if (!grid || !stack)
        return QRectF(0, 0, 0, 0);
    QWidget *host = stack->view();
    // QWidget::mapTo needs the target to be an ancestor, which fails while the level's view is out
    // of the stack.
    if (!host->isAncestorOf(grid))
        return QRectF(0, 0, 0, 0);
    return QRectF(QPointF(grid->mapTo(host, itemFrame.topLeft().toPoint())), itemFrame.size());
}

void VLTLevelActions::openFolder(const QString &path, const VLTItemInfo &info)
{
    // Stays empty when the item has no record or URL; coming back then plays no icon zoom.
    openingItemPath_ = info.dictionary ? info.dictionary->url : std::nullopt;
    const QImage icon = iconOf(info);

    auto next = std::make_unique<VLTViewController>(QUrl::fromLocalFile(path), level_.document(), nullptr,
                                                    level_.givenIconCache());
    QWidget *own = level_.view();
    if (own && next->view())
        next->view()->setGeometry(own->geometry());
    if (VLTCollectionView *grid = next->collectionView())
        grid->reloadData();
    if (VLTCollectionView *grid = level_.collectionView())
        grid->hideTooltip();

    // Both rectangles are taken before this level's view leaves the stack below; afterwards
    // toStack would answer the zero rectangle.
    const QRectF screenRect = toScreen(info.itemFrame);
    const QRectF stackRect = toStack(info.itemFrame);
    showTransition(screenRect, icon, false);

    VLTNavigationController *stack = level_.navigationController();
    // The push does not remove the view underneath, so it is taken out here; popViewController
    // puts it back through addFront.
    if (own && stack && own->parentWidget() == stack->view())
        own->setParent(nullptr);
    // Taken before the move empties next. It stays usable after the push even if the level was
    // popped meanwhile, as the stack keeps popped levels until the next turn of the event loop.
    VLTViewController *pushed = next.get();
    if (!stack)
        return;
    stack->pushViewController(std::move(next), stackRect);
    if (VLTCollectionView *grid = pushed->collectionView())
        grid->justPushed();
}

void VLTLevelActions::openFile(const QString &path, const VLTItemInfo &info)
{
    // The fallback to the path guarantees a value, so the dereference below is valid.
    openingItemPath_ = info.dictionary && info.dictionary->url ? info.dictionary->url : QUrl::fromLocalFile(path);
    if (RevealInFinder::isRevealInFinder(*openingItemPath_)) {
        platform::FileManager::showItem(level_.folderPath());
        return;
    }
    if (!platform::DesktopLaunch::openWithDefaultApplication(path))
        qWarning().noquote() << "cannot open" << path;
    // Worked out now and captured by value, because info is a reference that may be gone when the
    // timer fires.
    const QRectF screenRect = toScreen(info.itemFrame);
    const QImage icon = iconOf(info);
    QTimer::singleShot(BackDelayMs, lifetime_.get(), [this, screenRect, icon] { showTransition(screenRect, icon, false); });
}

void VLTLevelActions::dropFiles(const QStringList &paths, const std::optional<QString> &onto, int operationMask)
{
    QString destination = onto.value_or(level_.folderPath());
    if (destination.isEmpty())
        return;
    // A drop on a link to a folder goes into the folder itself.
    if (const QFileInfo link(destination); link.isSymLink())
        destination = link.canonicalFilePath();
    // canonicalFilePath is empty for a link whose target does not exist.
    if (destination.isEmpty())
        return;

    // Tested before the folder check, which would turn a desktop entry away because it is a file.
    // The operation mask plays no part here.
    if (destination.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive)) {
        platform::DesktopLaunch::launchEntry(destination, paths);
        return;
    }
    const QFileInfo target(destination);
    // A package is a directory on disk, so isDir alone would let files be put inside one.
    if (!target.isDir() || isPackage(destination))
        return;

    bool arrived = false;
    for (const QString &file : paths) {
        platform::FileOperations::Result result;
        // The copy bit is tested first: a mask of 3 copies, 2 links and 0 moves.
        if (operationMask & DropCopy) {
            qInfo() << "copy";
            result = platform::FileOperations::copyItem(file, destination);
        } else if (operationMask & DropAlias) {
            qInfo() << "link";
            result = platform::FileOperations::linkItem(file, destination);
        } else {
            qInfo() << "move";
            result = platform::FileOperations::moveItem(file, destination);
        }
        if (result.unchanged)
            continue;
        // Success and error are looked at for each file on its own: a failure shows its alert and
        // the loop goes on, and one arrival is enough for the single refresh after the loop.
        if (result)
            arrived = true;
        if (result.error)
            platform::Alert::runModal({result.error.description, QString(), {platform::localized(QStringLiteral("OK"))}});
    }
    if (arrived)
        refreshAfterDrop(destination);
}

void VLTLevelActions::dropFiles(const PromiseFulfiller &promise, const std::optional<QString> &onto)
{
    const QString destination = onto.value_or(level_.folderPath());
    // Calling an empty std::function would throw, so it is tested together with the destination.
    if (destination.isEmpty() || !promise)
        return;
    promise(destination);
    refreshAfterDrop(destination);
}

void VLTLevelActions::refreshAfterDrop(const QString &destination)
{
    QApplication::beep();
    level_.fileModifiedAtPath(destination);
    level_.reloadIconsAndReloadData();
}

void VLTLevelActions::closeViewControllers(int n)
{
    QPointer<VLTNavigationController> stack = level_.navigationController();
    if (!stack)
        return;
    // The stack is the timers' context, not lifetime_: the first pop can remove this very level,
    // and the later ones must still run. With n = 3 the pops come at 0, 200 and 400 ms; pops
    // beyond the root do nothing.
    for (int i = 0; i < n; ++i)
        QTimer::singleShot(i * PopIntervalMs, stack, [stack] { stack->popViewController(); });
}

void VLTLevelActions::back()
{
    QPointer<VLTNavigationController> stack = level_.navigationController();
    if (stack)
        QTimer::singleShot(BackDelayMs, stack, [stack] { stack->popViewController(); });
}

void VLTLevelActions::didAppearByPush()
{
    if (VLTCollectionView *grid = level_.collectionView())
        grid->setFocus(Qt::OtherFocusReason);
}

std::optional<QRectF> VLTLevelActions::didAppearFromPop()
{
    std::optional<QRectF> opened;
    VLTCollectionView *grid = level_.collectionView();
    if (openingItemPath_ && grid) {
        const VLTViewController::Records &records = level_.images();
        for (qsizetype i = 0; i < records.size(); ++i) {
            const auto &record = records[i];
            // openingItemPath_ holds a value here, so a record without a URL, such as a
            // placeholder, cannot match.
            if (!record || record->url != openingItemPath_)
                continue;
            const QRectF frame = grid->frameForItemAtIndex(long(i));
            showTransition(toScreen(frame), record->icon.value_or(QImage()), true);
            // The margins are half the item's size around its centre, asking for the whole cell:
            // 80 by 100 gives margins of 40 and 50.
            if (auto *area = qobject_cast<QScrollArea *>(grid->enclosingScrollArea()))
                area->ensureVisible(int(frame.center().x()), int(frame.center().y()), int(frame.width() / 2),
                                    int(frame.height() / 2));
            // Mapped after the scrolling, which moves the item view within the stack's view.
            opened = toStack(frame);
            break;
        }
    }
    if (grid) {
        grid->setFocus(Qt::OtherFocusReason);
        grid->sendHighlightFrameToBack();
    }
    return opened;
}

void VLTLevelActions::willDisappearFromPop()
{
    // A popped level lives on for a moment, so its zoom window is closed now and not left to the
    // destructor.
    finishTransition();
}

void VLTLevelActions::showTransition(const QRectF &screenRect, const QImage &image, bool fadeIn)
{
    finishTransition();
    const QRectF iconFrame = WQCollectionViewCell::iconFrameForBounds(screenRect, level_.listMode());
    // Grows by 100 on all four sides: an icon frame of 64 by 64 at (200, 200) becomes 264 by 264
    // at (100, 100). Opening goes from the icon to this frame and fades out; coming back runs the
    // other way.
    const QRectF large = iconFrame.adjusted(-100, -100, 100, 100);
    const QRectF from = fadeIn ? large : iconFrame;
    const QRectF to = fadeIn ? iconFrame : large;

    transitionWindow_ = std::make_unique<TransitionWindow>(image);
    QWidget *window = transitionWindow_.get();
    window->setGeometry(from.toRect());
    window->setWindowOpacity(fadeIn ? 0.0 : 1.0);
    window->show();

    auto *animation = new QVariantAnimation(lifetime_.get());
    animation->setDuration(TransitionMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // With the window as context, the connection ends when the window is deleted, so the captured
    // pointer is not used after that.
    QObject::connect(animation, &QVariantAnimation::valueChanged, window, [window, from, to, fadeIn](const QVariant &v) {
        const double t = v.toDouble();
        window->setGeometry(lerp(from, to, t).toRect());
        window->setWindowOpacity(fadeIn ? t : 1.0 - t);
    });
    QObject::connect(animation, &QVariantAnimation::finished, lifetime_.get(), [this, animation] {
        // Guards against an earlier animation's signal closing the window of a newer zoom.
        if (animation_ == animation)
            finishTransition();
    });
    animation_ = animation;
    animation->start();
}

void VLTLevelActions::finishTransition()
{
    if (QVariantAnimation *animation = animation_.data()) {
        // Cleared before stop, so that a finished signal raised by stopping finds no match and
        // does not enter this method again.
        animation_.clear();
        animation->stop();
        // This can run inside the animation's own finished signal, where deleting it directly
        // would destroy the sender in mid-call.
        animation->deleteLater();
    }
    if (transitionWindow_) {
        transitionWindow_->close();
        transitionWindow_.reset();
    }
}
