/*
 * Implements the same window interfaces with almost nothing on screen: just the tab has a window
 * of its own, while the content, animation and origami classes remember a few values and ignore
 * the rest. Frames, alphas and heights can be read back as soon as they are set, so a controller
 * can run its usual sequence of calls. The factory drops the arguments it has no use for, among
 * them the tab's delegate.
 */
#include "app/windows/NoteWindowStandIns.h"

#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"
#include "app/windows/TabStandInWindow.h"
#include "platform/windows/WindowLevel.h"

#include <QPointer>

namespace {

// Frame, alpha and order as told, nothing shown.
template <typename Base>
class InertWindow : public Base {
public:
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF &frame, bool) override { frame_ = frame; }
    double alphaValue() const override { return alpha_; }
    void setAlphaValue(double alpha) override { alpha_ = alpha; }
    void orderFront() override {}
    void orderOut() override {}

private:
    QRectF frame_;
    double alpha_ = 1;
};

class TabStandIn : public NoteTabWindow {
public:
    explicit TabStandIn(DataModel *model) : model_(model) {}

    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF &frame, bool) override
    {
        // Kept apart from the window so that frame() returns exactly what was set.
        frame_ = frame;
        window_.setScreenFrame(frame);
    }
    double alphaValue() const override { return alpha_; }
    void setAlphaValue(double alpha) override
    {
        alpha_ = alpha;
        window_.setWindowOpacity(alpha);
    }
    void orderFront() override
    {
        // Nothing resets closed_, so a closed tab stays hidden whatever calls come later.
        if (closed_)
            return;
        window_.show();
        window_.raise();
    }
    void orderOut() override { window_.hide(); }

    void updateLayout() override
    {
        // Without a model or a theme the previous image stays.
        Theme *theme = model_ ? model_->theme() : nullptr;
        if (theme)
            window_.setImage(theme->createScaledImageForAnchor(model_->anchor(), 0));
    }
    void displayHeader() override { window_.update(); }
    void setModel(DataModel *model) override { model_ = model; }
    void setCombinedMask(const std::optional<QPainterPath> &) override {}
    std::optional<QPainterPath> createMaskPath() override { return std::nullopt; }
    QRectF headerImageFrame() const override { return QRectF(QPointF(), frame_.size()); }
    void hideWithAnimation() override
    {
        window_.hide();
        setAlphaValue(0);
    }
    void unhideWithAnimation() override
    {
        // Alpha 0 marks a tab hidden by hideWithAnimation(). After orderOut() alone the alpha is
        // unchanged, so a tab that was opaque stays hidden here.
        if (alpha_ != 0 || closed_)
            return;
        setAlphaValue(1);
        window_.show();
    }
    void setFloating(bool floating) override { floating_ = floating; }
    bool isFloating() const override { return floating_; }
    // The flag is read here and not in setFloating(), so a change of floating shows in level()
    // from the next setLevel() on. While floating, the requested level is ignored: setLevel(0)
    // stores the main menu level plus 4.
    void setLevel(long level) override { level_ = floating_ ? platform::MainMenuWindowLevel + 4 : level; }
    long level() const override { return level_; }
    void setCollectionBehavior(unsigned) override {}
    void makeKeyAndOrderFront() override { orderFront(); }
    void close() override
    {
        closed_ = true;
        window_.hide();
    }
    void addChildWindow(NoteWindow *, NoteWindowOrder) override {}
    void removeChildWindow(NoteWindow *) override {}

private:
    // Turns null by itself when the model is destroyed, which the test in updateLayout() relies
    // on.
    QPointer<DataModel> model_;
    TabStandInWindow window_;
    QRectF frame_;
    double alpha_ = 1;
    bool floating_ = false;
    bool closed_ = false;
    long level_ = platform::NormalWindowLevel;
};

class ContentStandIn : public InertWindow<NoteContentWindow> {
public:
    // Always a null image, since there is nothing drawn to capture.
    QImage image() override { return QImage(); }
    void updateLayout() override {}
    void makeKeyAndOrderFront() override {}
    void close() override {}
};

class OrigamiStandIn : public NoteOrigamiLayer {
public:
    // The height jumps to the value set and expandWith() leaves it alone, so currentHeight() never
    // reports a step in between.
    void setHeight(double h) override { height_ = h; }
    double currentHeight() const override { return height_; }
    void setTransform(const QTransform &) override {}
    void expandWith(double, bool, bool) override {}
    void setSlidingAnimation(bool) override {}
    void setOpacity(double) override {}

private:
    double height_ = 0;
};

class AnimationStandIn : public InertWindow<NoteAnimationWindow> {
public:
    // Never null, and valid as long as this object lives.
    NoteOrigamiLayer *origamiLayer() override { return &layer_; }
    void display() override {}
    void updateHeaderLayer() override {}
    void refreshImage(const QImage &) override {}

private:
    OrigamiStandIn layer_;
};

} // namespace

std::unique_ptr<NoteTabWindow> NoteWindowStandInFactory::makeTabWindow(DataModel *model, MovableViewDelegate *)
{
    return std::make_unique<TabStandIn>(model);
}

std::unique_ptr<NoteContentWindow> NoteWindowStandInFactory::makeContentWindow(const platform::Screen &, DataModel *,
                                                                               QWidget *, NoteTabWindow *)
{
    return std::make_unique<ContentStandIn>();
}

std::unique_ptr<NoteAnimationWindow> NoteWindowStandInFactory::makeAnimationWindow(const platform::Screen &, DataModel *,
                                                                                   const QImage &, bool)
{
    return std::make_unique<AnimationStandIn>();
}
