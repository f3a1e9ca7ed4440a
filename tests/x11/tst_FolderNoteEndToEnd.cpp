// The real program on a real X server with two folder notes on the top edge: the first unfolds
// into the grid of a generated folder, a click pushes its subfolder and the back button pops
// it, the item menu moves a file to the Trash, the space bar previews a picture, and a file
// dragged onto the second note's browser (a list) moves into its folder.
#include <gtest/gtest.h>

#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeManager.h"
#include "platform/defaults/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>

#include <csignal>
#include <optional>

namespace {

using screentest::click;
using screentest::countNear;
using screentest::grabDesktop;
using screentest::keep;
using screentest::key;
using screentest::settle;
using screentest::xdotool;

// The pictures are solid colours, so their thumbnails can be found on the screen.
const QColor Cyan(0, 255, 255);
const QColor Magenta(255, 0, 255);

// The bounding box of the pixels near colour inside box; none when there are too few.
std::optional<QRect> boxOf(const QImage &image, const QRect &box, const QColor &colour)
{
    QRect found;
    int n = 0;
    const QRect r = box & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 12 && std::abs(c.green() - colour.green()) < 12
                && std::abs(c.blue() - colour.blue()) < 12) {
                found |= QRect(x, y, 1, 1);
                ++n;
            }
        }
    if (n < 30)
        return std::nullopt;
    return found;
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 20 && std::abs(a.green() - b.green()) < 20 && std::abs(a.blue() - b.blue()) < 20;
}

// The top left corner of a level's view: from the gap between the first two icons, up and then
// left over the level's background (a folder icon is taller than a thumbnail, so going left
// first would stop at it).
QPoint topLeftOfLevel(const QImage &shot, const QRect &secondIcon, const QPoint &firstCell)
{
    QPoint at((firstCell.x() + secondIcon.left()) / 2, secondIcon.top() - 4);
    const QColor background = shot.pixelColor(at);
    while (at.y() > 0 && near(shot.pixelColor(at.x(), at.y() - 1), background))
        at.ry()--;
    at.ry() += 3;
    while (at.x() > 0 && near(shot.pixelColor(at.x() - 1, at.y()), background))
        at.rx()--;
    return at - QPoint(0, 3);
}

void savePicture(const QString &path, const QColor &colour)
{
    QImage image(QSize(300, 200), QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(path, "PNG")) << qPrintable(path);
}

// A folder note on folder, its tab on the top edge at along (0 to 1) of the first screen.
void writeFolderNote(const QString &file, const QString &folder, double along, int viewStyle)
{
    auto model = DataModel::defaultModelForType(FolderDocumentType);
    Theme theme;
    theme.setTitle(QFileInfo(folder).fileName());
    model->setTheme(&theme);
    model->setFolderURL(folder);
    QJsonObject settings = QJsonDocument::fromJson(model->jsonData()).object();
    // The drawn title tab of folder notes.
    settings.insert(QStringLiteral("themeKey"), ThemeManager::TitleThemeKey);
    settings.insert(QStringLiteral("anchor"), 1);
    settings.insert(QStringLiteral("locationX"), QString::number(along));
    settings.insert(QStringLiteral("locationY"), QStringLiteral("1"));
    settings.insert(QStringLiteral("screenIndex"), 0);
    settings.insert(QStringLiteral("windowWidth"), 520);
    settings.insert(QStringLiteral("windowHeight"), 420);
    settings.insert(QStringLiteral("sortKey"), QStringLiteral("name"));
    settings.insert(QStringLiteral("ascending"), true);
    settings.insert(QStringLiteral("folderStackType"), viewStyle);
    ASSERT_TRUE(testsupport::writeFile(file, QJsonDocument(settings).toJson(QJsonDocument::Compact)));
}

class FolderNoteEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = screentest::missingForEndToEnd(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        notes = data + QStringLiteral("/Skerrit");
        ASSERT_TRUE(QDir().mkpath(notes));
        platform::UserDefaults &defaults = platform::UserDefaults::standard();
        defaults.setBool(QStringLiteral("FirstRun"), true);
        ASSERT_TRUE(defaults.synchronize());

        // By name: Album, cyan.png, magenta.png, notes.txt, todo.txt. Album holds the same
        // kinds of items and is the second note's folder.
        browsed = QDir::homePath() + QStringLiteral("/Browsed");
        album = browsed + QStringLiteral("/Album");
        ASSERT_TRUE(QDir().mkpath(album));
        savePicture(browsed + QStringLiteral("/cyan.png"), Cyan);
        savePicture(browsed + QStringLiteral("/magenta.png"), Magenta);
        ASSERT_TRUE(testsupport::writeFile(browsed + QStringLiteral("/notes.txt"), "first notes\n"));
        ASSERT_TRUE(testsupport::writeFile(browsed + QStringLiteral("/todo.txt"), "things to do\n"));
        savePicture(album + QStringLiteral("/cyan.png"), Cyan);
        savePicture(album + QStringLiteral("/magenta.png"), Magenta);
        ASSERT_TRUE(testsupport::writeFile(album + QStringLiteral("/inside.txt"), "inside\n"));
        writeFolderNote(notes + QStringLiteral("/Browsed.rbvlt"), browsed, 0.2, 0);
        writeFolderNote(notes + QStringLiteral("/Album.rbvlt"), album, 0.6, 1);
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    QString notes;
    QString browsed;
    QString album;
    QProcess app;
};

