// The real program on a real X server with a compositor and two monitors: tabs on their
// edges, a click unfolds a note and another folds it, a drag moves a closed tab along its
// edge, and the new place is in the note's file after the quit saves it.
#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "platform/text/RtfReader.h"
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

using screentest::xdotool;

using screentest::countNear;
using screentest::grabDesktop;
using screentest::keep;

// One row describes one note file: SetUp writes it from these values, and the test works out from
// the same values where its tab should appear.
struct Note {
    const char *file;
    int anchor;
    // A fraction of the edge's length, not pixels: on a monitor 1000 pixels wide that starts at x
    // 0, 0.3 puts the tab at x 300.
    double along;
    int screen;
    const char *theme;
    // Written as the note's background and later counted in screenshots. Each row needs a clearly
    // different colour, or one note's pixels could count for another's.
    QColor paper;
};

const QList<Note> &notes()
{
    // The test takes row 0 as its note on the bottom edge of the first monitor, so that row must
    // stay first. The number of rows must match the "opening 5 notes" text that start() waits for.
    static const QList<Note> list = {
        {"Bottom", 0, 0.3, 0, "critter.cat", QColor(40, 110, 230)},
        {"Top", 1, 0.6, 0, "critter.owl", QColor(60, 200, 90)},
        {"Left", 2, 0.4, 0, "pin.red", QColor(240, 90, 170)},
        {"Right", 3, 0.6, 0, "TAB1", QColor(250, 150, 30)},
        {"Second", 0, 0.5, 1, "critter.frog", QColor(150, 90, 240)},
    };
    return list;
}

class NoteWindowsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also skips the test body, so nothing is written or started when a needed
        // tool is absent.
        if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_GE(QGuiApplication::screens().size(), 2) << "expected two monitors from scripts/test";
        folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const Note &note : notes()) {
            platform::DocumentAttributes a;
            a.comment = screentest::placement(note.anchor, note.along, note.screen, QString::fromLatin1(note.theme));
            a.backgroundColor = platform::TextColor::fromRgb8(note.paper.red(), note.paper.green(), note.paper.blue());
            const QByteArray bytes = platform::RtfWriter::write(platform::AttributedString(QStringLiteral("A note")), a);
            ASSERT_TRUE(testsupport::writeFile(pathOf(note), bytes));
        }
    }

    void TearDown() override
    {
        // A failed assertion leaves the test body early, before the quit at its end. The program
        // would then still be running, so it is killed here.
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    QString pathOf(const Note &note) const { return folder + QLatin1Char('/') + QLatin1String(note.file) + QStringLiteral(".rtf"); }

    void start()
    {
        out = screentest::startProgram(app, "opening 5 notes");
        ASSERT_TRUE(out.contains("opening 5 notes")) << out.constData();
        settle(1500);
    }

    static void settle(int ms)
    {
        // The sleep blocks only this process. The program runs in its own, so its animations go on
        // meanwhile.
        QThread::msleep(ms);
        QCoreApplication::processEvents();
    }

    QString folder;
    QProcess app;
    QByteArray out;
};

