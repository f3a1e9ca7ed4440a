/*
 * A note's window controller runs here with no real windows: NoteStage registers a fake factory
 * and scheduler as the current ones, and the controller built by makeNote gets its windows and
 * deferred steps through them. Tests act through mouse events or the controller, move time with
 * advance or settle, then read the fakes' public fields. One manual clock drives the animations
 * and also decides which deferred steps are due. Windows and controller append to one log owned by
 * the factory, so the order of creation, saving and dropping can be compared across objects. The
 * controller has to go before the factory and scheduler are withdrawn.
 */
#pragma once

// A headless stage for a note's window controller: fake tab, content and animation windows
// that record what they are told, a scheduler and an animation clock stepped by hand, two
// fake screens and a fake mouse that drives a real tab view with mouse events.

#include "app/settings/RimletsExtension.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/themes/Theme.h"
#include "app/windows/MovableView.h"
#include "app/windows/NoteScheduler.h"
#include "app/windows/NoteWindows.h"
#include "app/windows/RBWindowController.h"
#include "platform/animation/ManualAnimationClock.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/screens/ScreenList.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace notestage {

// What happened, in order, across all windows and the controller's hooks.
using Log = std::vector<std::string>;

class FakeTab : public NoteTabWindow {
public:
    explicit FakeTab(Log &log) : log_(log) {}
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF &frame, bool) override { frame_ = frame; }
    double alphaValue() const override { return alpha; }
    void setAlphaValue(double a) override { alpha = a; }
    void orderFront() override { ++orderFronts; }
    void orderOut() override {}
    void updateLayout() override { ++layouts; }
    void displayHeader() override {}
    void setModel(DataModel *) override {}
    void setCombinedMask(const std::optional<QPainterPath> &path) override { mask = path; }
    // The path is in the window's own coordinates, starting at (0, 0), so it depends on the size
    // of the frame and not on its place on screen.
    std::optional<QPainterPath> createMaskPath() override
    {
        QPainterPath path;
        path.addRect(QRectF(QPointF(), frame_.size()));
        return path;
    }
    QRectF headerImageFrame() const override { return QRectF(QPointF(), frame_.size()); }
    // Takes effect at once, without the clock: alpha is 0 on return. The counterpart below only
    // counts, so alpha stays 0 until setAlphaValue is called.
    void hideWithAnimation() override
    {
        ++hides;
        alpha = 0;
    }
    void unhideWithAnimation() override { ++unhides; }
    void setFloating(bool f) override { floating = f; }
    bool isFloating() const override { return floating; }
    // A floating tab ignores the level asked for and takes the one just above the main menu. The
    // floating flag is read only here, so setFloating changes nothing until the next setLevel. The
    // levels list keeps the resulting values, not the requested ones.
    void setLevel(long l) override
    {
        level_ = floating ? platform::MainMenuWindowLevel + 4 : l;
        levels.push_back(level_);
    }
    long level() const override { return level_; }
    void setCollectionBehavior(unsigned b) override { behavior = b; }
    void makeKeyAndOrderFront() override { ++keys; }
    void close() override { log_.push_back("tab close"); }
    // The map holds bare pointers and owns nothing. Adding the same child again replaces its
    // order, and an entry stays until removeChildWindow is called for it.
    void addChildWindow(NoteWindow *child, NoteWindowOrder order) override
    {
        // As on the platform: a child added to a shown window is ordered in with it.
        children[child] = order;
        child->orderFront();
    }
    void removeChildWindow(NoteWindow *child) override { children.erase(child); }

    QRectF frame_;
    double alpha = 1;
    bool floating = false;
    long level_ = 0;
    std::vector<long> levels;
    unsigned behavior = 0;
    int orderFronts = 0, layouts = 0, hides = 0, unhides = 0, keys = 0;
    std::optional<QPainterPath> mask;
    std::map<NoteWindow *, NoteWindowOrder> children;

private:
    Log &log_;
};

