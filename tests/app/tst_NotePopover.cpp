/*
 * Exercises the note popover in its preview and keyboard-taking forms, the rename view shown
 * inside it, and the stack of alerts presented as popovers. Geometry tests install fake screens
 * first, show a popover beside an anchor rectangle, then read back its frame and arrow tip in
 * coordinates whose y grows upward. Focus and closing tests run against an active window with a
 * line edit, so that a stolen key press or a missed click shows up there. The alert tests drive
 * state shared by the whole process: the shown popover and those waiting behind it. Each therefore
 * needs its cleanup object, and results are read from the log its completions fill.
 */
#include "app/windows/AlertPopover.h"
#include "app/windows/NotePopover.h"
#include "app/windows/RBRenameViewController.h"
#include "platform/screens/ScreenList.h"
#include "platform/windows/Window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Two screens side by side; the primary is as large as the offscreen platform's screen.
class Screens {
public:
    // Without a compositor the popover's window is expected to equal its frame exactly, so tests
    // that don't ask for one have no shadow margin to allow for.
    explicit Screens(bool compositor = false)
    {
        platform::Screen first;
        first.id = 0;
        first.name = QStringLiteral("first");
        // The visible frame equals the full frame, so no strip is reserved along an edge and the
        // expected positions follow from 800 by 600 alone. The two screens meet at x = 800, which
        // the seam case below relies on.
        first.frame = first.visibleFrame = QRectF(0, 0, 800, 600);
        platform::Screen second;
        second.id = 1;
        second.name = QStringLiteral("second");
        second.frame = second.visibleFrame = QRectF(800, 0, 800, 600);
        platform::ScreenList::setFake({first, second});
        platform::Window::setFakeCompositor(compositor);
    }
    // Both fakes are process-wide, so they are withdrawn here. This also runs when an ASSERT
    // leaves a test early, and the next test starts from the real screens and compositor state.
    ~Screens()
    {
        platform::Window::setFakeCompositor(std::nullopt);
        platform::ScreenList::clearFake();
    }
};

// The fixed size stops layouts and resizes from changing the content, so the panel size can be
// worked out from the argument. Ownership passes to the caller, who hands it on to the popover.
std::unique_ptr<QWidget> fixedContent(QSize size)
{
    auto content = std::make_unique<QWidget>();
    content->setFixedSize(size);
    return content;
}

// Used only in failure messages. The switch has no default, which lets the compiler warn when a
// side is added but not named here; the return after it covers values outside the enumeration.
QString sideName(NotePopover::Side side)
{
    switch (side) {
    case NotePopover::Side::Above:
        return QStringLiteral("Above");
    case NotePopover::Side::Below:
        return QStringLiteral("Below");
    case NotePopover::Side::Right:
        return QStringLiteral("Right");
    case NotePopover::Side::Left:
        return QStringLiteral("Left");
    }
    return {};
}

// An active window whose line edit has the keyboard, as the user's work would.
class Workspace {
public:
    Workspace()
    {
        // These are Qt coordinates, with y growing downward, so the window covers y 100 to 300
        // from the top. The tests that use it open their popovers at the bottom edge of the
        // 600-point screen, clear of the line edit they click.
        window.setGeometry(100, 100, 300, 200);
        auto *layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        layout->addWidget(edit);
        window.show();
        window.activateWindow();
        edit->setFocus();
        // The focus widget is reported only once the window is active, hence the wait before the
        // next check. Googletest's ASSERT macros contain a return that a constructor can't use, so
        // a failure here is recorded but the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(QApplication::focusWidget(), edit);
    }
    QWidget window;
    QLineEdit *edit = nullptr;
};

} // namespace

// The edge numbers are written out as plain integers, so renumbering the edges or swapping two
// sides fails here. Each expected side points away from its screen edge: edge 0 opens upward, edge
// 1 downward.
TEST(NotePopover, InwardSideOfEachEdge)
{
    const struct {
        long anchor;
        NotePopover::Side side;
    } rows[] = {
        {0, NotePopover::Side::Above},
        {1, NotePopover::Side::Below},
        {2, NotePopover::Side::Right},
        {3, NotePopover::Side::Left},
    };
    for (const auto &row : rows)
        EXPECT_EQ(NotePopover::inwardSide(row.anchor), row.side) << "edge " << row.anchor;
}

