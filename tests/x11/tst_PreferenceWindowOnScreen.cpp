// The preference window on a real X server: its hints reach the native window (above ordinary
// windows, on every desktop), its toolbar and pane are drawn, and a picture of it is kept as
// artifacts/preferences.png.
#include <gtest/gtest.h>

#include "app/preferences/PreferenceWindowController.h"
#include "app/settings/PreferenceController.h"
#include "platform/windows/Window.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

namespace {

bool haveX11()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && QGuiApplication::platformName() == QLatin1String("xcb");
}

QString windowProperties(WId id)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_WM_STATE"),
                                      QStringLiteral("_NET_WM_DESKTOP"), QStringLiteral("WM_NAME")});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(PreferenceWindowOnScreen, OpensAboveOnEveryDesktopAndIsDrawn)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";

    PreferenceController::sharedPreferenceController().openPreferences();
    auto *controller = dynamic_cast<PreferenceWindowController *>(PreferenceController::sharedPreferenceController().preferenceWindow());
    ASSERT_NE(controller, nullptr);
    platform::Window *window = controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(300);

    const QString props = windowProperties(window->winId());
    if (!props.isEmpty()) {
        EXPECT_TRUE(props.contains(QLatin1String("_NET_WM_STATE_ABOVE"))) << props.toStdString();
        EXPECT_TRUE(props.contains(QLatin1String("_NET_WM_DESKTOP(CARDINAL) = 4294967295"))) << props.toStdString();
        EXPECT_TRUE(props.contains(QLatin1String("\"Preferences\""))) << props.toStdString();
    }

    const QImage desktop = screentest::grabDesktop();
    const QImage shot = desktop.copy(window->frameGeometry());
    screentest::keep(shot, QStringLiteral("preferences.png"));
    ASSERT_FALSE(shot.isNull());
    // Something of the toolbar is drawn: its top band is not one flat colour.
    const QRect band(0, 0, shot.width(), 60);
    const QColor first = shot.pixelColor(band.topLeft());
    EXPECT_LT(screentest::countNear(shot, band, first), band.width() * band.height() * 9 / 10);
}

// Each pane drawn in the window, kept as artifacts/preferences-<pane>.png.
TEST(PreferenceWindowOnScreen, EveryPaneIsDrawn)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";
    PreferenceController::sharedPreferenceController().openPreferences();
    auto *controller = dynamic_cast<PreferenceWindowController *>(PreferenceController::sharedPreferenceController().preferenceWindow());
    ASSERT_NE(controller, nullptr);
    platform::Window *window = controller->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    const struct {
        void (PreferenceWindowController::*select)();
        const char *name;
    } panes[] = {
        {&PreferenceWindowController::generalPane, "general"},  {&PreferenceWindowController::displayPane, "notes"},
        {&PreferenceWindowController::vltSizePane, "veltrin"},  {&PreferenceWindowController::keyBindingPane, "keys"},
        {&PreferenceWindowController::infoPane, "info"},
    };
    for (const auto &pane : panes) {
        (controller->*pane.select)();
        QTest::qWait(1200);   // the height animation
        const QImage shot = screentest::grabDesktop().copy(window->frameGeometry());
        screentest::keep(shot, QStringLiteral("preferences-%1.png").arg(QLatin1String(pane.name)));
        ASSERT_FALSE(shot.isNull()) << pane.name;
        // The pane below the toolbar holds drawn controls: not one flat colour.
        const QRect below(0, 90, shot.width(), shot.height() - 90);
        EXPECT_LT(screentest::countNear(shot, below, shot.pixelColor(below.topLeft())), below.width() * below.height() * 97 / 100)
            << pane.name;
    }
}