class FakeContent : public NoteContentWindow {
public:
    FakeContent(Log &log, QWidget *contentView) : view(contentView), log_(log) { log_.push_back("content made"); }
    ~FakeContent() override { log_.push_back("content dropped"); }
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF &frame, bool) override { frame_ = frame; }
    double alphaValue() const override { return alpha; }
    void setAlphaValue(double a) override { alpha = a; }
    void orderFront() override {}
    void orderOut() override {}
    // The picture is 20 points smaller than the frame each way: a 270 x 357 frame gives a 250 x
    // 337 picture. The factory passes its size on to the animation window, which keeps it as its
    // snapshot size.
    QImage image() override
    {
        // A picture as large as the content, so a new size shows in the next snapshot.
        QImage picture(frame_.size().toSize() - QSize(20, 20), QImage::Format_ARGB32);
        picture.fill(Qt::white);
        return picture;
    }
    void updateLayout() override { ++layouts; }
    void makeKeyAndOrderFront() override { ++keys; }
    void close() override {}

    QRectF frame_;
    double alpha = 1;
    int layouts = 0, keys = 0;
    // Not owned by this window. The guarded pointer turns null when the widget is destroyed, so a
    // test can tell whether the page is still alive.
    QPointer<QWidget> view;

private:
    Log &log_;
};

class FakeLayer : public NoteOrigamiLayer {
public:
    // The raw request goes into the list before clamping, so expectSaneHeights can catch a
    // negative or non-finite value. The current height is never negative and is rounded up: -3
    // becomes 0 and 12.2 becomes 13.
    void setHeight(double h) override
    {
        heights.push_back(h);
        height = std::ceil(std::max(h, 0.0));
    }
    double currentHeight() const override { return height; }
    void setTransform(const QTransform &t) override { transform = t; }
    // Nothing is animated and the height does not change; the call is only recorded, without its
    // last flag.
    void expandWith(double stretch, bool animation, bool) override { stretches.push_back({stretch, animation}); }
    void setSlidingAnimation(bool s) override { sliding = s; }
    void setOpacity(double o) override { opacity = o; }

    struct Stretch {
        double amount;
        bool animated;
    };
    std::vector<double> heights;
    double height = 0;
    QTransform transform;
    std::vector<Stretch> stretches;
    bool sliding = false;
    double opacity = 0;
};

class FakeAnimationWindow : public NoteAnimationWindow {
public:
    // The snapshot size is fixed at creation. A later refreshImage only raises its counter, so a
    // picture of a new size shows up only in a newly made animation window.
    FakeAnimationWindow(Log &log, QSize snapshot) : snapshot(snapshot), log_(log) { log_.push_back("animation made"); }
    ~FakeAnimationWindow() override { log_.push_back("animation dropped"); }
    QRectF frame() const override { return frame_; }
    void setFrame(const QRectF &frame, bool) override { frame_ = frame; }
    double alphaValue() const override { return alpha; }
    void setAlphaValue(double a) override { alpha = a; }
    void orderFront() override { shown = true; }
    void orderOut() override { shown = false; }
    NoteOrigamiLayer *origamiLayer() override { return &layer; }
    void display() override { ++displays; }
    void updateHeaderLayer() override {}
    void refreshImage(const QImage &) override { ++refreshes; }

    QRectF frame_;
    double alpha = 1;
    bool shown = false;
    int displays = 0, refreshes = 0;
    QSize snapshot;
    FakeLayer layer;

private:
    Log &log_;
};

