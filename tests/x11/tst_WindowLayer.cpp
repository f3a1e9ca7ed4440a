// The window layer on a real X server: clicks pass through a window at alpha 0 and outside its
// input shape to the window below, the desktop and taskbar hints reach the native window, and
// a compositing manager is noticed. A window ordered front soon comes up light, without a Qt
// window, until it is clicked; a drag begun on it reaches the real window whole.
#include <gtest/gtest.h>

#include "platform/screens/ScreenList.h"
#include "platform/windows/LightWindow_p.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QThread>

#include <memory>
#include <string>
#include <vector>

namespace {

bool haveX11()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && QGuiApplication::platformName() == QLatin1String("xcb");
}

bool haveTool(const QString &name)
{
    return QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v %1 >/dev/null").arg(name)}) == 0;
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

template <typename Base>
class Counting : public Base {
public:
    using Base::Base;
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// A window that follows a drag like a tab along its edge: it moves with the pointer, and only a
// strip around the press point takes clicks, so a lost motion leaves the pointer outside it.
// Every paint is slow, as a first paint of a sanitised build is, so that events queue up while
// the real window takes the light one's place.
class Dragged : public platform::Window {
public:
    QPoint pressedAt;
    QPoint startTopLeft;
    bool pressed = false;
    bool released = false;
    int misplaced = 0;   // motions whose point in the window is not where the pointer was

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        pressed = true;
        pressedAt = event->globalPosition().toPoint();
        startTopLeft = geometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!pressed || released)
            return;
        if (event->position().toPoint() != event->globalPosition().toPoint() - geometry().topLeft())
            ++misplaced;
        QRect g = geometry();
        g.moveTopLeft(startTopLeft + event->globalPosition().toPoint() - pressedAt);
        setFrame(platform::ScreenList::fromQt(QRectF(g)));
        update();
    }
    void mouseReleaseEvent(QMouseEvent *) override { released = true; }
    void paintEvent(QPaintEvent *) override
    {
        QThread::msleep(60);
        QPainter(this).fillRect(rect(), Qt::darkCyan);
    }
};

// A plain window underneath and a layer window on top of it, both at the same place.
struct Stack {
    Counting<QWidget> below{nullptr, Qt::FramelessWindowHint};
    Counting<platform::Window> above;

    explicit Stack(const QRect &qtRect)
    {
        below.setGeometry(qtRect);
        below.setAutoFillBackground(true);
        below.show();
        above.setGeometry(qtRect);
        above.orderFront();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&below));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&above));
        above.raise();
        QTest::qWait(100);
    }

    void resize(const QRect &qtRect)
    {
        below.setGeometry(qtRect);
        above.setGeometry(qtRect);
        QTest::qWait(150);
    }

    // Clicks at a root position; says which window got the press.
    std::string clickAt(QPoint p)
    {
        above.presses = below.presses = 0;
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                        QStringLiteral("sleep"), QStringLiteral("0.05"), QStringLiteral("click"),
                                        QStringLiteral("1")});
        if (!QTest::qWaitFor([this] { return above.presses + below.presses > 0; }, 3000))
            return "none";
        QTest::qWait(50);   // a second receiver would be a fault
        if (above.presses && below.presses)
            return "both";
        return above.presses ? "above" : "below";
    }
};

// The viewable windows of this process with exactly that geometry, bottom first, as the
// server stacks them.
std::vector<uint32_t> stackedWindowsAt(const QRect &rect)
{
    std::vector<uint32_t> stacked;
    for (const screentest::TopLevel &w : screentest::viewableWindowsOf(QCoreApplication::applicationPid()).value_or(
             std::vector<screentest::TopLevel>()))
        if (w.geometry == rect)
            stacked.push_back(w.id);
    return stacked;
}

int viewableWindowsAt(const QRect &rect)
{
    return int(stackedWindowsAt(rect).size());
}

} // namespace

