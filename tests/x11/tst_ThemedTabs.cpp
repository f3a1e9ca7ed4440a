// The real program on a real X server: notes of different themes and paper colours on the four
// edges of the first monitor and one on the second; a screenshot shows each tab on its edge in
// its paper colour. The screenshot is kept under the build folder.
#include <gtest/gtest.h>

#include "platform/foundation/PlistValue.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include <csignal>

namespace {

using screentest::countNear;
using screentest::grabDesktop;
using screentest::keep;

struct Note {
    const char *file;
    int anchor;
    double along; // location along the edge
    int screen;
    QString theme;
    QColor paper;
};

// Character IDs of a built-in collection, in their order.
QStringList builtInIds(const QString &bundle)
{
    QStringList ids;
    const QDir dir(QStringLiteral(SKERRIT_RESOURCE_DIR) + QLatin1Char('/') + bundle + QStringLiteral(".bundle"));
    for (const QString &name : dir.entryList({QStringLiteral("*.plist")}, QDir::Files)) {
        const std::optional<QVariant> root = platform::readPlistFile(dir.filePath(name));
        if (root)
            for (const QVariant &record : root->toList())
                ids.append(record.toMap().value(QStringLiteral("ID")).toString());
    }
    return ids;
}

TEST(ThemedTabs, EveryTabStandsOnItsEdgeInItsPaperColour)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_GE(screens.size(), 2) << "expected two monitors from scripts/test";
    const QStringList critters = builtInIds(QStringLiteral("Cute Critters"));
    const QStringList pins = builtInIds(QStringLiteral("Pins"));
    ASSERT_GE(critters.size(), 3);
    ASSERT_GE(pins.size(), 1);

    const QList<Note> notes = {
        {"Bottom", 0, 0.3, 0, critters.at(0), QColor(40, 110, 230)},
        {"Top", 1, 0.6, 0, critters.at(1), QColor(60, 200, 90)},
        {"Left", 2, 0.4, 0, pins.at(0), QColor(240, 90, 170)},
        {"Right", 3, 0.6, 0, critters.at(2), QColor(250, 150, 30)},
        {"Second", 0, 0.5, 1, QStringLiteral("TAB1"), QColor(150, 90, 240)},
    };
    const QString notesFolder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
    ASSERT_TRUE(QDir().mkpath(notesFolder));
    for (const Note &note : notes) {
        platform::DocumentAttributes a;
        a.comment = screentest::placement(note.anchor, note.along, note.screen, QString(note.theme));
        a.backgroundColor = platform::TextColor::fromRgb8(note.paper.red(), note.paper.green(), note.paper.blue());
        const QByteArray bytes = platform::RtfWriter::write(platform::AttributedString(QStringLiteral("A note")), a);
        ASSERT_TRUE(testsupport::writeFile(notesFolder + QLatin1Char('/') + QLatin1String(note.file) + QStringLiteral(".rtf"), bytes));
    }

    QProcess app;
    QByteArray out = screentest::startProgram(app, "opening 5 notes");
    ASSERT_TRUE(out.contains("opening 5 notes")) << out.constData();
    // The windows map and paint after the notes are open.
    QThread::msleep(1500);
    QCoreApplication::processEvents();
    const QImage shot = grabDesktop();
    keep(shot, QStringLiteral("themed-tabs.png"));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));

    // Where each tab must be: a band along its edge around its place, in Qt's coordinates.
    const auto bandOf = [&screens](const Note &note) {
        const QRect g = screens.at(note.screen)->geometry();
        const int depth = 90, half = 140;
        const int x = g.left() + int(note.along * g.width());
        const int y = g.top() + int((1 - note.along) * g.height());
        switch (note.anchor) {
        case 0: return QRect(x - half, g.bottom() - depth, 2 * half, depth + 1);
        case 1: return QRect(x - half, g.top(), 2 * half, depth);
        case 2: return QRect(g.left(), y - half, depth, 2 * half);
        default: return QRect(g.right() - depth, y - half, depth + 1, 2 * half);
        }
    };
    for (const Note &note : notes) {
        SCOPED_TRACE(note.file);
        EXPECT_GT(countNear(shot, bandOf(note), note.paper), 40);
        // Its colour shows nowhere else.
        for (const Note &other : notes) {
            if (&other != &note) {
                EXPECT_LT(countNear(shot, bandOf(other), note.paper), 5) << "seen at " << other.file;
            }
        }
    }
}

} // namespace