// Each window is handed over to the caller, and the factory keeps just a bare pointer to the
// latest one of its kind. The windows hold a reference to the log, so the factory must outlive
// them.
class FakeFactory : public NoteWindowFactory {
public:
    std::unique_ptr<NoteTabWindow> makeTabWindow(DataModel *, MovableViewDelegate *) override
    {
        auto w = std::make_unique<FakeTab>(log);
        tab = w.get();
        return w;
    }
    std::unique_ptr<NoteContentWindow> makeContentWindow(const platform::Screen &, DataModel *, QWidget *view,
                                                         NoteTabWindow *) override
    {
        auto w = std::make_unique<FakeContent>(log, view);
        content = w.get();
        ++contentsMade;
        return w;
    }
    std::unique_ptr<NoteAnimationWindow> makeAnimationWindow(const platform::Screen &, DataModel *, const QImage &image,
                                                             bool) override
    {
        auto w = std::make_unique<FakeAnimationWindow>(log, image.size());
        animation = w.get();
        ++animationsMade;
        return w;
    }

    Log log;
    // These pointers are not cleared when a window is destroyed. Read the content and animation
    // ones through NoteStage's accessors, which first ask the controller whether it still has such
    // a window.
    FakeTab *tab = nullptr;
    FakeContent *content = nullptr;
    FakeAnimationWindow *animation = nullptr;
    int contentsMade = 0, animationsMade = 0;
};

// Deferred steps, run when the stage's time passes them.
class FakeScheduler : public NoteScheduler {
public:
    explicit FakeScheduler(const platform::ManualAnimationClock &clock) : clock_(clock) {}
    void after(double seconds, std::function<void()> work, const QObject *context) override
    {
        // Work is never run from here, even with no delay; it waits for the next runDue. A
        // negative delay counts as zero. Whether a context was given is stored apart from the
        // guarded pointer, because a null pointer alone could mean either no context or a
        // destroyed one.
        tasks_.push_back({clock_.now() + std::max(seconds, 0.0), seq_++, std::move(work), QPointer<const QObject>(context), context != nullptr});
    }
    // Runs every task due by now, the ones they add included.
    void runDue()
    {
        // The list is searched afresh on each pass because the work may have queued more. A step
        // that queues itself again with no delay would keep this loop running for good.
        for (;;) {
            auto next = tasks_.end();
            // Picks the earliest due step, and the first queued among equals: steps due at 100.2,
            // 100.1 and 100.1 run second, third, first. The small tolerance covers rounding when
            // the clock reaches a time through many fractions of a second.
            for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
                if (it->due <= clock_.now() + 1e-9 && (next == tasks_.end() || it->due < next->due || (it->due == next->due && it->seq < next->seq)))
                    next = it;
            if (next == tasks_.end())
                return;
            // Taken out of the list before it runs, since the work may call after(), and growing
            // the vector would invalidate the iterator.
            Task task = std::move(*next);
            tasks_.erase(next);
            // A step whose context has been destroyed is dropped without running; one queued
            // without a context runs regardless.
            if (!task.hasContext || task.context)
                task.work();
        }
    }
    // A step whose context has died still counts as waiting until its time comes and runDue drops
    // it.
    bool idle() const { return tasks_.empty(); }

private:
    struct Task {
        double due;
        quint64 seq;
        std::function<void()> work;
        QPointer<const QObject> context;
        bool hasContext;
    };
    const platform::ManualAnimationClock &clock_;
    std::vector<Task> tasks_;
    quint64 seq_ = 0;
};

// Art 100 x 30 on the horizontal edges and 30 x 100 on the vertical ones.
class SizedTheme : public Theme {
public:
    // The images are empty; only the descender varies between tests. Sizes come from the
    // sizeForAnchor override, so no artwork has to be loaded.
    explicit SizedTheme(double descender = 0)
    {
        setScale(1.0);
        for (long a : {AnchorBottom, AnchorTop, AnchorLeft, AnchorRight})
            setImage(QImage(), descender, a);
    }
    // The copy constructor is private, which std::make_unique could not reach, hence the plain
    // new.
    std::unique_ptr<Theme> copy() const override { return std::unique_ptr<Theme>(new SizedTheme(*this)); }
    QSizeF sizeForAnchor(long anchor) override { return isHorizontalAnchor(anchor) ? QSizeF(100, 30) : QSizeF(30, 100); }

private:
    SizedTheme(const SizedTheme &) = default;
};