TEST(NotePopover, OpensBesideTheAnchorWithTheArrowTouchingIt)
{
    for (const bool compositor : {false, true}) {
        // Built inside the loop, so the fakes of one pass are cleared before the next pass
        // installs its own with the other compositor setting.
        Screens screens(compositor);
        // The anchor sits near the middle of the first screen, with room on all four sides, so
        // nothing is shifted to fit. Its centre is (400, 295); opening above it must put the tip
        // at (400, 310), its upper edge.
        const QRectF anchor(380, 280, 40, 30);
        for (const NotePopover::Side side :
             {NotePopover::Side::Above, NotePopover::Side::Below, NotePopover::Side::Right, NotePopover::Side::Left}) {
            const QString row = sideName(side) + (compositor ? QStringLiteral(" with compositor") : QString());
            NotePopover popover(false);
            popover.setContent(fixedContent(QSize(120, 90)));
            popover.setContentSize(QSizeF(120, 90));
            popover.showRelativeToRect(anchor, side);
            // The frame covers panel and arrow but not the shadow margin, which is why it can be
            // compared with the anchor directly. QRectF edges are exact sums of origin and size,
            // without QRect's off-by-one, so equality is a fair test.
            const QRectF body = popover.frame();
            const QPointF tip = popover.arrowTip();
            switch (side) {
            case NotePopover::Side::Above:
                EXPECT_EQ(body.top(), anchor.bottom()) << qPrintable(row);   // y up: top() is the lowest y
                EXPECT_EQ(tip, QPointF(anchor.center().x(), anchor.bottom())) << qPrintable(row);
                break;
            case NotePopover::Side::Below:
                EXPECT_EQ(body.bottom(), anchor.top()) << qPrintable(row);
                EXPECT_EQ(tip, QPointF(anchor.center().x(), anchor.top())) << qPrintable(row);
                break;
            case NotePopover::Side::Right:
                EXPECT_EQ(body.left(), anchor.right()) << qPrintable(row);
                EXPECT_EQ(tip, QPointF(anchor.right(), anchor.center().y())) << qPrintable(row);
                break;
            case NotePopover::Side::Left:
                EXPECT_EQ(body.right(), anchor.left()) << qPrintable(row);
                EXPECT_EQ(tip, QPointF(anchor.left(), anchor.center().y())) << qPrintable(row);
                break;
            }
            EXPECT_FALSE(body.intersects(anchor)) << qPrintable(row);
            // The panel holds the content, and the arrow adds its length on the anchor's side.
            const bool vertical = side == NotePopover::Side::Above || side == NotePopover::Side::Below;
            // The panel is 2 points larger than its content in both directions: 120 by 90 becomes
            // 122 by 92. The arrow lengthens only the axis it points along, height for above and
            // below, width for right and left.
            EXPECT_EQ(body.size(), vertical ? QSizeF(122, 92 + NotePopover::arrowLength) : QSizeF(122 + NotePopover::arrowLength, 92))
                << qPrintable(row);
            // The window on screen holds the panel (and the shadow's margin with a compositor).
            const QRectF window = platform::ScreenList::fromQt(QRectF(popover.geometry()));
            EXPECT_TRUE(window.contains(body)) << qPrintable(row);
            // With no compositor the window has to be the body exactly. With one it must differ,
            // and together with the containment check above that means it is larger.
            EXPECT_EQ(window == body, !compositor) << qPrintable(row);
            EXPECT_FALSE(window.intersects(anchor)) << qPrintable(row) << ": the window would take the anchor's pointer";
            // The tip is drawn: the arrow is part of the window's shape.
            if (!compositor) {
                // Steps 2 points from the tip into the arrow, since the tip itself lies on the
                // boundary. For the side above, the tip (400, 310) gives (400, 312), measured
                // upward, before conversion to Qt's downward y.
                const QPointF inside = platform::ScreenList::pointToQt(
                    tip + (side == NotePopover::Side::Above   ? QPointF(0, 2)
                              : side == NotePopover::Side::Below ? QPointF(0, -2)
                              : side == NotePopover::Side::Right ? QPointF(2, 0)
                                                                 : QPointF(-2, 0)));
                // A widget's mask is in the widget's own coordinates, so the window position is
                // subtracted from the global point. Without this the point would fall outside the
                // mask for any window away from the origin.
                EXPECT_TRUE(popover.mask().contains(inside.toPoint() - popover.pos())) << qPrintable(row);
            }
        }
    }
}

