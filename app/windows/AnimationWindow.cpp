/*
 * Paints a note's origami strip into a window of its own. The constructor sets the layer up from
 * the record, currentFrame turns the layer's present state into geometry, and drawContents paints
 * that. The surface window calls back for pixels and bounds, so both are read live from the layer,
 * the frame and the mask when it draws. display folds in the opacity, redraws and re-arms the
 * spring timer while the layer still moves. renderedImage sends the same drawing into an image and
 * leaves the surface alone.
 */
#include "app/windows/AnimationWindow.h"

#include "app/settings/PreferenceController.h"
#include "app/settings/RimletsExtension.h"
#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"
#include "app/windows/OrigamiBandedRenderer.h"
#include "app/windows/OrigamiShadow.h"
#include "app/windows/OrigamiSurfaceWindow.h"

#include <algorithm>
#include <cmath>

namespace {

// Gap between redraws while the layer springs back, about 60 a second.
constexpr int springFrameMs = 16;

} // namespace

// In y-up space topLeft is the lower left corner, so the window starts there at 100 by 100 until
// setFrame places it. The model must not be null here.
AnimationWindow::AnimationWindow(const platform::Screen &screen, DataModel *model, const UIImage *image, bool shadow)
    : model_(model)
    , initialScreen_(screen)
    , frame_(screen.frame.topLeft(), QSizeF(100, 100))
{
    surface_ = std::make_unique<OrigamiSurfaceWindow>([this](QImage &target) { drawContents(target); },
                                                      [this] { return currentFrame().bounds(); });
    surface_->setGeometry(platform::ScreenList::toQt(frame_).toAlignedRect());

    overrideAlpha_ = model->fileType() != FolderDocumentType;
    if (overrideAlpha_)
        alpha_ = PreferenceController::sharedPreferenceController().transparency();
    applyOpacity();

    const QSizeF windowSize = model->windowSize();
    const long anchor = model->anchor();
    // Side notes fold across their width, the others along their height: a note 700 wide and 400
    // high gets 4 folds on the left edge and 2 at the bottom.
    const bool acrossWidth = anchor == AnchorLeft || anchor == AnchorRight;
    const unsigned folds = numberOfFoldsForExtent(acrossWidth ? windowSize.width() : windowSize.height());

    const QMarginsF inset = model->windowContentInsetForAnimationWindow();
    origamiLayer_.setAnchor(anchor);
    origamiLayer_.setFrame(QRectF(QPointF(inset.left(), inset.bottom()), model->contentSize()));
    if (image)
        origamiLayer_.setImage(*image);
    origamiLayer_.setNumberOfFolds(folds);
    if (shadow)
        origamiLayer_.setShadow(OrigamiLayerShadow{Qt::black, 4, 0.4, QPointF(0, 5)});
    if (image)
        origamiLayer_.updateImage(*image, screen.backingScaleFactor);
    updateHeaderLayer();

    springTimer_.setSingleShot(true);
    springTimer_.setInterval(springFrameMs);
    connect(&springTimer_, &QTimer::timeout, this, &AnimationWindow::display);
}

// Defaulted here because unique_ptr needs the complete OrigamiSurfaceWindow to delete it. Members
// go in reverse order of declaration, so the timer and the surface are gone before the frame, mask
// and layer that the callbacks read.
AnimationWindow::~AnimationWindow() = default;

unsigned AnimationWindow::numberOfFoldsForExtent(double extent)
{
    const double folds = extent / 150;
    // 449 still gives 2 and 450 gives 3; a zero or negative extent gives 2 as well.
    return folds > 2 ? unsigned(std::floor(folds)) : 2;
}

void AnimationWindow::updateHeaderLayer()
{
    Theme *theme = model_ ? model_->theme() : nullptr;
    const long anchor = model_ ? model_->anchor() : AnchorNone;
    // A record that is gone leaves theme null, so the code below can use model_ unchecked. Without
    // a theme or an edge to hang from, an earlier tab picture is taken off.
    if (!theme || anchor < AnchorBottom || anchor > AnchorRight) {
        origamiLayer_.setHeaderLayer(nullptr);
        origamiLayer_.setProgress(0);
        return;
    }
    const QSizeF content = model_->contentSize();
    const QSizeF size = theme->sizeForAnchor(anchor);
    double w = size.width(), h = size.height();
    auto layer = std::make_unique<OrigamiHeaderLayer>();
    layer->contentsScale = RimletsExtension::maximumScaleFactor();
    float offset = 0;
    if (isHorizontalAnchor(anchor)) {
        // A tab longer than the note's side is limited to it. A shorter one is centred on a whole
        // point: content 301 wide and a tab 100 wide give 100.5, rounded down to 100.
        w = std::min(w, content.width());
        layer->contentsGravity = anchor == AnchorBottom ? OrigamiHeaderLayer::Gravity::Top : OrigamiHeaderLayer::Gravity::Bottom;
        layer->contents = theme->createScaledImageForAnchor(anchor, w);
        offset = std::floor((float(content.width()) - float(w)) * 0.5f);
    } else {
        h = std::min(h, content.height());
        layer->contentsGravity = anchor == AnchorLeft ? OrigamiHeaderLayer::Gravity::Left : OrigamiHeaderLayer::Gravity::Right;
        layer->contents = theme->createScaledImageForAnchor(anchor, h);
        // Upright tabs round up instead, so the same numbers give 101.
        offset = std::ceil((float(content.height()) - float(h)) * 0.5f);
    }
    origamiLayer_.setHeaderDescender(theme->descenderForAnchor(anchor));
    origamiLayer_.setHeaderOffset(offset);
    layer->bounds = QSizeF(w, h);
    origamiLayer_.setHeaderLayer(std::move(layer));
    origamiLayer_.setProgress(0);
}

