/*
 * Draws a note's tab, and draws nothing while a sibling widget underneath plays the theme's
 * animated frames. The cursor entering, or a call from the window, starts playback; each step then
 * shows one frame and arms a single-shot timer for the next. Playback ends when the cursor leaves,
 * when the theme changes, or at the end of a loop with no further loop due and the cursor
 * elsewhere. The pointer to the frames widget doubles as the playing state: deleting it lets the
 * tab be drawn again.
 */
#include "app/windows/HeaderImageView.h"

#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"
#include "app/themes/TitleTheme.h"
#include "app/windows/HeaderImageView_p.h"
#include "app/windows/TabDrawing_p.h"
#include "platform/screens/ScreenList.h"
#include "platform/windows/ScreenUpdateBatch.h"
#include "platform/windows/Window.h"

#include <QPainter>

HeaderImageView::HeaderImageView(DataModel *model, QWidget *parent)
    : MovableView(parent)
    , model_(model)
{
    animationTimer_.setSingleShot(true);
    connect(&animationTimer_, &QTimer::timeout, this, &HeaderImageView::stepAnimation);
}

HeaderImageView::~HeaderImageView()
{
    animationTimer_.stop();
    // The frames view is a child of this view's parent, so it would otherwise stay behind. If the
    // parent deleted it first, the QPointer is null and the delete does nothing.
    delete animatedGifView_.data();
}

void HeaderImageView::setModel(DataModel *model)
{
    model_ = model;
}

std::optional<QPainterPath> HeaderImageView::createMaskPath() const
{
    // The QPointer turns null when the record is destroyed, so a late call ends here with no path.
    auto *title = model_ ? dynamic_cast<TitleTheme *>(model_->theme()) : nullptr;
    if (!title)
        return std::nullopt;
    return title->createMaskPathForAnchor(model_->anchor(), QRectF(QPointF(0, 0), QSizeF(size())));
}

void HeaderImageView::setCombinedMaskPath(const std::optional<QPainterPath> &path, const QTransform &transform)
{
    if (path)
        combinedMask_ = transform.map(*path);
    else
        combinedMask_.reset();
}

void HeaderImageView::setLayerTransform(const QTransform &transform)
{
    layerTransform_ = transform;
    update();
}

QRectF HeaderImageView::frameInScreen() const
{
    // The tab window's own frame is exact; Qt's geometry is whole pixels.
    if (auto *w = qobject_cast<const platform::Window *>(window()); w && parentWidget() == w) {
        const QRectF g(geometry());
        const QRectF f = w->frame();
        // Turns Qt's y-down child position into y-up. With the window at y 100 and 50 high, a
        // child at Qt y 10 and 20 high has its lower edge at 100 + 50 - 10 - 20 = 120.
        return QRectF(f.x() + g.x(), f.y() + f.height() - g.y() - g.height(), g.width(), g.height());
    }
    return platform::ScreenList::fromQt(QRectF(mapToGlobal(QPointF(0, 0)), QSizeF(size())));
}

QImage HeaderImageView::renderedImage(double devicePixelRatio) const
{
    if (animatedGifView_ || !model_)
        return {};
    TabDrawing d;
    d.theme = model_->theme();
    d.anchor = model_->anchor();
    d.size = QSizeF(size());
    d.devicePixelRatio = devicePixelRatio;
    if (!model_->isExpanded()) {
        const QRectF view = frameInScreen();
        // The screen in the view's own coordinates. A screen of (0, 0, 1440, 900) and a view at
        // (1420, 300) give (-1420, -300, 1440, 900): the screen ends at x 20 of the view.
        d.clip = model_->screen().frame.translated(-view.topLeft());
    }
    d.combinedMask = combinedMask_;
    return drawTab(d);
}

void HeaderImageView::paintEvent(QPaintEvent *)
{
    const QImage image = renderedImage(devicePixelRatioF());
    if (image.isNull())
        return;
    QPainter painter(this);
    // The layer transform is y-up; the painter is y-down.
    painter.translate(layerTransform_.dx(), -layerTransform_.dy());
    painter.drawImage(QPointF(0, 0), image);
}

void HeaderImageView::enterEvent(QEnterEvent *event)
{
    MovableView::enterEvent(event);
    startAnimation();
}

void HeaderImageView::leaveEvent(QEvent *event)
{
    MovableView::leaveEvent(event);
    if (animatedGifView_)
        stopAnimation();
}

void HeaderImageView::startAnimation()
{
    if (!model_ || !model_->theme())
        return;
    platform::ScreenUpdateBatch batch;
    animationIdentifer_ = model_->theme()->identifier();
    // A second start during playback restarts nothing; it only grants one more loop.
    if (animatedGifView_) {
        animationContinues_ = true;
        return;
    }
    const std::optional<QVariantList> frames = model_->theme()->animatedGIFForAnchor(model_->anchor());
    if (frames && !frames->isEmpty() && parentWidget()) {
        auto *view = new AnimatedFramesView(parentWidget());
        view->setGeometry(geometry());
        view->stackUnder(this);
        view->show();
        animatedGifView_ = view;
        animationFrames_ = *frames;
        animationCurrentFrame_ = 0;
        stepAnimation();
        // The first step may already have ended playback, for example with a single frame and the
        // cursor elsewhere, so the flag is set only if the view is still there.
        if (animatedGifView_)
            animationContinues_ = true;
    }
    update();
}

void HeaderImageView::stepAnimation()
{
    if (!animatedGifView_ || animationFrames_.isEmpty())
        return;
    const qint64 count = animationFrames_.size();
    if (animationCurrentFrame_ < 0 || animationCurrentFrame_ >= count)
        animationCurrentFrame_ = 0;
    const QVariantMap frame = animationFrames_.at(animationCurrentFrame_).toMap();
    const double duration = frame.value(QStringLiteral("duration")).toDouble();
    ++animationCurrentFrame_;

    bool stop = false;
    // With three frames the third step brings the index to 3 and wraps it to 0. A set flag is used
    // up for one more loop; without it the cursor must be over the tab to go on.
    if (animationCurrentFrame_ == count) {
        animationCurrentFrame_ = 0;
        if (animationContinues_)
            animationContinues_ = false;
        else
            stop = !frameInScreen().contains(platform::ScreenList::mouseLocation());
    }
    if (!model_ || !model_->theme() || model_->theme()->identifier() != animationIdentifer_)
        stop = true;
    // Returns before an image is set, because stopAnimation has deleted the frames view.
    if (stop) {
        stopAnimation();
        return;
    }
    // Seconds become milliseconds: 0.25 gives 250. A frame without a duration gives 0, so the next
    // step follows on the next turn of the event loop.
    animationTimer_.start(std::max(0, int(duration * 1000)));
    static_cast<AnimatedFramesView *>(animatedGifView_.data())->setImage(frame.value(QStringLiteral("image")).value<QImage>());
}

void HeaderImageView::stopAnimation()
{
    animationTimer_.stop();
    animationFrames_.clear();
    delete animatedGifView_.data();
    update();
}

QImage HeaderImageView::currentAnimationImage() const
{
    return animatedGifView_ ? static_cast<AnimatedFramesView *>(animatedGifView_.data())->image() : QImage();
}
