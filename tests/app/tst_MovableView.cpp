/*
 * Drives a MovableView through presses, drags, hovers and dragged data, and checks what it reports
 * to its delegate. Fixture puts the view in a small window on a fake screen, with a clock moved by
 * hand and a Recorder as the delegate. Events go in through QTest or sendEvent, the view turns
 * them into delegate calls, and the tests compare the logged call lists as a whole, which also
 * shows that nothing extra was sent. Positions are checked in screen space, whose y axis points
 * up, unlike Qt's. Each press is paired with a release, because QTest keeps the button state from
 * one test to the next.
 */
#include "app/windows/MovableView.h"
#include "platform/animation/ManualAnimationClock.h"
#include "platform/screens/ScreenList.h"
#include "platform/windows/Window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Used both to build the fake screen and to work out expected values, so the two cannot drift
// apart.
constexpr double ScreenHeight = 800;

// One fake screen, so a Qt point (x, y) is (x, 800 - y) in screen space.
class FakeScreen {
public:
    // Frame and visible frame are equal, so no strip of the screen is held back. The list is
    // installed in ScreenList rather than kept in this object.
    FakeScreen()
    {
        platform::Screen s;
        s.id = 0;
        s.name = QStringLiteral("fake");
        s.frame = s.visibleFrame = QRectF(0, 0, 1000, ScreenHeight);
        platform::ScreenList::setFake({s});
    }
    // Without this the fake screen would stay installed for tests that run later in the same
    // process.
    ~FakeScreen() { platform::ScreenList::clearFake(); }
};

// Logs every call, with the view's latest sample where the order of storing matters.
class Recorder : public MovableViewDelegate {
public:
    // One word per call, in order of arrival, so a missing, extra or misplaced call makes a
    // comparison fail.
    QStringList calls;
    QList<QPointF> samplesAtWillDrag;
    QList<QPointF> samplesAtDragged;
    // Filled by willDrag and by dragged, so the first drag step after a press adds two points.
    QList<QPointF> pressPoints;
    // Optional hooks that run inside the delegate call. Tests use them to delete the view while it
    // is still in the middle of its own event handler.
    std::function<void(MovableView *)> onDelete;
    std::function<void(MovableView *)> onWillDrag;

    void windowDraggingMouseDown(MovableView *) override { calls << QStringLiteral("down"); }
    void windowDraggingMouseWillDrag(MovableView *view, QPointF p) override
    {
        calls << QStringLiteral("willDrag");
        // Read before the hook runs, since the hook may delete the view.
        samplesAtWillDrag << view->mouseLocation();
        pressPoints << p;
        if (onWillDrag)
            onWillDrag(view);
    }
    void windowDraggingMouseDragged(MovableView *view, QPointF p) override
    {
        calls << QStringLiteral("dragged");
        samplesAtDragged << view->mouseLocation();
        pressPoints << p;
    }
    void windowDraggingMouseUp(MovableView *) override { calls << QStringLiteral("up"); }
    void windowDraggingRightMouseDown(MovableView *) override { calls << QStringLiteral("right"); }
    void deleteNote(MovableView *view) override
    {
        calls << QStringLiteral("delete");
        // Runs last: once the hook returns the view may be gone, so nothing after it may touch the
        // pointer.
        if (onDelete)
            onDelete(view);
    }
    void windowDraggingMouseEntered(MovableView *) override { calls << QStringLiteral("dragEnter"); }
    void windowDraggingMouseExited(MovableView *) override { calls << QStringLiteral("dragExit"); }
    void windowCursorDidEnter(MovableView *) override { calls << QStringLiteral("enter"); }
    void windowCursorDidStop(MovableView *) override { calls << QStringLiteral("stop"); }
    void windowCursorDidExit(MovableView *) override { calls << QStringLiteral("exit"); }
};

// A tab-sized window at Qt (100, 500) holding a view that covers it.
struct Fixture {
    // Members are built in this order and destroyed in reverse, so the fake screen and the clock
    // are there before the window and outlive it.
    FakeScreen screen;
    // Gives the drag samples their times. The rest timer does not follow it: those tests wait in
    // real time with qWait.
    platform::ManualAnimationClock clock{10.0};
    platform::Window window;
    // A child of the window, which deletes it unless a test deleted or detached it first. After
    // such a delete this pointer dangles and must not be used.
    MovableView *view = new MovableView(&window);
    Recorder recorder;