TEST_F(NoteWindowsEndToEnd, ClickOpensAndFoldsDragMovesAlongTheEdge)
{
    start();
    const QRect left = QGuiApplication::screens().at(0)->geometry();
    const Note &bottom = notes().at(0);
    const int tabX = left.left() + int(bottom.along * left.width());
    // Top plus height is one past the last row, unlike QRect::bottom(). A 50-pixel-high rectangle
    // starting at screenBottom - 50 therefore ends exactly on the monitor's last row.
    const int screenBottom = left.top() + left.height();

    // Each tab on its edge.
    QImage shot = grabDesktop();
    keep(shot, QStringLiteral("tabs-on-four-edges.png"));
    EXPECT_GT(countNear(shot, QRect(tabX - 60, screenBottom - 50, 120, 50), bottom.paper), 40);

    // A click on the tab unfolds the note: its paper fills the page above the edge.
    const QRect page(tabX - 100, screenBottom - 280, 200, 200);
    // Shows that the area is free of this paper before the click, so the high count afterwards
    // must come from the unfolding.
    EXPECT_LT(countNear(shot, page, bottom.paper), 100);
    xdotool({QStringLiteral("mousemove"), QString::number(tabX), QString::number(screenBottom - 12), QStringLiteral("click"), QStringLiteral("1")});
    // Short on purpose, to catch the fold half way for the kept picture. Nothing is asserted until
    // the longer wait below has passed.
    settle(150);
    keep(grabDesktop(), QStringLiteral("note-mid-fold.png"));
    settle(1200);
    shot = grabDesktop();
    keep(shot, QStringLiteral("open-note.png"));
    // At least nine tenths of the 40000 pixels, so more than 36000. The rest leaves room for the
    // note's text.
    EXPECT_GT(countNear(shot, page, bottom.paper), 200 * 200 * 9 / 10);

    // The tab now sits on top of the page: find its paper just above the page and click it.
    int tabY = -1;
    // Goes down row by row from 380 to 271 pixels above the edge and stops at the first row where
    // more than 10 of 20 pixels are paper. tabY stays -1 if no row matches.
    for (int y = screenBottom - 300 - 80; y < screenBottom - 300 + 30 && tabY < 0; ++y)
        if (countNear(shot, QRect(tabX - 10, y, 20, 1), bottom.paper) > 10)
            tabY = y;
    ASSERT_GE(tabY, 0) << "no tab above the open note";
    xdotool({QStringLiteral("mousemove"), QString::number(tabX), QString::number(tabY - 6), QStringLiteral("click"), QStringLiteral("1")});
    settle(1300);
    shot = grabDesktop();
    EXPECT_LT(countNear(shot, page, bottom.paper), 100) << "the note did not fold";
    EXPECT_GT(countNear(shot, QRect(tabX - 60, screenBottom - 50, 120, 50), bottom.paper), 40);

    // A drag along the edge moves the closed tab.
    const int target = tabX + 300;
    QStringList drag = {QStringLiteral("mousemove"), QString::number(tabX), QString::number(screenBottom - 12),
                        QStringLiteral("mousedown"), QStringLiteral("1")};
    // Fifteen moves of 20 pixels, the last exactly on target because 300 is a multiple of 20. The
    // moves are chained into one xdotool call with short sleeps, so the program sees a gradual
    // drag and not a jump.
    for (int x = tabX + 20; x <= target; x += 20)
        drag << QStringLiteral("sleep") << QStringLiteral("0.02") << QStringLiteral("mousemove") << QString::number(x)
             << QString::number(screenBottom - 12);
    drag << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
    xdotool(drag);
    settle(800);
    shot = grabDesktop();
    EXPECT_GT(countNear(shot, QRect(target - 60, screenBottom - 50, 120, 50), bottom.paper), 40) << "tab not at its new place";
    // This area ends 40 pixels right of the old centre and the one above starts 60 left of the new
    // centre. With 300 pixels between the centres they cannot overlap.
    EXPECT_LT(countNear(shot, QRect(tabX - 40, screenBottom - 50, 80, 50), bottom.paper), 10) << "tab still at its old place";

    // Quitting saves the moved note; its file holds the new place along the edge.
    ::kill(pid_t(app.processId()), SIGTERM);
    // The file is read only after the process has ended, so the save made while quitting is
    // complete.
    ASSERT_TRUE(app.waitForFinished(20000));
    platform::DocumentAttributes attributes;
    ASSERT_TRUE(platform::RtfReader::read(testsupport::readFile(pathOf(bottom)), &attributes).has_value());
    const std::optional<QVariant> json = platform::Json::parse(attributes.comment.value_or(QString()).toUtf8());
    ASSERT_TRUE(json);
    const QVariantMap record = json->toMap();
    const double locationX = record.value(QStringLiteral("locationX")).toDouble();
    // The expected value is the old fraction plus 300 pixels' share of the width: on a 1000-pixel
    // monitor 0.3 becomes 0.6, and the tolerance of 0.03 allows 30 pixels.
    EXPECT_NEAR(locationX, double(target - left.left()) / left.width(), 0.03) << attributes.comment.value_or(QString()).toStdString();
    EXPECT_EQ(record.value(QStringLiteral("locationY")).toDouble(), 0.0);
}

} // namespace