TEST(WindowLayer, AWindowOrderedFrontSoonComesUpLightAndItsFirstClickReachesIt)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";
    if (!haveTool(QStringLiteral("xdotool")))
        GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";

    const QRect rect(300, 200, 200, 120);
    Counting<QWidget> below(nullptr, Qt::FramelessWindowHint);
    below.setGeometry(rect);
    below.setAutoFillBackground(true);
    below.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&below));
    auto clickAt = [](QPoint p) {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()),
                                        QStringLiteral("click"), QStringLiteral("1")});
    };

    // Only the left 100 points take clicks.
    Counting<platform::Window> light;
    light.setGeometry(rect);
    light.setInputShape({QRectF(0, 0, 100, 120)});
    light.orderFrontSoon();
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewableWindowsAt(rect) == 2; }, 3000)) << "the light window is not mapped";
    EXPECT_FALSE(light.isWaitingToOrderFront());
    EXPECT_FALSE(light.isVisible()) << "a Qt window was shown";

    // A change of level, and a click outside the shape, leave it light.
    light.setLevel(platform::DockWindowLevel);
    clickAt(QPoint(450, 260));
    EXPECT_TRUE(QTest::qWaitFor([&] { return below.presses == 1; }, 3000));
    QTest::qWait(100);
    EXPECT_EQ(light.presses, 0);
    EXPECT_FALSE(light.isVisible());

    // Moving onto it and clicking at once: the press reaches the real window, which takes the
    // light one's place.
    clickAt(QPoint(350, 260));
    EXPECT_TRUE(QTest::qWaitFor([&] { return light.presses == 1; }, 3000)) << "the click was lost";
    QTest::qWait(100);
    EXPECT_EQ(light.presses, 1) << "the press came twice";
    EXPECT_EQ(below.presses, 1);
    EXPECT_TRUE(light.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewableWindowsAt(rect) == 2; }, 3000)) << "the light window stayed";

    // Taken back while light, it leaves the screen.
    light.orderOut();
    QTest::qWait(100);
    ASSERT_EQ(viewableWindowsAt(rect), 1);
    Counting<platform::Window> other;
    other.setGeometry(rect);
    other.orderFrontSoon();
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewableWindowsAt(rect) == 2; }, 3000));
    EXPECT_FALSE(other.isVisible());
    other.orderOut();
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewableWindowsAt(rect) == 1; }, 3000));
}

TEST(WindowLayer, ADragBegunOnALightWindowMovesItsRealWindowToTheEnd)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";
    if (!haveTool(QStringLiteral("xdotool")))
        GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";

    const QRect rect(200, 400, 200, 40);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Dragged window;
        window.setGeometry(rect);
        // 30 points either side of the press point.
        window.setInputShape({QRectF(70, 0, 60, 40)});
        window.orderFrontSoon();
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewableWindowsAt(rect) == 1; }, 3000)) << "the light window is not mapped";
        ASSERT_FALSE(window.isVisible());

        // Pressed at once, while it is light, then dragged 24 steps of 20 points, each less than
        // the strip's half but more than the strip after two steps lost.
        QStringList drag = {QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("420"),
                            QStringLiteral("mousedown"), QStringLiteral("1")};
        for (int step = 1; step <= 24; ++step)
            drag << QStringLiteral("sleep") << QStringLiteral("0.02") << QStringLiteral("mousemove")
                 << QString::number(300 + 20 * step) << QStringLiteral("420");
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), drag);
        ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool.state() == QProcess::NotRunning; }, 10000));
        // Still held, the window away from where it started: nothing of it is left there.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry().topLeft() == rect.topLeft() + QPoint(480, 0); }, 3000));
        QTest::qWait(300);
        const QImage start = QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
        EXPECT_NE(start.pixelColor(start.width() / 2, start.height() / 2), QColor(Qt::darkCyan))
            << "the tab's picture stayed where the drag began";
        run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.released; }, 3000)) << "the release was lost";
        QTest::qWait(100);
        EXPECT_TRUE(window.pressed);
        EXPECT_EQ(window.geometry().topLeft(), rect.topLeft() + QPoint(480, 0)) << "motion was lost";
        EXPECT_EQ(window.misplaced, 0);
        // The light window has gone: only the real one is left, where the drag ended.
        EXPECT_TRUE(QTest::qWaitFor([&] { return viewableWindowsAt(rect.translated(480, 0)) == 1; }, 3000));
        EXPECT_EQ(viewableWindowsAt(rect), 0) << "the light window stayed";
        window.orderOut();
        // Away from the next round's window.
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("1000"), QStringLiteral("100")});
        QTest::qWait(100);
    }
}

TEST(WindowLayer, ClicksPassThroughAtAlphaZeroAndOutsideTheInputShape)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";
    if (!haveTool(QStringLiteral("xdotool")))
        GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";

    Stack stack(QRect(300, 200, 200, 120));
    const QPoint centre(400, 260);
    EXPECT_EQ(stack.clickAt(centre), "above");
    stack.above.setAlphaValue(0);
    EXPECT_EQ(stack.clickAt(centre), "below");
    stack.above.setAlphaValue(1);
    EXPECT_EQ(stack.clickAt(centre), "above");

    // Once clickable again the window takes clicks in all of a larger frame too.
    stack.resize(QRect(300, 200, 400, 300));
    EXPECT_EQ(stack.clickAt(QPoint(650, 450)), "above");

    // Only the left 100 points, counted from the bottom-left corner, take clicks.
    stack.above.setInputShape({QRectF(0, 0, 100, 300)});
    EXPECT_EQ(stack.clickAt(QPoint(350, 350)), "above");
    EXPECT_EQ(stack.clickAt(QPoint(600, 350)), "below");
    // The shape is kept through alpha 0 and back.
    stack.above.setAlphaValue(0);
    EXPECT_EQ(stack.clickAt(QPoint(350, 350)), "below");
    stack.above.setAlphaValue(1);
    EXPECT_EQ(stack.clickAt(QPoint(350, 350)), "above");
    EXPECT_EQ(stack.clickAt(QPoint(600, 350)), "below");
    stack.above.clearInputShape();
    EXPECT_EQ(stack.clickAt(QPoint(600, 350)), "above");

    stack.above.setIgnoresMouseEvents(true);
    EXPECT_EQ(stack.clickAt(centre), "below");
}