    Fixture()
    {
        // The frame is given by its bottom-left corner: y is 800 - 500 - 60 = 240, so the top edge
        // is at 300, which is 500 in Qt's coordinates.
        window.setFrame(QRectF(100, ScreenHeight - 500 - 60, 200, 60));
        view->setGeometry(0, 0, 200, 60);
        view->setDelegate(&recorder);
        view->setMovingWindow(&window);
        window.show();
    }

    // Screen-space location of a point of the view.
    QPointF screenPoint(QPoint local) const
    {
        // Example: the view's point (30, 20) is (130, 520) in Qt's global space and (130, 280) in
        // screen space.
        return platform::ScreenList::pointFromQt(QPointF(view->mapToGlobal(local)));
    }

    // Sends the event straight to the view, so the result does not depend on where the real
    // pointer is. sendEvent is synchronous: the delegate calls are logged when it returns.
    void enter()
    {
        QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(view->mapToGlobal(QPoint(5, 5))));
        QCoreApplication::sendEvent(view, &e);
    }
    void leave()
    {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(view, &e);
    }
};

} // namespace

// The keys held at the press decide the whole gesture. Context and delete presses are expected to
// swallow the move and release that follow, and the keypad bit must not spoil the delete chord.
TEST(MovableView, PressModifiersChooseDragContextMenuOrDelete)
{
    const struct {
        const char *name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers keys;
        QStringList calls;   // press, one drag step, release
    } rows[] = {
        {"plain", Qt::LeftButton, {}, {"down", "willDrag", "dragged", "up"}},
        {"shift and option only", Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier, {"down", "willDrag", "dragged", "up"}},
        {"control", Qt::LeftButton, Qt::MetaModifier, {"right"}},
        {"delete chord", Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, {"delete"}},
        {"delete chord with keypad", Qt::LeftButton,
         Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::KeypadModifier, {"delete"}},
        {"control beats the delete chord", Qt::LeftButton,
         Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, {"right"}},
        {"right button", Qt::RightButton, {}, {"right"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row, so neither the log nor the press state carries over.
        Fixture f;
        QTest::mousePress(f.view, row.button, row.keys, QPoint(10, 10));
        QTest::mouseMove(f.view, QPoint(20, 15));
        QTest::mouseRelease(f.view, row.button, row.keys, QPoint(20, 15));
        EXPECT_EQ(f.recorder.calls, row.calls);
    }
}

TEST(MovableView, AfterAContextPressTheNextPlainPressBehavesNormally)
{
    Fixture f;
    QTest::mousePress(f.view, Qt::LeftButton, Qt::MetaModifier, QPoint(10, 10));
    QTest::mouseMove(f.view, QPoint(30, 10));
    // Released without the key that was held at the press. Still no "up" may come: the kind of
    // gesture is fixed by the press, not read again from the release.
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, QPoint(30, 10));
    QTest::mousePress(f.view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(f.view, QPoint(30, 10));
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, QPoint(30, 10));
    EXPECT_EQ(f.recorder.calls, (QStringList{"right", "down", "willDrag", "dragged", "up"}));
}

TEST(MovableView, PressPointsAreInScreenAndMovingWindowSpace)
{
    Fixture f;
    QTest::mousePress(f.view, Qt::LeftButton, {}, QPoint(30, 20));
    const QPointF inScreen = f.screenPoint(QPoint(30, 20));
    EXPECT_EQ(f.view->mouseDownLocationInScreen(), inScreen);
    // The window's origin is its bottom-left corner: 20 points from the bottom of 60.
    EXPECT_EQ(f.view->mouseDownLocation(), QPointF(30, 40));
    EXPECT_EQ(f.view->mouseLocation(), inScreen);

    // The drag calls carry the press point; the sample is stored between them.
    QTest::mouseMove(f.view, QPoint(50, 10));
    EXPECT_EQ(f.recorder.pressPoints, (QList<QPointF>{QPointF(30, 40), QPointF(30, 40)}));
    EXPECT_EQ(f.recorder.samplesAtWillDrag, QList<QPointF>{inScreen});
    // By now the sample has moved on: (50, 10) in the view is (150, 510) in Qt and (150, 290) on
    // the screen.
    EXPECT_EQ(f.recorder.samplesAtDragged, QList<QPointF>{f.screenPoint(QPoint(50, 10))});
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, QPoint(50, 10));

    // Any window will do as the moving window; none gives the zero point.
    QWidget plain;
    plain.setGeometry(0, 0, 500, 300);
    f.view->setMovingWindow(&plain);
    QTest::mousePress(f.view, Qt::LeftButton, {}, QPoint(30, 20));
    // The plain widget's bottom-left corner is at (0, 500) on the screen, so the result is (130,
    // 280) - (0, 500) = (130, -220). A press outside the moving window is not clamped.
    EXPECT_EQ(f.view->mouseDownLocation(), inScreen - QPointF(0, ScreenHeight - 300));
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, QPoint(30, 20));
    f.view->setMovingWindow(nullptr);
    // A right press records its location too, so the point in screen space is checked even with no
    // moving window.
    QTest::mousePress(f.view, Qt::RightButton, {}, QPoint(30, 20));
    EXPECT_EQ(f.view->mouseDownLocation(), QPointF());
    EXPECT_EQ(f.view->mouseDownLocationInScreen(), inScreen);
    QTest::mouseRelease(f.view, Qt::RightButton, {}, QPoint(30, 20));
}

