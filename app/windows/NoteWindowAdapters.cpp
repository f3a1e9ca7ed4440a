/*
 * Wraps the real tab, content and animation windows so the window controller can drive them
 * through abstract interfaces. Each adapter for a window holds it by value and mostly forwards
 * calls, so the window lives exactly as long as the adapter the factory handed out. The adapters
 * meet in two places: a tab attaches a content window as a platform child by way of
 * PlatformBacked, and a content window takes its platform parent and controller from the tab it is
 * built with.
 */
#include "app/windows/NoteWindowAdapters.h"

#include "app/storage/DataModel.h"
#include "app/windows/AnimationWindow.h"
#include "app/windows/ContentWindow.h"
#include "app/windows/HeaderWindow.h"
#include "framework/UIImage.h"

namespace {

// A note window with a platform window behind it, so tab windows can stack it as a child.
class PlatformBacked {
public:
    virtual ~PlatformBacked() = default;
    virtual platform::Window *platformWindow() = 0;
};

platform::Window *platformWindowOf(NoteWindow *window)
{
    // A cross-cast: NoteWindow and PlatformBacked are unrelated bases that meet in the concrete
    // adapter. A null window, or one without that second base, gives null, which the callers treat
    // as nothing to stack.
    auto *backed = dynamic_cast<PlatformBacked *>(window);
    return backed ? backed->platformWindow() : nullptr;
}

class TabAdapter : public NoteTabWindow, public PlatformBacked {
public:
    // A null model gives an empty 0x0 frame; otherwise the width comes from the note's content and
    // the height from its header.
    TabAdapter(DataModel *model, MovableViewDelegate *delegate)
        : window_(QRectF(0, 0, model ? model->contentSize().width() : 0, model ? model->headerHeight() : 0), model, delegate,
                  false)
        , delegate_(delegate)
    {
    }

    platform::Window *platformWindow() override { return &window_; }
    MovableViewDelegate *delegate() const { return delegate_; }

    QRectF frame() const override { return window_.frame(); }
    void setFrame(const QRectF &frame, bool display) override { window_.setFrame(frame, display); }
    double alphaValue() const override { return window_.alphaValue(); }
    void setAlphaValue(double alpha) override { window_.setAlphaValue(alpha); }
    void orderFront() override { window_.orderFront(); }
    void orderOut() override { window_.orderOut(); }
    void orderFrontSoon() override { window_.orderFrontSoon(); }

    void updateLayout() override { window_.updateLayout(); }
    void displayHeader() override { window_.displayHeader(); }
    void startAnimation() override { window_.startAnimation(); }
    void setModel(DataModel *model) override { window_.setModel(model); }
    void setCombinedMask(const std::optional<QPainterPath> &path) override { window_.setCombinedMask(path); }
    std::optional<QPainterPath> createMaskPath() override { return window_.createMaskPath(); }
    QRectF headerImageFrame() const override { return window_.headerImageFrame(); }
    void hideWithAnimation() override { window_.hideWithAnimation(); }
    void unhideWithAnimation() override { window_.unhideWithAnimation(); }
    void setFloating(bool floating) override { window_.setFloating(floating); }
    bool isFloating() const override { return window_.isFloating(); }
    void setLevel(long level) override { window_.setLevel(level); }
    long level() const override { return window_.level(); }
    void setCollectionBehavior(unsigned behavior) override { window_.setCollectionBehavior(behavior); }
    // Tabs never take the keyboard focus from the application in front.
    void makeKeyAndOrderFront() override { window_.orderFront(); }
    // Hides without destroying: the window goes with the adapter, and a later orderFront() still
    // reaches it.
    void close() override { window_.orderOut(); }

    // The order of steps matters: a tab still waiting to come to the front is ordered there first,
    // so that the visibility test at the end can pass.
    void addChildWindow(NoteWindow *child, NoteWindowOrder order) override
    {
        // The note opens: its tab is wanted on screen now.
        if (window_.isWaitingToOrderFront())
            window_.orderFront();
        if (platform::Window *w = platformWindowOf(child))
            window_.addChildWindow(w, order == NoteWindowOrder::Above ? platform::Window::Ordering::Above
                                                                        : platform::Window::Ordering::Below);
        // A hidden tab does not bring its child up. A child with no platform window is not
        // attached but is still ordered front here.
        if (child && window_.isVisible())
            child->orderFront();
    }
    void removeChildWindow(NoteWindow *child) override
    {
        if (platform::Window *w = platformWindowOf(child))
            window_.removeChildWindow(w);
    }

private:
    HeaderWindow window_;
    MovableViewDelegate *delegate_;
};

class ContentAdapter : public NoteContentWindow, public PlatformBacked {
public:
    // Without a parent tab the window gets neither a platform parent nor a controller. With one,
    // the tab's delegate becomes its controller.
    ContentAdapter(const platform::Screen &screen, DataModel *model, QWidget *contentView, TabAdapter *parent)
        : window_(screen, model, contentView, parent ? parent->platformWindow() : nullptr)
    {
        if (parent)
            window_.setWindowController(parent->delegate());
    }