// In every row a popover centred on its anchor would leave the screen. In the first, a 242-point
// panel centred on x = 785 would run from 664 to 906, past the right edge at 800, so it has to
// slide left while its arrow stays near the anchor.
TEST(NotePopover, StaysOnTheAnchorsScreenNearItsEdges)
{
    Screens screens;
    const struct {
        const char *name;
        QRectF anchor;
        NotePopover::Side side;
        // The screen that must hold the whole popover. The rows starting at x = 800 matter most:
        // centred on 815, the last one would reach back to 694 on the first screen, although that
        // is still on the desktop.
        QRectF screen;
    } rows[] = {
        {"bottom edge, right corner", QRectF(770, 0, 30, 20), NotePopover::Side::Above, QRectF(0, 0, 800, 600)},
        {"top edge, left corner", QRectF(0, 580, 30, 20), NotePopover::Side::Below, QRectF(0, 0, 800, 600)},
        {"right edge, near the top", QRectF(780, 570, 20, 30), NotePopover::Side::Left, QRectF(0, 0, 800, 600)},
        {"left edge of the second screen, low", QRectF(800, 5, 20, 30), NotePopover::Side::Right, QRectF(800, 0, 800, 600)},
        {"bottom edge of the second screen at the seam", QRectF(800, 0, 30, 20), NotePopover::Side::Above, QRectF(800, 0, 800, 600)},
    };
    for (const auto &row : rows) {
        NotePopover popover(false);
        // No content is set here: a size alone is enough to lay out and show a popover.
        popover.setContentSize(QSizeF(240, 160));
        popover.showRelativeToRect(row.anchor, row.side);
        const QRectF body = popover.frame();
        EXPECT_TRUE(row.screen.contains(body)) << row.name;
        EXPECT_FALSE(body.intersects(row.anchor)) << row.name;
        // The arrow still points at the anchor, from where the panel's corner lets it.
        const QPointF tip = popover.arrowTip();
        if (row.side == NotePopover::Side::Above || row.side == NotePopover::Side::Below) {
            EXPECT_EQ(tip.y(), row.side == NotePopover::Side::Above ? row.anchor.bottom() : row.anchor.top()) << row.name;
            // The tip may leave the anchor's centre by at most 18 points, because it can't sit in
            // the panel's corner. In the first row it has to lie within 767 to 803, and the next
            // two checks also keep it more than 6 points inside the body's ends.
            EXPECT_LE(std::abs(tip.x() - row.anchor.center().x()), 17 + 1) << row.name;
            EXPECT_GT(tip.x(), body.left() + 6) << row.name;
            EXPECT_LT(tip.x(), body.right() - 6) << row.name;
        } else {
            // For side-opening popovers the axes swap: x must touch the anchor exactly, while y
            // may slide within the same 18 points.
            EXPECT_EQ(tip.x(), row.side == NotePopover::Side::Right ? row.anchor.right() : row.anchor.left()) << row.name;
            EXPECT_LE(std::abs(tip.y() - row.anchor.center().y()), 17 + 1) << row.name;
            EXPECT_GT(tip.y(), body.top() + 6) << row.name;
            EXPECT_LT(tip.y(), body.bottom() - 6) << row.name;
        }
    }
}