// Speed is the distance between the last two samples divided by the time from the earlier one to
// the moment of asking. For "a pause lowers it" that is 40 / (0.02 + 0.02) = 1000 across and -30 /
// 0.04 = -750 up. At 0.6 s the quotient would be about (67, -50), but a drag that old counts as no
// fling. With no time elapsed the answer is zero instead of a division by zero.
TEST(MovableView, FlingSpeedIsTheLastStepOverTheTimeSinceTheSampleBeforeIt)
{
    const struct {
        const char *name;
        double stepTime;     // between the two drag samples
        double pauseAfter;   // from the last sample to the question
        QPointF speed;
    } rows[] = {
        // 40 points right and 30 down in Qt are 40 right and 30 down (negative y) here.
        {"released at once", 0.02, 0.0, QPointF(2000, -1500)},
        {"a pause lowers it", 0.02, 0.02, QPointF(1000, -750)},
        {"under half a second", 0.3, 0.1, QPointF(100, -75)},
        {"0.6 s after the previous sample", 0.3, 0.3, QPointF()},
        {"no time at all", 0.0, 0.0, QPointF()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        QTest::mousePress(f.view, Qt::LeftButton, {}, QPoint(10, 10));
        // Sets the press apart in time from the first drag sample. The second move then pushes the
        // press out of the pair, so this 0.05 s must not show in the result.
        f.clock.advance(0.05);
        QTest::mouseMove(f.view, QPoint(20, 10));
        f.clock.advance(row.stepTime);
        QTest::mouseMove(f.view, QPoint(60, 40));
        f.clock.advance(row.pauseAfter);
        const QPointF speed = f.view->mouseSpeed();
        // Compared with a tolerance because the elapsed time is a difference of added-up doubles.
        EXPECT_NEAR(speed.x(), row.speed.x(), 1e-6);
        EXPECT_NEAR(speed.y(), row.speed.y(), 1e-6);
        QTest::mouseRelease(f.view, Qt::LeftButton, {}, QPoint(60, 40));
    }

    // Straight after the press both samples are the press: no speed.
    Fixture f;
    QTest::mousePress(f.view, Qt::LeftButton, {}, QPoint(10, 10));
    // Time does pass here, so the zero comes from the missing distance and not from the guard
    // against zero time.
    f.clock.advance(0.1);
    EXPECT_EQ(f.view->mouseSpeed(), QPointF());
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, QPoint(10, 10));
}