    platform::Window *platformWindow() override { return &window_; }

    QRectF frame() const override { return window_.frame(); }
    void setFrame(const QRectF &frame, bool display) override { window_.setFrame(frame, display); }
    double alphaValue() const override { return window_.alphaValue(); }
    void setAlphaValue(double alpha) override { window_.setAlphaValue(alpha); }
    void orderFront() override { window_.orderFront(); }
    void orderOut() override { window_.orderOut(); }

    QImage image() override { return window_.image(); }
    void updateLayout() override { window_.updateLayout(); }
    void makeKeyAndOrderFront() override
    {
        // Shown before it is activated; unlike the tab, this window does ask for the focus.
        window_.orderFront();
        window_.activateWindow();
    }
    void close() override { window_.orderOut(); }

private:
    ContentWindow window_;
};

// Holds a reference, so it must not outlive the window, and asks it for the origami layer on every
// call instead of keeping a pointer to it.
class OrigamiAdapter : public NoteOrigamiLayer {
public:
    explicit OrigamiAdapter(AnimationWindow &window) : window_(window) {}

    void setHeight(double h) override { window_.origamiLayer().setHeight(h); }
    double currentHeight() const override { return window_.origamiLayer().currentHeight(); }
    void setTransform(const QTransform &transform) override
    {
        // Just the translation is passed on: a transform that scales by 2 and moves by (0, -30)
        // arrives as (0, -30).
        window_.origamiLayer().setTranslation(QPointF(transform.dx(), transform.dy()));
    }
    void expandWith(double stretch, bool animation, bool reverseExpansion) override
    {
        window_.origamiLayer().expandWith(stretch, animation, reverseExpansion);
    }
    void setSlidingAnimation(bool sliding) override { window_.origamiLayer().setSlidingAnimation(sliding); }
    void setOpacity(double opacity) override { window_.origamiLayer().setOpacity(opacity); }

private:
    AnimationWindow &window_;
};

UIImage snapshotOf(const QImage &image)
{
    UIImage snapshot;
    snapshot.setImage(image);
    return snapshot;
}

class AnimationAdapter : public NoteAnimationWindow {
public:
    // A null image becomes a null pointer rather than the address of an empty snapshot, so the
    // window can tell that there is no picture.
    AnimationAdapter(const platform::Screen &screen, DataModel *model, const QImage &image, bool shadow)
        : snapshot_(snapshotOf(image))
        , window_(screen, model, image.isNull() ? nullptr : &snapshot_, shadow)
        , layer_(window_)
    {
    }

    QRectF frame() const override { return window_.frame(); }
    void setFrame(const QRectF &frame, bool display) override { window_.setFrame(frame, display); }
    double alphaValue() const override { return window_.alphaValue(); }
    void setAlphaValue(double alpha) override { window_.setAlphaValue(alpha); }
    void orderFront() override { window_.orderFront(); }
    void orderOut() override { window_.orderOut(); }

    NoteOrigamiLayer *origamiLayer() override { return &layer_; }
    void display() override { window_.display(); }
    void updateHeaderLayer() override { window_.updateHeaderLayer(); }
    void refreshImage(const QImage &image) override
    {
        // Assigned in place, so a pointer to snapshot_ given out at construction stays valid and
        // sees the new picture.
        snapshot_ = snapshotOf(image);
        window_.refreshImage(snapshot_);
    }

private:
    // Declaration order matters: members are built top down, and window_ receives the address of
    // snapshot_ while layer_ binds to window_. Destruction runs in reverse, so neither outlives
    // what it refers to.
    UIImage snapshot_;
    AnimationWindow window_;
    OrigamiAdapter layer_;
};

} // namespace

std::unique_ptr<NoteTabWindow> ScreenNoteWindowFactory::makeTabWindow(DataModel *model, MovableViewDelegate *delegate)
{
    return std::make_unique<TabAdapter>(model, delegate);
}

std::unique_ptr<NoteContentWindow> ScreenNoteWindowFactory::makeContentWindow(const platform::Screen &screen, DataModel *model,
                                                                              QWidget *contentView, NoteTabWindow *parent)
{
    // A null parent, or a tab window of another class, casts to null, and the content window is
    // then made without a parent.
    return std::make_unique<ContentAdapter>(screen, model, contentView, dynamic_cast<TabAdapter *>(parent));
}

std::unique_ptr<NoteAnimationWindow> ScreenNoteWindowFactory::makeAnimationWindow(const platform::Screen &screen, DataModel *model,
                                                                                  const QImage &image, bool shadow)
{
    return std::make_unique<AnimationAdapter>(screen, model, image, shadow);
}
