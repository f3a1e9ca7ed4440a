// The real program on a real X server: the preview shows while the pointer rests on a closed
// tab, and the tab's context menu renames the note, gives it another colour and moves it to the
// Trash, each reaching the note's file.
#include <gtest/gtest.h>

#include "platform/defaults/UserDefaults.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <csignal>
#include <optional>

namespace {

using screentest::countNear;
using screentest::grabDesktop;
using screentest::keep;
using screentest::key;
using screentest::settle;
using screentest::xdotool;

const QColor Yellow(0xfe, 0xf3, 0x8b);   // the first note colour
const QColor Cyan(0xa0, 0xf2, 0xfe);     // the second, third dot of the colour item

// The middle of the pixels near colour inside box; none when there are too few.
std::optional<QPoint> centreOf(const QImage &image, const QRect &box, const QColor &colour)
{
    qint64 sx = 0, sy = 0, n = 0;
    const QRect r = box & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12
                && std::abs(c.blue() - colour.blue()) < 12) {
                sx += x;
                sy += y;
                ++n;
            }
        }
    if (n < 10)
        return std::nullopt;
    return QPoint(int(sx / n), int(sy / n));
}

class NoteCommandsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
        ASSERT_TRUE(QDir().mkpath(folder));
        platform::UserDefaults &defaults = platform::UserDefaults::standard();
        defaults.setBool(QStringLiteral("FirstRun"), true);
        defaults.setBool(QStringLiteral("RBBubblePreview"), true);
        ASSERT_TRUE(defaults.synchronize());
        // A drawn title tab on the top edge, so the menu opens below it and offers Rename Title.
        platform::DocumentAttributes a;
        a.comment = screentest::placement(1, 0.4, 0, QStringLiteral("TAB1"));
        a.backgroundColor = platform::TextColor::fromRgb8(Yellow.red(), Yellow.green(), Yellow.blue());
        const QByteArray bytes = platform::RtfWriter::write(
            platform::AttributedString(QStringLiteral("Groceries\nOat milk, lemons, a new notebook")), a);
        ASSERT_TRUE(testsupport::writeFile(folder + QStringLiteral("/Groceries.rtf"), bytes));
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    QString folder;
    QProcess app;
};

TEST_F(NoteCommandsEndToEnd, PreviewThenRenameRecolourAndTrashFromTheMenu)
{
    ASSERT_TRUE(screentest::startWithTabs(app, 1));

    const QRect screen = QGuiApplication::screens().at(0)->geometry();
    const int tabX = screen.left() + int(0.4 * screen.width());
    const int tabY = screen.top() + 10;
    const QRect tab(tabX - 60, screen.top(), 120, 40);
    ASSERT_GT(countNear(grabDesktop(), tab, Yellow), 40) << "no tab on the top edge";

    // Resting on the closed tab shows the preview below it.
    xdotool({QStringLiteral("mousemove"), QString::number(tabX), QString::number(tabY)});
    settle(1200);
    keep(grabDesktop().copy(QRect(tabX - 300, screen.top(), 600, 420)), QStringLiteral("note-preview.png"));
    xdotool({QStringLiteral("mousemove"), QString::number(tabX), QString::number(screen.top() + 500)});
    settle(400);

    // Rename Title, the third command of the menu, from the keyboard; the field holds the
    // name selected, so typing replaces it.
    xdotool({QStringLiteral("mousemove"), QString::number(tabX), QString::number(tabY), QStringLiteral("click"), QStringLiteral("3")});
    settle(600);
    keep(grabDesktop().copy(QRect(tabX - 40, screen.top(), 340, 640)), QStringLiteral("note-context-menu.png"));
    key(QStringLiteral("Down"), 120);
    key(QStringLiteral("Down"), 120);
    key(QStringLiteral("Down"), 120);
    key(QStringLiteral("Return"), 120);
    settle(600);
    xdotool({QStringLiteral("type"), QStringLiteral("Shopping")});
    key(QStringLiteral("Return"), 120);
    settle(800);
    const QString renamed = folder + QStringLiteral("/Shopping.rtf");
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Groceries.rtf")));
    ASSERT_TRUE(QFile::exists(renamed)) << QDir(folder).entryList(QDir::Files).join(u' ').toStdString();

    // The colour item's third dot gives the note the second note colour: the tab takes it at
    // once and the file keeps it.
    xdotool({QStringLiteral("mousemove"), QString::number(tabX), QString::number(tabY), QStringLiteral("click"), QStringLiteral("3")});
    settle(600);
    const std::optional<QPoint> dot = centreOf(grabDesktop(), QRect(tabX - 20, tabY, 360, 640), Cyan);
    ASSERT_TRUE(dot) << "no colour item in the menu";
    xdotool({QStringLiteral("mousemove"), QString::number(dot->x()), QString::number(dot->y()), QStringLiteral("click"), QStringLiteral("1")});
    settle(1000);
    EXPECT_GT(countNear(grabDesktop(), tab, Cyan), 40) << "the tab did not take the new colour";
    platform::DocumentAttributes stored;
    ASSERT_TRUE(platform::RtfReader::read(testsupport::readFile(renamed), &stored).has_value());
    ASSERT_TRUE(stored.backgroundColor.has_value());
    const QColor saved = stored.backgroundColor->toQColor();
    EXPECT_LT(std::abs(saved.red() - Cyan.red()) + std::abs(saved.green() - Cyan.green()) + std::abs(saved.blue() - Cyan.blue()), 6);

    // Move to Trash, the first command: the file goes to the Trash and the tab goes.
    xdotool({QStringLiteral("mousemove"), QString::number(tabX), QString::number(tabY), QStringLiteral("click"), QStringLiteral("3")});
    settle(600);
    key(QStringLiteral("Down"), 120);
    key(QStringLiteral("Return"), 120);
    settle(1000);
    EXPECT_FALSE(QFile::exists(renamed));
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/Shopping.rtf")));
    EXPECT_LT(countNear(grabDesktop(), tab, Cyan), 10) << "the tab is still there";

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