TEST_F(FolderNoteEndToEnd, GridLevelsMenuTrashPreviewAndList)
{
    ASSERT_TRUE(screentest::startWithTabs(app, 2));

    const QRect screen = QGuiApplication::screens().at(0)->geometry();
    const int gridTabX = screen.left() + int(0.2 * screen.width());
    const int listTabX = screen.left() + int(0.6 * screen.width());
    // Each note's window, 520 points wide, hangs below its tab.
    const QRect gridArea(gridTabX - 270, screen.top(), 540, 600);
    const QRect listArea(listTabX - 270, screen.top(), 540, 600);

    // A click on the tab unfolds the grid; the pictures show as their thumbnails.
    click(QPoint(gridTabX, screen.top() + 8));
    settle(2500);
    // The pointer away from the items, so no tooltip covers them; the thumbnails have come by then.
    xdotool({QStringLiteral("mousemove"), QString::number(gridTabX), QString::number(screen.top() + 560)});
    settle(1500);
    QImage shot = grabDesktop();
    keep(shot.copy(gridArea), QStringLiteral("folder-note-grid.png"));
    const std::optional<QRect> cyan = boxOf(shot, gridArea, Cyan);
    const std::optional<QRect> magenta = boxOf(shot, gridArea, Magenta);
    ASSERT_TRUE(cyan && magenta) << "no picture thumbnails in the grid";
    EXPECT_EQ(cyan->center().y(), magenta->center().y()) << "the grid's first row is not one row";
    // The items stand at equal steps: the folder one step before the cyan picture.
    const QPoint step = magenta->center() - cyan->center();
    const QPoint folderCell = cyan->center() - step;
    const QPoint notesCell = magenta->center() + step;
    const QPoint levelOrigin = topLeftOfLevel(shot, *cyan, folderCell);

    // A click on the subfolder pushes its level: only Album's pictures are left, one row lower
    // for the title bar; the back button pops it again.
    click(folderCell);
    settle(1500);
    shot = grabDesktop();
    keep(shot.copy(gridArea), QStringLiteral("folder-note-pushed.png"));
    const std::optional<QRect> pushedCyan = boxOf(shot, gridArea, Cyan);
    ASSERT_TRUE(pushedCyan) << "the subfolder's level shows no pictures";
    // Album's first item, cyan.png, stands where the folder stood, below the title bar.
    const QPoint moved = pushedCyan->center() - (folderCell + QPoint(0, 30));
    EXPECT_LE(moved.manhattanLength(), 4) << "the subfolder's level did not come up";
    const QPoint backButton = levelOrigin + QPoint(26, 15);
    click(backButton);
    settle(1500);
    shot = grabDesktop();
    const std::optional<QRect> poppedCyan = boxOf(shot, gridArea, Cyan);
    ASSERT_TRUE(poppedCyan);
    EXPECT_EQ(poppedCyan->center(), cyan->center()) << "the back button did not pop the level";

    // The item menu's Move to Trash (the third item) puts notes.txt in the Trash.
    click(notesCell, 3);
    settle(800);
    keep(grabDesktop().copy(QRect(notesCell - QPoint(20, 20), QSize(360, 420))), QStringLiteral("item-menu.png"));
    key(QStringLiteral("Down"), 150);
    key(QStringLiteral("Down"), 150);
    key(QStringLiteral("Down"), 150);
    key(QStringLiteral("Return"), 150);
    settle(1500);
    EXPECT_FALSE(QFile::exists(browsed + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/notes.txt")));

    // Typing selects magenta.png, the space bar previews it in a window of its own.
    xdotool({QStringLiteral("mousemove"), QString::number(cyan->center().x()), QString::number(cyan->bottom() + 40)});
    settle(200);
    xdotool({QStringLiteral("type"), QStringLiteral("magenta")});
    settle(300);
    key(QStringLiteral("space"), 150);
    settle(1200);
    shot = grabDesktop();
    keep(shot.copy(screen), QStringLiteral("quick-look.png"));
    // The window stands in the middle of the screen, right of the grid's window.
    const QRect middle(gridArea.right() + 1, screen.top(), screen.width() - gridArea.right() - 1, screen.height());
    EXPECT_GT(countNear(shot, middle, Magenta), 40000) << "no picture preview on the screen";
    key(QStringLiteral("space"), 150);
    settle(800);

    // The second note shows Album as a list.
    click(QPoint(listTabX, screen.top() + 8));
    settle(2500);
    shot = grabDesktop();
    keep(shot.copy(listArea), QStringLiteral("folder-note-list.png"));
    const std::optional<QRect> listCyan = boxOf(shot, listArea, Cyan);
    const std::optional<QRect> listMagenta = boxOf(shot, listArea, Magenta);
    ASSERT_TRUE(listCyan && listMagenta) << "no picture rows in the list";
    EXPECT_EQ(listCyan->center().x(), listMagenta->center().x()) << "the list's rows are not one column";
    EXPECT_GT(listMagenta->center().y(), listCyan->center().y());

    // A drag of todo.txt (now where notes.txt was) from the grid onto the list moves it into
    // Album.
    const QPoint todoCell = notesCell;
    const QPoint dropPoint(listCyan->center().x() + 100, listMagenta->bottom() + 60);
    xdotool({QStringLiteral("mousemove"), QString::number(todoCell.x()), QString::number(todoCell.y())});
    settle(200);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    settle(200);
    for (int i = 1; i <= 20; ++i) {
        const QPoint at = todoCell + (dropPoint - todoCell) * i / 20;
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        settle(40);
    }
    settle(400);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    settle(1500);
    EXPECT_TRUE(QFile::exists(album + QStringLiteral("/todo.txt"))) << "the dragged file did not arrive";
    EXPECT_FALSE(QFile::exists(browsed + QStringLiteral("/todo.txt")));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