TEST(NotePopover, ContentSizeFollowsAndReplacingContentDeletesTheOld)
{
    Screens screens;
    NotePopover popover(false);
    auto first = std::make_unique<QWidget>();
    // A plain QWidget without a layout has no valid size hint, so the 150 by 60 expected from the
    // popover can come only from this resize.
    first->resize(150, 60);
    // Taken before the move, which leaves the unique_ptr empty. QPointer turns null when the
    // widget is destroyed, so it can later prove the deletion without touching freed memory.
    QPointer<QWidget> old = first.get();
    popover.setContent(std::move(first));
    EXPECT_EQ(popover.contentSize(), QSizeF(150, 60)) << "the size hint until a size is set";
    popover.showRelativeToRect(QRectF(380, 0, 40, 30), NotePopover::Side::Above);
    EXPECT_EQ(popover.content()->size(), QSize(150, 60));
    // Changing the size while shown must lay the popover out again around the anchor it was opened
    // with. The width becomes 202 and the tip stays at (400, 30), the middle of the anchor's upper
    // edge, so only the body grows.
    popover.setContentSize(QSizeF(200, 100));
    EXPECT_EQ(popover.frame().size(), QSizeF(202, 102 + NotePopover::arrowLength)) << "resized in place while shown";
    EXPECT_EQ(popover.arrowTip(), QPointF(400, 30));
    // No event loop runs between this call and the null check, so the old content has to be
    // deleted at once and not with deleteLater. The new widget takes over the 200 by 100 set
    // earlier, not a size of its own.
    popover.setContent(std::make_unique<QWidget>());
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(popover.content()->size(), QSize(200, 100));
}

// The constructor's false argument selects a popover that must leave the keyboard with the user's
// window. The test looks at activation, focus, grabs and typed text separately, since any one of
// them could be lost while the others hold.
TEST(NotePopover, ThePreviewKindNeverTakesTheKeyboardOrTheMouse)
{
    Screens screens;
    Workspace work;
    NotePopover popover(false);
    auto content = std::make_unique<QWidget>();
    // A QLineEdit accepts focus by default, which makes it the hardest content to keep passive.
    // The NoFocus policy expected below shows that the popover changes the children of its content
    // too, not just the content widget.
    auto *field = new QLineEdit(content.get());
    field->resize(100, 24);
    popover.setContent(std::move(content));
    popover.setContentSize(QSizeF(160, 80));
    // Connected before showing, so a signal emitted during the call itself is counted as well.
    QSignalSpy shown(&popover, &NotePopover::didShow);
    popover.showRelativeToRect(QRectF(380, 0, 40, 30), NotePopover::Side::Above);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    // Activation can arrive after exposure. The pause gives a late focus change time to happen,
    // otherwise the checks that nothing was taken could pass too early.
    QTest::qWait(50);
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(popover.isShown());
    EXPECT_FALSE(popover.isActiveWindow());
    EXPECT_EQ(QApplication::activeWindow(), &work.window);
    EXPECT_EQ(QApplication::focusWidget(), work.edit);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
    // Typing still goes where it went.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ab"));
    EXPECT_EQ(work.edit->text(), QStringLiteral("ab"));
    EXPECT_TRUE(field->text().isEmpty());
}

TEST(NotePopover, TheRenameKindBecomesActiveWithTheFieldFocused)
{
    Screens screens;
    Workspace work;
    NotePopover popover(true);
    auto rename = std::make_unique<RBRenameViewController>();
    // The popover takes over the unique_ptr, so this plain pointer is what remains for reaching
    // the field. It is valid as long as the popover keeps this content.
    RBRenameViewController *controller = rename.get();
    controller->setFilename(QStringLiteral("Groceries"));
    popover.setContent(std::move(rename));
    // The connection has to exist before the popover is shown, or the controller would miss the
    // announcement.
    QObject::connect(&popover, &NotePopover::didShow, controller, &RBRenameViewController::popoverDidShow);
    popover.showRelativeToRect(QRectF(380, 0, 40, 30), NotePopover::Side::Above);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popover));
    EXPECT_EQ(QApplication::focusWidget(), controller->field());
    EXPECT_EQ(controller->field()->selectedText(), QStringLiteral("Groceries"));
    // The whole old name is selected, so typing replaces it. Had the selection been lost, the
    // field would hold the old name and the new one together, and the next check would fail.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Shopping"));
    EXPECT_EQ(controller->field()->text(), QStringLiteral("Shopping"));
    EXPECT_TRUE(work.edit->text().isEmpty());
}