void AnimationWindow::refreshImage(const UIImage &image)
{
    origamiLayer_.updateImage(image, backingScaleFactor());
    display();
}

void AnimationWindow::setFrame(const QRectF &frame, bool display)
{
    // The window, its mask and its layers change together: nothing is presented until the
    // next display.
    const bool same = frame == frame_;
    frame_ = frame;
    surface_->setGeometry(platform::ScreenList::toQt(frame).toAlignedRect());
    // The usable part of the screen is moved into window coordinates: if it starts at x 0 and the
    // window at -40, the visible part begins at 40. An unchanged frame keeps the mask it has.
    if (!same && origamiLayer_.slidingAnimation()) {
        auto mask = std::make_unique<ScreenMaskLayer>();
        const QRectF usable = RimletsExtension::edgyFrame(screen());
        mask->setVisibleRect(usable.translated(-frame.x(), -frame.y()));
        mask->setFrame(QRectF(QPointF(0, 0), frame.size()));
        screenMaskLayer_ = std::move(mask);
    }
    // The parameter hides the method of the same name, hence this->.
    if (display)
        this->display();
}

void AnimationWindow::setAlphaValue(double alpha)
{
    // With the setting at 0.8, an alpha of 1 stores 0.8 and 0.5 stores 0.5. The setting is read at
    // the call, so a later change of it needs another call.
    if (overrideAlpha_ && alpha >= 1)
        alpha_ = PreferenceController::sharedPreferenceController().transparency();
    else
        alpha_ = alpha;
    applyOpacity();
}

double AnimationWindow::alphaValue() const
{
    // The comparison is with the present setting: a stored alpha above it reads as 1, one at or
    // below it comes back as stored.
    if (overrideAlpha_ && alpha_ > PreferenceController::sharedPreferenceController().transparency())
        return 1.0;
    return alpha_;
}

void AnimationWindow::applyOpacity()
{
    // The layer is the window's only content, so its opacity folds into the window's.
    surface_->setOpacity(std::clamp(alpha_ * origamiLayer_.opacity(), 0.0, 1.0));
}

platform::Screen AnimationWindow::screen() const
{
    platform::Screen best = initialScreen_;
    double bestArea = 0;
    for (const platform::Screen &s : platform::ScreenList::screens()) {
        const QRectF common = s.frame.intersected(frame_);
        const double area = common.width() * common.height();
        // On a tie the earlier screen stays; with no overlap at all the area remains 0 and the
        // initial screen is returned.
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best;
}

double AnimationWindow::backingScaleFactor() const
{
    const double factor = screen().backingScaleFactor;
    return factor > 0 ? factor : 1.0;
}

OrigamiFrame AnimationWindow::currentFrame() const
{
    OrigamiFrame frame = OrigamiFrame::fromLayer(origamiLayer_, frame_.size());
    if (screenMaskLayer_) {
        const QRectF open = screenMaskLayer_->opaqueRect();
        // The mask counts y from the bottom, the drawing from the top: in a window 300 high, an
        // open part from 0 to 200 becomes a clip starting at y 100.
        frame.clip = QRectF(open.x(), frame_.height() - open.y() - open.height(), open.width(), open.height());
    }
    return frame;
}

void AnimationWindow::drawContents(QImage &target) const
{
    // One frame serves both passes, and the shadow goes first so that the panels lie over it.
    const OrigamiFrame frame = currentFrame();
    OrigamiShadow::render(frame, target);
    renderer_.render(frame, target);
}

QImage AnimationWindow::renderedImage() const
{
    const double dpr = backingScaleFactor();
    // Rounding up keeps a partly covered last pixel: 100.3 points at scale 2 make 201 pixels.
    QImage image(int(std::ceil(frame_.width() * dpr)), int(std::ceil(frame_.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised memory, so it is cleared before drawing.
    image.fill(Qt::transparent);
    drawContents(image);
    return image;
}

void AnimationWindow::display()
{
    applyOpacity();
    surface_->renderNow();
    // The timer is single-shot and calls display again, so the chain ends by itself once the layer
    // rests or the window is hidden.
    if (origamiLayer_.hasRunningAnimation() && surface_->isVisible())
        springTimer_.start();
}

void AnimationWindow::orderFront()
{
    // Shown before drawing, because display re-arms the timer just for a visible window.
    surface_->show();
    surface_->raise();
    display();
}

void AnimationWindow::orderOut()
{
    springTimer_.stop();
    surface_->hide();
}

bool AnimationWindow::isVisible() const
{
    return surface_->isVisible();
}

QWindow *AnimationWindow::window() const
{
    return surface_.get();
}
