#pragma once

// End-to-end tests on a real X server: starting the program and looking at the screen.

#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace screentest {

struct TopLevel {
    uint32_t id;
    QRect geometry;
};

// Viewable top-level windows of the process, bottom first, as the X server stacks them; none
// when there is no server to ask.
inline std::optional<std::vector<TopLevel>> viewableWindowsOf(qint64 pid)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    const xcb_atom_t pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    std::vector<TopLevel> viewable;
    if (xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
        const int n = xcb_query_tree_children_length(tree);
        const xcb_window_t *children = xcb_query_tree_children(tree);
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        std::vector<xcb_get_geometry_cookie_t> geometries;
        std::vector<xcb_get_property_cookie_t> pids;
        for (int i = 0; i < n; ++i) {
            attributes.push_back(xcb_get_window_attributes(c, children[i]));
            geometries.push_back(xcb_get_geometry(c, children[i]));
            pids.push_back(xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        }
        for (int i = 0; i < n; ++i) {
            xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, attributes[i], nullptr);
            xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, geometries[i], nullptr);
            xcb_get_property_reply_t *p = xcb_get_property_reply(c, pids[i], nullptr);
            const bool ours = p && xcb_get_property_value_length(p) == 4
                              && *static_cast<const uint32_t *>(xcb_get_property_value(p)) == uint32_t(pid);
            if (ours && a && g && a->map_state == XCB_MAP_STATE_VIEWABLE)
                viewable.push_back({children[i], QRect(g->x, g->y, g->width, g->height)});
            std::free(a);
            std::free(g);
            std::free(p);
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return viewable;
}

// How many viewable top-level windows the process has; -1 when there is no server to ask.
inline int mappedWindowsOf(qint64 pid)
{
    const std::optional<std::vector<TopLevel>> viewable = viewableWindowsOf(pid);
    return viewable ? int(viewable->size()) : -1;
}

// Waits until the process has at least count viewable top-level windows; false after ms.
inline bool waitForMappedWindows(qint64 pid, int count, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (mappedWindowsOf(pid) >= count)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Pixels within 12 of a colour in every channel inside a rectangle of the picture.
inline int countNear(const QImage &image, const QRect &box, const QColor &colour)
{
    int count = 0;
    const QRect r = box & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12
                && std::abs(c.blue() - colour.blue()) < 12)
                ++count;
        }
    return count;
}

// Every monitor in one picture, in Qt's coordinates.
inline QImage grabDesktop()
{
    QRect all;
    for (QScreen *s : QGuiApplication::screens())
        all |= s->geometry();
    QImage desktop(all.size(), QImage::Format_RGB32);
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    for (QScreen *s : QGuiApplication::screens())
        painter.drawPixmap(s->geometry().topLeft() - all.topLeft(), s->grabWindow(0));
    return desktop;
}

// A note's settings as its file's comment holds them: placed on an edge of a screen.
inline QString placement(int anchor, double along, int screen, const QString &theme)
{
    const double x = anchor == 2 ? 0 : anchor == 3 ? 1 : along;
    const double y = anchor == 0 ? 0 : anchor == 1 ? 1 : along;
    return QStringLiteral(R"({"anchor":%1,"locationX":"%2","locationY":"%3","screenIndex":%4,"windowWidth":250,"windowHeight":300,"themeKey":"%5","themeID":"%5"})")
        .arg(anchor)
        .arg(x)
        .arg(y)
        .arg(screen)
        .arg(theme);
}

// The picture kept under the build folder for whoever looks at a run afterwards.
inline void keep(const QImage &shot, const QString &name)
{
    const QString artifacts = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/artifacts");
    QDir().mkpath(artifacts);
    shot.save(artifacts + QLatin1Char('/') + name);
}

// Starts the program on the X server and collects its output until a line holding `until`
// appears, it exits, or 20 seconds pass. The caller checks the output for `until`.
// The program's settings say it has been started before, so the welcome window of a first
// start does not cover what a test looks at (a settings file that is not a regular file, which
// a test made on purpose, is left alone).
inline void markStartedBefore()
{
    const QString settings = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/com.pellmoor.skerrit.plist");
    const QFileInfo info(settings);
    if (info.exists() && !info.isFile())
        return;
    platform::UserDefaults defaults(settings);
    defaults.setBool(QStringLiteral("FirstRun"), true);
    defaults.synchronize();
}

// A second start with "--action NAME": it hands the action to the running program and exits.
inline int handOver(const QString &action)
{
    QProcess later;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    later.setProcessEnvironment(env);
    later.start(QStringLiteral(SKERRIT_PROGRAM), {QStringLiteral("--action"), action});
    later.waitForFinished(10000);
    return later.exitCode();
}

inline QByteArray startProgram(QProcess &app, const QByteArray &until)
{
    markStartedBefore();
    app.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(SKERRIT_PROGRAM), {});
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (!out.contains(until) && t.elapsed() < 20000 && app.state() != QProcess::NotRunning) {
        app.waitForReadyRead(100);
        out += app.readAll();
    }
    return out;
}


// Why the end-to-end tests cannot run here (no X server, no xdotool); empty when they can.
inline QString missingForEndToEnd()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X server");
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0)
        return QStringLiteral("no xdotool");
    return {};
}

inline void xdotool(const QStringList &arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// Lets the given time pass, handling this process's own events meanwhile.
inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Starts the program with a notes folder of `notes` notes and waits until it says it opens them
// and every tab is mapped, then lets the start-up settle: at least 1.5 s after the opening, and
// a moment after the last tab.
inline ::testing::AssertionResult startWithTabs(QProcess &app, int notes)
{
    const QByteArray opening = "opening " + QByteArray::number(notes) + " notes";
    const QByteArray out = startProgram(app, opening);
    if (!out.contains(opening))
        return ::testing::AssertionFailure() << "no \"" << opening.constData() << "\": " << out.constData();
    QElapsedTimer since;
    since.start();
    // A sanitised build may take a while.
    if (!waitForMappedWindows(app.processId(), notes, 30000))
        return ::testing::AssertionFailure() << "the tabs did not come up";
    settle(std::max<int>(300, int(1500 - since.elapsed())));
    return ::testing::AssertionSuccess();
}

// A click of the button at a point of the screen.
inline void click(const QPoint &at, int button = 1)
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QString::number(button)});
}

// A key press, then the given time for the program to answer it.
inline void key(const QString &name, int settleMs)
{
    xdotool({QStringLiteral("key"), name});
    settle(settleMs);
}

} // namespace screentest
