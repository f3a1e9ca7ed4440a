// The real program on a real X server: a tab unfolds into an editable page, typed text and a
// ticked checkbox land in the note's file when it folds, and another program reads the same
// text from that file.
#include <gtest/gtest.h>

#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

using screentest::settle;
using screentest::xdotool;

using screentest::countNear;
using screentest::grabDesktop;
using screentest::keep;

const QColor paper(250, 226, 120);

void click(int x, int y)
{
    xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
}

// The paper-coloured page above the bottom edge around column x.
QRect findPage(const QImage &shot, int x, int screenBottom)
{
    auto isPaper = [&](int px, int py) { return countNear(shot, QRect(px, py, 1, 1), paper) == 1; };
    const int middle = screenBottom - 150;
    if (!isPaper(x, middle))
        return {};
    int top = middle, left = x, right = x;
    while (top > 0 && isPaper(x, top - 1))
        --top;
    while (left > 0 && isPaper(left - 1, middle))
        --left;
    while (right + 1 < shot.width() && isPaper(right + 1, middle))
        ++right;
    return QRect(QPoint(left, top), QPoint(right, screenBottom - 1));
}

TEST(TextNoteEndToEnd, TypedTextAndATickedCheckboxAreSavedAndReadByAnotherProgram)
{
    if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Skerrit");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Typing.rtf");
    platform::DocumentAttributes a;
    a.comment = screentest::placement(0, 0.3, 0, QStringLiteral("critter.cat"));
    a.backgroundColor = platform::TextColor::fromRgb8(paper.red(), paper.green(), paper.blue());
    ASSERT_TRUE(testsupport::writeFile(path, platform::RtfWriter::write(platform::AttributedString(), a)));

    QProcess app;
    ASSERT_TRUE(screentest::startWithTabs(app, 1));

    const QRect screen = QGuiApplication::screens().at(0)->geometry();
    const int tabX = screen.left() + int(0.3 * screen.width());
    const int screenBottom = screen.top() + screen.height();
    click(tabX, screenBottom - 12);
    settle(1500);

    QImage shot = grabDesktop();
    const QRect page = findPage(shot, tabX, screenBottom);
    ASSERT_GT(page.width(), 150) << "the note did not open";
    ASSERT_GT(page.height(), 150);

    // Type into the page, then put a checkbox in front of the text and tick it.
    click(page.center().x(), page.center().y());
    settle(300);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Hello world")});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Home")});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+i")});
    settle(400);
    // The first character stands at the text's top-left corner, inside the page's margins.
    click(page.left() + 10 + 3 + 6, page.top() + 10 + 6 + 9);
    settle(500);
    shot = grabDesktop();
    keep(shot, QStringLiteral("text-note-open.png"));
    keep(shot.copy(page.adjusted(-20, -60, 20, 0)), QStringLiteral("text-note-page.png"));

    // Fold it: the tab sits on top of the page.
    int tabY = -1;
    for (int y = page.top() - 80; y < page.top() + 30 && tabY < 0; ++y)
        if (y > 0 && countNear(shot, QRect(tabX - 10, y, 20, 1), paper) > 10)
            tabY = y;
    ASSERT_GE(tabY, 0);
    click(tabX, tabY - 6);
    settle(2000);
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20000));

    QString saved = path;
    if (!QFileInfo::exists(saved))
        saved = folder + QStringLiteral("/Typing.rtfd");
    const std::optional<platform::AttributedString> text = platform::RtfReader::readPath(saved);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->string(), QStringLiteral("\u2611Hello world"));

    // Another program reads the same text from the file.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "no LibreOffice to read the file";
    QTemporaryDir work;
    QProcess office;
    office.start(QStringLiteral("soffice"),
                 {QStringLiteral("-env:UserInstallation=file://") + work.path() + QStringLiteral("/profile"),
                  QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"),
                  QStringLiteral("--outdir"), work.path(), saved});
    ASSERT_TRUE(office.waitForFinished(120000));
    const QString txt = QString::fromUtf8(testsupport::readFile(work.path() + QLatin1Char('/') + QFileInfo(saved).completeBaseName() + QStringLiteral(".txt")));
    EXPECT_EQ(txt.trimmed().remove(QChar(0xFEFF)), QStringLiteral("\u2611Hello world"));
}

} // namespace