// Both behaviours get the same two clicks, one inside and one outside, so the only difference in
// outcome comes from the behaviour set. The workspace outlives both popovers and provides the
// outside target.
TEST(NotePopover, TransientClosesOnAClickOutsideApplicationDefinedDoesNot)
{
    Screens screens;
    Workspace work;
    for (const bool transient : {true, false}) {
        NotePopover popover(false);
        popover.setContent(fixedContent(QSize(120, 60)));
        popover.setBehavior(transient ? NotePopover::Behavior::Transient : NotePopover::Behavior::ApplicationDefined);
        QSignalSpy closed(&popover, &NotePopover::didClose);
        popover.showRelativeToRect(QRectF(380, 0, 40, 30), NotePopover::Side::Above);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));

        QTest::mouseClick(popover.content(), Qt::LeftButton, {}, QPoint(10, 10));
        // Lets events posted by the click run, so a close that is only queued is noticed here and
        // not mistaken for staying open.
        QTest::qWait(20);
        EXPECT_TRUE(popover.isShown()) << "a click inside never closes it";

        QTest::mouseClick(work.edit, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::qWait(20);
        EXPECT_EQ(popover.isShown(), !transient) << (transient ? "transient" : "application-defined");
        EXPECT_EQ(closed.count(), transient ? 1 : 0);
        EXPECT_EQ(popover.isVisible(), !transient);
        // A transient popover is already closed at this point, so neither call may signal again.
        // An application-defined one signals on the first call and not on the second. Both end
        // with a count of exactly 1.
        popover.close();
        popover.close();
        EXPECT_EQ(closed.count(), 1) << "closed once";
    }
}

TEST(NotePopover, TransientClosesWhenTheApplicationStopsBeingActive)
{
    Screens screens;
    for (const bool transient : {true, false}) {
        NotePopover popover(false);
        popover.setContentSize(QSizeF(120, 60));
        popover.setBehavior(transient ? NotePopover::Behavior::Transient : NotePopover::Behavior::ApplicationDefined);
        popover.showRelativeToRect(QRectF(380, 0, 40, 30), NotePopover::Side::Above);
        // The application's signal is emitted by hand, with no real change of state. The active
        // state comes first to show that a popover reacts to the state's value and not to every
        // emission.
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QTest::qWait(10);
        EXPECT_TRUE(popover.isShown());
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        QTest::qWait(10);
        EXPECT_EQ(popover.isShown(), !transient) << (transient ? "transient" : "application-defined");
        // Announces the real state again, so that listeners which remember the last value don't
        // carry the pretended one into the next pass or test.
        Q_EMIT qApp->applicationStateChanged(QGuiApplication::applicationState());
    }
}

// --- the rename view and its field

namespace {

// Writes every delegate call into one list, so a test can compare content, order and number at
// once. The single flag answers both questions a controller asks, which turns the whole delegate
// on or off.
class RenameRecorder : public RBRenameViewControllerDelegate {
public:
    QStringList calls;
    bool answers = true;
    bool answersRenameTo() const override { return answers; }
    // The prefix keeps a rename to an empty name visible: it is logged as "renameTo:" and can't be
    // confused with no call at all.
    void renameTo(const QString &name) override { calls << QStringLiteral("renameTo:") + name; }
    bool answersRenameCancelled() const override { return answers; }
    void renameCancelled() override { calls << QStringLiteral("cancelled"); }
};

} // namespace