// A note controller whose content view is a plain widget and whose save can be made to fail.
class StageController : public RBWindowController {
public:
    StageController(RBDocument *doc, Log &log) : RBWindowController(doc), log_(log) {}
    void loadNib() override
    {
        log_.push_back("loadNib");
        setContentView(std::make_unique<QWidget>());
    }
    void unloadNib() override
    {
        log_.push_back("unloadNib");
        RBWindowController::unloadNib();
    }
    // Only a dirty model counts as a save, so the log and the counter show real attempts. A
    // failing save is counted as well but leaves the model dirty, as a write that did not get
    // through would.
    void save() override
    {
        DataModel *m = document() ? document()->model() : nullptr;
        if (!m || !m->isDirty())
            return;
        log_.push_back("save");
        ++saves;
        if (!failSaves)
            m->setDirty(false);
    }
    int saves = 0;
    bool failSaves = false;

private:
    Log &log_;
};

// The visible frame equals the whole frame, so no strip is set aside for a menu bar or dock.
inline platform::Screen makeScreen(int id, QRectF frame)
{
    platform::Screen s;
    s.id = id;
    s.frame = frame;
    s.visibleFrame = frame;
    return s;
}

// Screen 0 at (0, 0, 1440, 900), screen 1 to its right at (1440, 0, 1280, 800); tabs use the
// whole frames. Notes are 250 x 337 text notes with a 30-point tab.
class NoteStage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ids are 1 and 2 while the places in the list are 0 and 1, so an id mistaken for an
        // index picks the wrong screen. The second screen begins at x = 1440, where the first
        // ends.
        platform::ScreenList::setFake({makeScreen(1, QRectF(0, 0, 1440, 900)), makeScreen(2, QRectF(1440, 0, 1280, 800))});
        // Pins the preferences to known values, so the outcome does not depend on what is stored
        // for the user running the tests.
        auto &d = platform::UserDefaults::standard();
        d.setInteger(QStringLiteral("RBFloatOnTop"), 1);
        d.setBool(QStringLiteral("RBEdgeBelowMenuBar"), false);
        d.setFloat(QStringLiteral("RBFoldAnimationSpeed"), 0.3f);
        d.setBool(QStringLiteral("RBAutoHide"), false);
        d.setBool(QStringLiteral("RBFoldingEffect"), true);
        NoteWindowFactory::setCurrent(&factory);
        NoteScheduler::setCurrent(&scheduler);
        view.setDelegate(nullptr);
        movingWindow.resize(1, 1);
        view.setMovingWindow(&movingWindow);
    }
    void TearDown() override
    {
        // Destroyed while the fake factory, scheduler and screens are still in place, so whatever
        // it does on its way out still meets the fakes.
        controller.reset();
        NoteWindowFactory::setCurrent(nullptr);
        NoteScheduler::setCurrent(nullptr);
        platform::ScreenList::clearFake();
        // The two window size keys are not set in SetUp. They are removed as well so that a size
        // stored during one test cannot become the starting size in the next.
        for (const char *key : {"RBFloatOnTop", "RBEdgeBelowMenuBar", "RBFoldAnimationSpeed", "RBAutoHide", "RBFoldingEffect",
                                "DataModelWindowSize", "DataModelWindowSizeRTFDocumentType"})
            platform::UserDefaults::standard().removeObject(QLatin1String(key));
    }

    // A note on an edge at a place along it, shown as at start-up.
    void makeNote(QPointF location, bool expanded = false, bool detached = false, double descender = 0,
                  const QString &type = RTFDocumentType)
    {
        std::unique_ptr<DataModel> m = DataModel::defaultModelForType(type);
        SizedTheme theme(descender);
        m->setTheme(&theme);
        m->setWindowSize(QSizeF(250, 337));
        m->setLocation(location);
        m->setExpanded(expanded);
        m->setDetached(detached);
        doc.setFileType(type);
        doc.setModel(std::move(m));
        // The model has moved into the document by now and m is empty, so it is reached through
        // model(). An open note also needs a header position matching its open place; a folded one
        // is left as it is.
        if (expanded)
            model()->setHeaderPosition(model()->headerPositionFromHeaderOrigin(model()->expandedHeaderOrigin()));
        // The controller gets bare references to the document and the log, both of which are
        // fixture members declared before it.
        controller = std::make_unique<StageController>(&doc, factory.log);
        view.setDelegate(controller.get());
        controller->showWindow();
    }

    DataModel *model() { return doc.model(); }
    FakeTab &tab() { return *factory.tab; }
    // Null once the controller has let go of its content window, even though the factory still
    // remembers the address.
    FakeContent *content() { return controller->contentWindow() ? factory.content : nullptr; }
    FakeAnimationWindow *animation() { return controller->animationWindow() ? factory.animation : nullptr; }

    // Moves the time on in frames, running animations and deferred steps as they fall due.
    void advance(double seconds)
    {
        // Steps are about a sixtieth of a second: 0.3 seconds makes 18 frames. Even zero seconds
        // makes one frame, so due steps still run. In each frame the clock moves first, so
        // deferred steps see the new time.
        const int frames = std::max(1, int(std::lround(seconds * 60)));
        for (int i = 0; i < frames; ++i) {
            clock.advance(seconds / frames);
            scheduler.runDue();
        }
    }
    // Runs the deferred steps due now (the next turn of the main queue).
    void nextTurn() { scheduler.runDue(); }
    // Until nothing runs or waits any more.
    void settle()
    {
        // Both conditions are needed, since a deferred step may start an animation and an
        // animation's end may queue a step. It gives up silently after 600 frames, ten seconds of
        // stage time, so a test should check the state it expects afterwards.
        for (int i = 0; i < 600 && !(scheduler.idle() && !controller->isAnimating()); ++i)
            advance(1.0 / 60);
    }
    void expandFully()
    {
        controller->expand();
        settle();
    }

    // The mouse, in screen space, over the tab view.
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // The fake mouse moves before the event is sent, so code that asks for the mouse location
        // and code that reads the event agree. The event's local position stays (0, 0); only its
        // global position carries meaning. Delivery is immediate, and handlers have finished when
        // this returns.
        platform::ScreenList::setFakeMouseLocation(at);
        QMouseEvent event(type, QPointF(0, 0), platform::ScreenList::pointToQt(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
    void press(QPointF at, qint64 moveType = MovableView::MoveNote)
    {
        view.setMoveType(moveType);
        // The tab is a fake with no widget behind it, so the view's moving window is first put
        // where the tab stands; otherwise the drag would start from a stale place.
        movingWindow.setGeometry(platform::ScreenList::toQt(tab().frame()).toAlignedRect());
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    }
    void drag(QPointF to) { send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }

    // Every height the layer was given was a number within the note's extent.
    void expectSaneHeights(double extent)
    {
        // Looks only at the animation window the controller holds now and passes when there is
        // none, so call it while the fold is still running.
        for (FakeAnimationWindow *w : {animation()}) {
            if (!w)
                continue;
            for (double h : w->layer.heights) {
                EXPECT_TRUE(std::isfinite(h));
                EXPECT_GE(h, 0);
                EXPECT_LE(h, extent);
            }
        }
    }

    // The order of these members matters, as they are destroyed in reverse. The scheduler refers
    // to the clock, the windows and the controller refer to the factory's log, and the controller
    // refers to the document, so each is declared after what it uses.
    platform::ManualAnimationClock clock{100.0};
    FakeScheduler scheduler{clock};
    FakeFactory factory;
    RBDocument doc;
    std::unique_ptr<StageController> controller;
    QWidget movingWindow;
    MovableView view;
};

} // namespace notestage
