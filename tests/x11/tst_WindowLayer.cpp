// The window layer on a real X server: clicks pass through a window at alpha 0 and outside its
// input shape to the window below, the desktop and taskbar hints reach the native window, and
// a compositing manager is noticed.
#include <gtest/gtest.h>

#include "platform/windows/Window.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QTest>

#include <string>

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

} // namespace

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