TEST(WindowLayer, DesktopAndTaskbarHintsReachTheNativeWindow)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";
    if (!haveTool(QStringLiteral("xprop")))
        GTEST_SKIP() << "xprop is missing (x11-utils)";

    platform::Window w;
    w.setFrame(QRectF(50, 50, 120, 40));
    w.setCollectionBehavior(platform::WindowCanJoinAllSpaces | platform::WindowTransient);
    w.setLevel(platform::DockWindowLevel - 2);
    w.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const QString id = QString::number(w.winId());
    const QString props = run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE"),
                                                        QStringLiteral("_NET_WM_DESKTOP")});
    for (const char *atom : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                             "_NET_WM_STATE_ABOVE"})
        EXPECT_TRUE(props.contains(QLatin1String(atom))) << atom << " missing from " << props.toStdString();
    EXPECT_TRUE(props.contains(QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"))) << props.toStdString();

    // Changed while withdrawn, the hints are written again when the window is shown.
    w.orderOut();
    w.setCollectionBehavior(platform::WindowStationary);
    w.orderFront();
    QTest::qWait(100);
    const QString after = run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE"),
                                                        QStringLiteral("_NET_WM_DESKTOP")});
    EXPECT_FALSE(after.contains(QStringLiteral("STICKY"))) << after.toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("SKIP_TASKBAR"))) << after.toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("4294967295"))) << after.toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << "Qt's own states are kept";
}

TEST(WindowLayer, CompositingManagerIsNoticed)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";
    if (platform::Window::hasCompositor())
        return;   // one runs already (scripts/test starts one)
    if (!haveTool(QStringLiteral("xcompmgr")))
        GTEST_SKIP() << "xcompmgr is missing";
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([] { return platform::Window::hasCompositor(); }, 5000));
    compositor.terminate();
    compositor.waitForFinished(5000);
    EXPECT_TRUE(QTest::qWaitFor([] { return !platform::Window::hasCompositor(); }, 5000));
}

// A window filled with one colour by a child, as a tab draws its picture.
std::unique_ptr<platform::Window> coloredTab(const QRect &rect, const QColor &color)
{
    auto tab = std::make_unique<platform::Window>();
    tab->setGeometry(rect);
    auto *fill = new QWidget(tab.get());
    fill->setGeometry(0, 0, rect.width(), rect.height());
    QPalette palette = fill->palette();
    palette.setColor(QPalette::Window, color);
    fill->setPalette(palette);
    fill->setAutoFillBackground(true);
    return tab;
}

// Tabs brought up together: each goes under the one before it, all above what was on screen
// before them, and tabs that look the same send their picture to the server once.
TEST(WindowLayer, LightWindowsStackUnderEachOtherAboveEarlierOnesAndShareTheirPicture)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";
    platform::LightWindows *lights = platform::LightWindows::instance();
    if (!lights)
        GTEST_SKIP() << "light windows are off";
    if (haveTool(QStringLiteral("xdotool")))
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")});

    const QRect rect(900, 500, 140, 90);
    QWidget before(nullptr, Qt::FramelessWindowHint);
    before.setGeometry(rect);
    before.setAutoFillBackground(true);
    before.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&before));
    QTest::qWait(100);

    const int sent = lights->picturesSent();
    std::vector<std::unique_ptr<platform::Window>> tabs;
    for (const QColor color : {QColor(Qt::red), QColor(Qt::red), QColor(Qt::red), QColor(Qt::blue)}) {
        auto tab = coloredTab(rect, color);
        tab->orderFrontSoon();
        tabs.push_back(std::move(tab));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return stackedWindowsAt(rect).size() == 5; }, 3000));
    for (const auto &tab : tabs)
        EXPECT_FALSE(tab->isVisible()) << "a tab came up through Qt";
    EXPECT_EQ(lights->picturesSent() - sent, 2) << "three red tabs and a blue one";
    const std::vector<uint32_t> stacked = stackedWindowsAt(rect);
    EXPECT_EQ(stacked.front(), uint32_t(before.winId())) << "the tabs went under a window that was there before";

    // Once the tabs stop coming the shared pictures are let go; the next tab sends its own.
    QTest::qWait(2500);
    auto late = coloredTab(rect, Qt::red);
    late->orderFrontSoon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stackedWindowsAt(rect).size() == 6; }, 3000));
    EXPECT_EQ(lights->picturesSent() - sent, 3);
    for (const auto &tab : tabs)
        tab->orderOut();
    late->orderOut();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stackedWindowsAt(rect).size() == 1; }, 3000));
}
