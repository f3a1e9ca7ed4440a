// The theme menu item views in a real popup menu on a real X server: the recents under their
// title and two collection submenus, one of them open. The screenshot is kept under the build
// folder (artifacts/theme-menu.png). A real click on a thumbnail applies it and closes the menus.
#include <gtest/gtest.h>

#include "app/controls/ThemeMenuItemViews.h"
#include "app/themes/ThemeManager.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QWidgetAction>

namespace {

bool haveX11()
{
    // A display alone is not enough: under another Qt platform plugin, such as offscreen, the
    // menus would not be X windows that xdotool can click.
    return !qEnvironmentVariableIsEmpty("DISPLAY") && QGuiApplication::platformName() == QLatin1String("xcb");
}

// Records each identifier it is given but leaves current alone, so a theme applied twice shows up
// as two entries in applied.
class FakeNote : public ThemeMenuItemDelegate {
public:
    QString current;
    QStringList applied;
    QString themeIdentifier() const override { return current; }
    void setThemeIdentifier(const QString &identifier) override { applied << identifier; }
};

// An index past the end gives an empty string, because both value() calls fall back to an empty
// variant.
QString idAt(const CharacterThemeEntry *entry, int index)
{
    return entry->characters().value(index).toMap().value(QStringLiteral("ID")).toString();
}

// Pixels that differ from the menu's background inside a rectangle of the shot.
int paintedPixels(const QImage &shot, const QRect &box, const QColor &background)
{
    // Counts by subtraction, so thumbnails and text of whatever colour register without the test
    // knowing how they look.
    return box.width() * box.height() - screentest::countNear(shot, box, background);
}

} // namespace

TEST(ThemeMenuOnScreen, RecentsAndCollectionSubmenus)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";
    ThemeManager &manager = ThemeManager::sharedManager();
    const QList<CharacterThemeEntry *> collections = manager.allCharacterThemes();
    ASSERT_GE(collections.size(), 2);
    // Takes the first seven different IDs across the collections. Once seven are found the inner
    // condition stops further additions, though the outer loop runs on.
    QStringList recentIds;
    for (const CharacterThemeEntry *entry : collections)
        for (int i = 0; i < entry->characters().size() && recentIds.size() < 7; ++i)
            if (!recentIds.contains(idAt(entry, i)))
                recentIds << idAt(entry, i);
    for (const QString &id : recentIds)
        manager.addToRecents(id);
    // Exactly seven, because the heights checked further down hold for two rows.
    ASSERT_EQ(manager.recentEntry()->characters().size(), 7);

    // Declared before the menu, so it is destroyed after the menu and the views that were given
    // its address.
    FakeNote note;
    // The third character is the current one, while the click below lands on the second, so the
    // applied theme differs from the current.
    note.current = idAt(collections.at(0), 2);

    QMenu menu;
    menu.addAction(QStringLiteral("Rename"));
    menu.addSeparator();
    // Starts 64 high; the check for 100 below passes only if the view has resized itself.
    auto *recents = new RecentThemeMenuItemView(QRect(0, 0, 220, 64));
    recents->setDelegate(&note);
    auto *recentsAction = new QWidgetAction(&menu);
    // The action takes ownership of the view.
    recentsAction->setDefaultWidget(recents);
    menu.addAction(recentsAction);
    menu.addSeparator();
    QList<QMenu *> submenus;
    QList<ThemeCollectionSubMenuItemView *> views;
    for (int c = 0; c < 2; ++c) {
        QMenu *sub = menu.addMenu(collections.at(c)->title());
        auto *view = new ThemeCollectionSubMenuItemView(QRect(0, 0, 220, 200));
        view->setDelegate(&note);
        view->setCollectionKey(collections.at(c)->key());
        auto *action = new QWidgetAction(sub);
        action->setDefaultWidget(view);
        sub->addAction(action);
        submenus << sub;
        views << view;
    }
    menu.addSeparator();
    menu.addAction(QStringLiteral("Close Note"));

    // popup() returns at once, where exec() would block the test until the menu closed.
    menu.popup(QPoint(120, 80));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(submenus.at(0)->menuAction());
    // If highlighting the item does not open the submenu within two seconds, it is opened by hand
    // at the item's right edge.
    if (!QTest::qWaitFor([&] { return submenus.at(0)->isVisible(); }, 2000)) {
        const QRect item = menu.actionGeometry(submenus.at(0)->menuAction());
        submenus.at(0)->popup(menu.mapToGlobal(item.topRight()));
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(submenus.at(0)));
    screentest::settle(400);

    const QRect menuRect = menu.geometry();
    const QRect subRect = submenus.at(0)->geometry();
    const QImage desktop = screentest::grabDesktop();
    // Clipped to the desktop, as copy() would fill anything beyond it with blank pixels.
    const QRect shotRect = (menuRect | subRect).adjusted(-20, -20, 20, 20) & desktop.rect();
    const QImage shot = desktop.copy(shotRect);
    screentest::keep(shot, QStringLiteral("theme-menu.png"));

    // Every painted count below compares with this one pixel, so the spot near the left edge must
    // stay free of content.
    const QColor background = desktop.pixelColor(menuRect.topLeft() + QPoint(4, menu.height() / 2));
    // Seven recents: two rows of thumbnails under the title.
    const QRect recentsGrid(recents->collectionView()->mapToGlobal(QPoint(0, 0)), recents->collectionView()->size());
    // 100 less the grid's 80 leaves 20 for the title.
    EXPECT_EQ(recents->height(), 100);
    EXPECT_EQ(recentsGrid.height(), 80);
    // The box holds 200 * 40 = 8000 pixels, so more than a twentieth must be painted.
    EXPECT_GT(paintedPixels(desktop, QRect(recentsGrid.topLeft(), QSize(200, 40)), background), 400)
        << "the first row of recents is drawn";
    const QRect title(recents->mapToGlobal(QPoint(20, 0)), QSize(180, 18));
    EXPECT_GT(paintedPixels(desktop, title, background), 30) << "the title is drawn";
    // The open submenu shows its collection's thumbnails.
    const QRect subGrid(views.at(0)->collectionView()->mapToGlobal(QPoint(0, 0)), QSize(200, 40));
    EXPECT_GT(paintedPixels(desktop, subGrid, background), 400);
    EXPECT_FALSE(submenus.at(1)->isVisible());

    // A real click on the second thumbnail of the open submenu.
    if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0)
        GTEST_SKIP() << "xdotool is missing (scripts/setup installs it)";
    // Taking cells as 40 by 40, (60, 20) is the middle of column 1 in row 0, hence index 1 in the
    // check below.
    const QPoint target = views.at(0)->collectionView()->mapToGlobal(QPoint(60, 20));
    screentest::xdotool({QStringLiteral("mousemove"), QString::number(target.x()), QString::number(target.y())});
    // Lets the menu handle the pointer's arrival before the press.
    screentest::settle(200);
    screentest::xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !note.applied.isEmpty(); }, 3000));
    screentest::settle(300);
    // Comparing the whole list also catches a second application from the same click.
    EXPECT_EQ(note.applied, QStringList{idAt(collections.at(0), 1)});
    EXPECT_FALSE(submenus.at(0)->isVisible());
    EXPECT_FALSE(menu.isVisible());
}
