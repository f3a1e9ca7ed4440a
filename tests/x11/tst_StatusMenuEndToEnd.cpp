// The real program on a real X server, its menu opened through the desktop entry's action
// (a later start hands it over): Quit from the menu quits in order and leaves every note file
// as it was; the stand-alone search finds a word of one note and that note is open afterwards.
#include <gtest/gtest.h>

#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QThread>

namespace {

using screentest::settle;
using screentest::xdotool;

using screentest::countNear;
using screentest::grabDesktop;

const QColor paper(250, 226, 120);


class StatusMenuEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
        const char *texts[] = {"apple pie", "banana bread", "cherry tart"};
        for (int i = 0; i < 3; ++i) {
            platform::DocumentAttributes a;
            a.comment = screentest::placement(0, 0.2 + 0.3 * i, 0, QStringLiteral("critter.cat"));
            a.backgroundColor = platform::TextColor::fromRgb8(paper.red(), paper.green(), paper.blue());
            const QString path = folder + QStringLiteral("/Note %1.rtf").arg(i);
            const QByteArray bytes = platform::RtfWriter::write(platform::AttributedString(QString::fromLatin1(texts[i])), a);
            ASSERT_TRUE(testsupport::writeFile(path, bytes));
            files.insert(path, bytes);
        }
    }
    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            app.waitForFinished(10000);
        }
    }

    QString folder;
    QHash<QString, QByteArray> files;
    QProcess app;
};

TEST_F(StatusMenuEndToEnd, QuitFromTheMenuQuitsInOrderAndKeepsEveryFile)
{
    ASSERT_TRUE(screentest::startWithTabs(app, 3));
    const QRect screen = QGuiApplication::screens().at(0)->geometry();
    xdotool({QStringLiteral("mousemove"), QString::number(screen.center().x()), QString::number(screen.center().y())});
    const QImage before = grabDesktop();
    ASSERT_EQ(screentest::handOver(QStringLiteral("show-menu")), 0);
    settle(800);
    // A menu is up at the pointer.
    const QImage shown = grabDesktop();
    const QRect belowPointer(screen.center(), QSize(120, 200));
    EXPECT_GT(countNear(shown, belowPointer, QColor(255, 255, 255)) - countNear(before, belowPointer, QColor(255, 255, 255)), 2000);
    screentest::keep(shown, QStringLiteral("status-menu.png"));

    // Up from the top wraps to the last item, Quit.
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("200"), QStringLiteral("Up"), QStringLiteral("Return")});
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(app.readAll().contains("Skerrit quit"));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        EXPECT_EQ(testsupport::readFile(it.key()), it.value()) << it.key().toStdString();
}

TEST_F(StatusMenuEndToEnd, SearchWindowOpensTheNoteHoldingTheWord)
{
    ASSERT_TRUE(screentest::startWithTabs(app, 3));
    const QRect screen = QGuiApplication::screens().at(0)->geometry();
    xdotool({QStringLiteral("mousemove"), QString::number(screen.center().x()), QString::number(screen.center().y())});
    ASSERT_EQ(screentest::handOver(QStringLiteral("find-notes")), 0);
    settle(800);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("BANANA")});
    settle(2500);
    const QImage shot = grabDesktop();
    screentest::keep(shot, QStringLiteral("search-window.png"));
    // Only the page of the middle note (at 50 % of the bottom edge) unfolded.
    const auto pageAt = [&](double along) {
        const int x = screen.left() + int(along * screen.width());
        return countNear(shot, QRect(x - 40, screen.bottom() - 200, 80, 100), paper);
    };
    EXPECT_GT(pageAt(0.5), 4000);
    EXPECT_LT(pageAt(0.2), 100);
    EXPECT_LT(pageAt(0.8), 100);
}

} // namespace