TEST(MovableView, RestTimerFiresOnceAfterEnteringAndNotAfterLeavingOrPressing)
{
    {
        SCOPED_TRACE("two enters, one timer");
        Fixture f;
        f.enter();
        f.enter();
        EXPECT_TRUE(f.view->isRestTimerPending());
        // qWait runs the event loop, which the timer needs in order to fire. The extra 150 ms
        // would also let a second timer, started by the second enter, show itself as another
        // "stop".
        QTest::qWait(MovableView::RestTimeMs + 150);
        EXPECT_EQ(f.recorder.calls, (QStringList{"enter", "enter", "stop"}));
        EXPECT_FALSE(f.view->isRestTimerPending());
    }
    {
        SCOPED_TRACE("left before the rest time");
        Fixture f;
        f.enter();
        f.leave();
        EXPECT_FALSE(f.view->isRestTimerPending());
        // Waits past the rest time, so a timer that was still running would be caught in the log.
        QTest::qWait(MovableView::RestTimeMs + 100);
        EXPECT_EQ(f.recorder.calls, (QStringList{"enter", "exit"}));
    }
    {
        SCOPED_TRACE("a press cancels it, a mouse move re-arms it");
        Fixture f;
        // Qt discards a move without buttons for a widget that has no mouse tracking, even one
        // sent by hand, so the move below would not arrive.
        f.view->setMouseTracking(true);   // the note windows do not ask for moves
        f.enter();
        QTest::mousePress(f.view, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_FALSE(f.view->isRestTimerPending());
        QTest::mouseRelease(f.view, Qt::LeftButton, {}, QPoint(10, 10));
        // No button is held, which makes this a hover and not a drag step.
        QMouseEvent move(QEvent::MouseMove, QPointF(12, 12), QPointF(f.view->mapToGlobal(QPoint(12, 12))),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.view, &move);
        EXPECT_TRUE(f.view->isRestTimerPending());
    }
}

// The move type is a set of edge bits. A corner combines two of them, and opposite corners share
// one diagonal cursor, since both are dragged along the same line.
TEST(MovableView, ResizeHandlesShowTheirCursorInsideAndTheArrowAfter)
{
    const struct {
        qint64 type;
        const char *name;
        Qt::CursorShape shape;
    } rows[] = {
        {MovableView::MoveTop, "ResizeCursorV", Qt::SizeVerCursor},
        {MovableView::MoveBottom, "ResizeCursorV", Qt::SizeVerCursor},
        {MovableView::MoveLeft, "ResizeCursorH", Qt::SizeHorCursor},
        {MovableView::MoveRight, "ResizeCursorH", Qt::SizeHorCursor},
        {MovableView::MoveTop | MovableView::MoveLeft, "ResizeCursorDR", Qt::SizeFDiagCursor},
        {MovableView::MoveBottom | MovableView::MoveRight, "ResizeCursorDR", Qt::SizeFDiagCursor},
        {MovableView::MoveTop | MovableView::MoveRight, "ResizeCursorDL", Qt::SizeBDiagCursor},
        {MovableView::MoveBottom | MovableView::MoveLeft, "ResizeCursorDL", Qt::SizeBDiagCursor},
    };
    for (const auto &row : rows) {
        // The mask is traced rather than the name, because two masks share each name.
        SCOPED_TRACE(row.type);
        EXPECT_EQ(MovableView::cursorNameForMoveType(row.type), QLatin1String(row.name));
        Fixture f;
        f.view->setMoveType(row.type);
        f.enter();
        // The attribute tells whether the view has a cursor of its own. cursor() alone cannot:
        // without one it answers with an inherited or default shape.
        EXPECT_TRUE(f.view->testAttribute(Qt::WA_SetCursor));
        // Without a picture among the resources, the system cursor of the same meaning.
        EXPECT_EQ(f.view->cursor().shape(), row.shape);
        f.leave();
        EXPECT_EQ(f.view->cursor().shape(), Qt::ArrowCursor);
    }
    // Opposite edges together are no handle, so there is no name.
    EXPECT_TRUE(MovableView::cursorNameForMoveType(MovableView::MoveTop | MovableView::MoveBottom).isEmpty());

    // The tab sets no cursor on entry, the arrow on exit.
    Fixture f;
    f.enter();
    EXPECT_FALSE(f.view->testAttribute(Qt::WA_SetCursor));
    f.leave();
    EXPECT_TRUE(f.view->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(f.view->cursor().shape(), Qt::ArrowCursor);
}

TEST(MovableView, FileAndTextDragsAreReportedButNeverDropped)
{
    Fixture f;
    // Returns whether the view accepted the entry. The event is on the stack, so the data has to
    // outlive only this call.
    const auto enterWith = [&](QMimeData *data) {
        QDragEnterEvent e(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.view, &e);
        return e.isAccepted();
    };
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    QMimeData picture;
    picture.setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    // Qt also offers a URL list as plain text when no text was set, so a view that took whatever
    // has text would wrongly accept this one.
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/"))});

    EXPECT_TRUE(enterWith(&text));
    QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.view, &move);
    EXPECT_FALSE(move.isAccepted()) << "the view takes no drop";
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(f.view, &leave);
    EXPECT_TRUE(enterWith(&files));
    EXPECT_FALSE(enterWith(&picture));
    EXPECT_FALSE(enterWith(&web));
    // The move adds no call, and the two refused entries are not reported either.
    EXPECT_EQ(f.recorder.calls, (QStringList{"dragEnter", "dragExit", "dragEnter"}));
}

TEST(MovableView, WithoutADelegateOrAfterRemovalNothingIsSent)
{
    Fixture f;
    f.view->setDelegate(nullptr);
    f.enter();
    QTest::mousePress(f.view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(f.view, QPoint(20, 10));
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mousePress(f.view, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, QPoint(10, 10));
    QTest::mouseRelease(f.view, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mousePress(f.view, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(f.view, Qt::RightButton, {}, QPoint(10, 10));
    f.leave();
    // Samples are kept without a delegate as well. The delete chord and the right press at (10,
    // 10) came later but leave the last drag sample as it was.
    EXPECT_EQ(f.view->mouseLocation(), f.screenPoint(QPoint(20, 10)));

    // Removed from its window, a handle forgets its delegate and moving window.
    f.view->setDelegate(&f.recorder);
    f.enter();
    // Once detached, the view has no parent to delete it, so the test takes ownership.
    std::unique_ptr<MovableView> removed(f.view);
    removed->removeFromSuperview();
    EXPECT_EQ(removed->parentWidget(), nullptr);
    EXPECT_EQ(removed->delegate(), nullptr);
    EXPECT_EQ(removed->movingWindow(), nullptr);
    EXPECT_FALSE(removed->isRestTimerPending());
    QTest::mousePress(removed.get(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(removed.get(), Qt::LeftButton, {}, QPoint(10, 10));
    // Only the enter from before the removal: no "exit" is sent on the way out, and the press
    // afterwards goes nowhere.
    EXPECT_EQ(f.recorder.calls, QStringList{"enter"});
}

TEST(MovableView, ADelegateMayRemoveTheViewFromInsideItsCalls)
{
    {
        SCOPED_TRACE("deleted by the delete chord");
        Fixture f;
        f.recorder.onDelete = [](MovableView *view) { delete view; };
        // Becomes null when the view is destroyed, which shows that the delete really happened
        // inside the press.
        QPointer<MovableView> view(f.view);
        QTest::mousePress(f.view, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier,
                          QPoint(10, 10));
        EXPECT_TRUE(view.isNull());
        QTest::mouseRelease(&f.window, Qt::LeftButton);   // QTest remembers pressed buttons
    }
    {
        SCOPED_TRACE("deleted during a drag step");
        Fixture f;
        f.recorder.onWillDrag = [](MovableView *view) { delete view; };
        QTest::mousePress(f.view, Qt::LeftButton, {}, QPoint(10, 10));
        MovableView *view = f.view;
        // Built as Qt reports a drag: no button changed, the left one held.
        QMouseEvent drag(QEvent::MouseMove, QPointF(20, 10), QPointF(view->mapToGlobal(QPoint(20, 10))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &drag);
        // No "dragged" after the delete: the handler has to notice that the view is gone before it
        // stores the sample or calls the delegate again.
        EXPECT_EQ(f.recorder.calls, (QStringList{"down", "willDrag"}));
        QTest::mouseRelease(&f.window, Qt::LeftButton);
    }
}