TEST(RBRenameViewController, ShowsTheNameSelectedWithItsLabels)
{
    RBRenameViewController controller;
    controller.setFilename(QStringLiteral("Weekend plans"));
    EXPECT_EQ(controller.filename(), QStringLiteral("Weekend plans"));
    EXPECT_EQ(controller.field()->text(), QStringLiteral("Weekend plans"));
    EXPECT_EQ(controller.field()->selectedText(), QStringLiteral("Weekend plans"));
    EXPECT_EQ(controller.renameButton()->text(), QStringLiteral("Rename"));
    EXPECT_EQ(controller.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(controller.renameHeader(), QStringLiteral("New name:"));
    // Only the presence of a label is checked here; the header's wording is compared through the
    // controller above.
    EXPECT_NE(controller.findChild<QLabel *>(), nullptr);
}

// Each row types into a focused field in an active window and sends one key, then expects exactly
// one delegate call. A real window is needed because the competing shortcut could not fire without
// one.
TEST(RBRenameViewController, ReturnAndEscapeReachTheDelegate)
{
    const struct {
        const char *name;
        Qt::Key key;
        QString typed;
        QStringList expected;
    } rows[] = {
        {"Return renames to the field's text", Qt::Key_Return, QStringLiteral("Plans"), {QStringLiteral("renameTo:Plans")}},
        {"keypad Enter too", Qt::Key_Enter, QStringLiteral("Plans"), {QStringLiteral("renameTo:Plans")}},
        {"an emptied field renames to the empty string", Qt::Key_Return, QString(), {QStringLiteral("renameTo:")}},
        {"Escape cancels", Qt::Key_Escape, QStringLiteral("Plans"), {QStringLiteral("cancelled")}},
    };
    for (const auto &row : rows) {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // Adding it to the layout makes the window its parent, which deletes it at the end of the
        // row.
        auto *controller = new RBRenameViewController;
        layout->addWidget(controller);
        RenameRecorder delegate;
        controller->setDelegate(&delegate);
        controller->setFilename(QStringLiteral("Old"));
        // The field's own action, and a window shortcut on the same key, both stay quiet.
        int ownAction = 0;
        // Counts the signal QLineEdit emits for Return by itself. A count of 0 means the field
        // handled the key before that default behaviour, so a rename can't be started twice.
        QObject::connect(controller->field(), &QLineEdit::returnPressed, [&] { ++ownAction; });
        int shortcut = 0;
        // Qt offers a key to matching shortcuts before delivering it as a key press, unless the
        // focused widget claims it. The shortcut staying at 0 therefore shows that the field
        // claims Return, Enter and Escape.
        auto *windowShortcut = new QShortcut(QKeySequence(row.key), &window);
        QObject::connect(windowShortcut, &QShortcut::activated, [&] { ++shortcut; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        controller->field()->setFocus();
        controller->field()->clear();
        // An empty string sends no keys, so that row presses Return on a field that was just
        // cleared and expects "renameTo:" with nothing after it.
        QTest::keyClicks(controller->field(), row.typed);
        QTest::keyClick(controller->field(), row.key);
        EXPECT_EQ(delegate.calls, row.expected) << row.name;
        EXPECT_EQ(ownAction, 0) << row.name;
        EXPECT_EQ(shortcut, 0) << row.name;
        // The delegate is declared after the window and so is destroyed first. Detaching it keeps
        // the controller, which dies with the window, from holding a pointer to a dead object.
        controller->setDelegate(nullptr);
    }
}

TEST(RBRenameViewController, SilentWithoutButtonsOrAnAnsweringDelegate)
{
    // A field whose buttons are not set takes the keys and does nothing.
    MyTextField bare;
    bare.setText(QStringLiteral("x"));
    QTest::keyClick(&bare, Qt::Key_Return);
    QTest::keyClick(&bare, Qt::Key_Escape);
    EXPECT_EQ(bare.text(), QStringLiteral("x"));

    // A delegate that does not answer gets nothing, from either button.
    RBRenameViewController controller;
    RenameRecorder delegate;
    // With this off, the controller has to ask before each call and then stay silent, although a
    // delegate is set and both methods exist.
    delegate.answers = false;
    controller.setDelegate(&delegate);
    controller.renameButton()->click();
    controller.cancelButton()->click();
    EXPECT_TRUE(delegate.calls.isEmpty());

    // Nor does a controller without a delegate fail.
    controller.setDelegate(nullptr);
    controller.renameButton()->click();
    controller.cancelButton()->click();

    // A delegate that overrides only one call gets only that one.
    struct OnlyCancel : RBRenameViewControllerDelegate {
        int cancelled = 0;
        // Only this method is overridden, not the question that guards it. The expected count of 1
        // therefore also requires the base class to answer yes by default, while its default
        // renameTo must accept the Rename click quietly.
        void renameCancelled() override { ++cancelled; }
    } onlyCancel;
    controller.setDelegate(&onlyCancel);
    controller.renameButton()->click();
    controller.cancelButton()->click();
    EXPECT_EQ(onlyCancel.cancelled, 1);
}

// --- alerts as popovers

namespace {

platform::AlertSpec alert(const QString &title, const QStringList &buttons)
{
    return platform::AlertSpec{title, QStringLiteral("Details of ") + title, buttons};
}

// Relies on the title being the first label found in the content. An empty result means either
// that no alert is shown or that it has no label, so comparing with a title covers both.
QString shownTitle()
{
    NotePopover *popover = AlertPopover::shownPopover();
    if (!popover)
        return {};
    const QList<QLabel *> labels = popover->content()->findChildren<QLabel *>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

// Buttons are found by object name, numbered from 0 in the order of the alert's list. The result
// is null when no alert is shown or the index has no button, so tests that can't be sure check it
// first.
QPushButton *shownButton(int index)
{
    NotePopover *popover = AlertPopover::shownPopover();
    return popover ? popover->content()->findChild<QPushButton *>(QStringLiteral("alertButton%1").arg(index)) : nullptr;
}

struct AlertCleanup {
    // Alerts live in shared state and would otherwise survive a failed test into the next.
    // Declared after the fake screens, this object is destroyed before them, so the popovers are
    // discarded while the screens still exist.
    ~AlertCleanup() { AlertPopover::discardAll(); }
};

} // namespace

TEST(AlertPopover, DisplacedAlertsComeBackLastInFirstOut)
{
    Screens screens;
    AlertCleanup cleanup;
    QWidget view;
    view.setGeometry(300, 300, 200, 100);
    view.show();
    QStringList answers;
    // Makes a completion that logs the alert's name followed by its result. The name is copied
    // because the completion runs long after this call returns, while the log is a reference and
    // has to outlive all alerts.
    const auto record = [&](const QString &name) { return [&answers, name](int result) { answers << name + QString::number(result); }; };

    AlertPopover::runAsPopover(alert(QStringLiteral("A"), {QStringLiteral("OK"), QStringLiteral("No"), QStringLiteral("Later")}), &view, record(QStringLiteral("A")));
    AlertPopover::runAsPopover(alert(QStringLiteral("B"), {QStringLiteral("OK")}), &view, record(QStringLiteral("B")));
    AlertPopover::runAsPopover(alert(QStringLiteral("C"), {QStringLiteral("Keep"), QStringLiteral("Discard")}), &view, record(QStringLiteral("C")));
    // Each new alert pushes the shown one onto the waiting pile: A, then B, leaving C visible and
    // two waiting. They have to return in the reverse order, B before A.
    EXPECT_EQ(shownTitle(), QStringLiteral("C"));
    EXPECT_EQ(AlertPopover::waitingCount(), 2);
    EXPECT_TRUE(answers.isEmpty()) << "displacing calls no completion";

    // Above the view, the arrow touching its top.
    const QRectF viewRect = platform::ScreenList::fromQt(QRectF(view.mapToGlobal(QPointF(0, 0)), QSizeF(view.size())));
    EXPECT_EQ(AlertPopover::shownPopover()->side(), NotePopover::Side::Above);
    EXPECT_EQ(AlertPopover::shownPopover()->arrowTip(), QPointF(viewRect.center().x(), viewRect.bottom()));

    // The click answers the alert and may destroy this button, so a guarded pointer decides
    // whether a second click is possible at all.
    QPointer<QPushButton> discard = shownButton(1);
    ASSERT_TRUE(discard);
    discard->click();
    if (discard)
        discard->click();   // a second click on the answered alert's button
    // The result is 1000 plus the button's index, so "Discard" at index 1 gives C1001. A single
    // entry shows that the second click neither reported again nor answered B, which had come back
    // by then.
    EXPECT_EQ(answers, QStringList{QStringLiteral("C1001")});
    EXPECT_EQ(shownTitle(), QStringLiteral("B"));

    shownButton(0)->click();
    EXPECT_EQ(shownTitle(), QStringLiteral("A"));
    shownButton(2)->click();
    EXPECT_EQ(answers, (QStringList{QStringLiteral("C1001"), QStringLiteral("B1000"), QStringLiteral("A1002")}));
    EXPECT_EQ(AlertPopover::shownPopover(), nullptr);
    EXPECT_EQ(AlertPopover::waitingCount(), 0);
    QTest::qWait(10);   // the answered popovers go with the event loop
}

TEST(AlertPopover, AnAlertShownFromACompletionDoesNotBringBackTheAnsweredOne)
{
    Screens screens;
    AlertCleanup cleanup;
    QWidget view;
    view.setGeometry(300, 300, 200, 100);
    view.show();
    QStringList answers;
    AlertPopover::runAsPopover(alert(QStringLiteral("A"), {QStringLiteral("OK")}), &view, [&](int r) { answers << QStringLiteral("A%1").arg(r); });
    AlertPopover::runAsPopover(alert(QStringLiteral("B"), {}), &view, [&](int r) {
        answers << QStringLiteral("B%1").arg(r);
        // Runs inside B's completion, when B is already answered but A has not yet returned. D
        // must take the free place and leave only A waiting; if B still counted as shown, D would
        // displace it and the waiting count would be 2.
        AlertPopover::runAsPopover(alert(QStringLiteral("D"), {QStringLiteral("OK")}), &view, [&](int r2) { answers << QStringLiteral("D%1").arg(r2); });
    });
    ASSERT_NE(shownButton(0), nullptr) << "an alert without buttons gets an OK button";
    EXPECT_EQ(shownButton(0)->text(), QStringLiteral("OK"));
    shownButton(0)->click();
    EXPECT_EQ(shownTitle(), QStringLiteral("D"));
    EXPECT_EQ(AlertPopover::waitingCount(), 1);
    shownButton(0)->click();
    EXPECT_EQ(shownTitle(), QStringLiteral("A"));
    shownButton(0)->click();
    // B, D, A is the order of answering. B appears once, so showing D neither repeated B's
    // completion nor put B back on the pile.
    EXPECT_EQ(answers, (QStringList{QStringLiteral("B1000"), QStringLiteral("D1000"), QStringLiteral("A1000")}));
    EXPECT_EQ(AlertPopover::shownPopover(), nullptr);
}

TEST(AlertPopover, AWaitingAlertWhoseViewHasGoneIsDropped)
{
    Screens screens;
    AlertCleanup cleanup;
    QWidget view;
    view.setGeometry(300, 300, 200, 100);
    view.show();
    QStringList answers;
    auto gone = std::make_unique<QWidget>();
    gone->setGeometry(100, 100, 50, 50);
    gone->show();
    AlertPopover::runAsPopover(alert(QStringLiteral("A"), {QStringLiteral("OK")}), &view, [&](int r) { answers << QStringLiteral("A%1").arg(r); });
    AlertPopover::runAsPopover(alert(QStringLiteral("B"), {QStringLiteral("OK")}), gone.get(), [&](int r) { answers << QStringLiteral("B%1").arg(r); });
    AlertPopover::runAsPopover(alert(QStringLiteral("C"), {QStringLiteral("OK")}), &view, [&](int r) { answers << QStringLiteral("C%1").arg(r); });
    // B is waiting, not shown, when its view is destroyed. The pile has to notice this by the time
    // B's turn comes, because there is no longer a view to place it beside.
    gone.reset();
    shownButton(0)->click();
    EXPECT_EQ(shownTitle(), QStringLiteral("A"));
    shownButton(0)->click();
    // Answering C skips B and brings back A. B's completion is not called either, so a dropped
    // alert leaves no entry in the log.
    EXPECT_EQ(answers, (QStringList{QStringLiteral("C1000"), QStringLiteral("A1000")}));
}
