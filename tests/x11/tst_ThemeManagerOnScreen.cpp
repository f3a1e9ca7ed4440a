// The theme manager window on a real X server: two collections imported from copies of the
// built-in ones, one dragged above the other with the pointer, and the stored order follows.
// A picture of the window is kept under the build folder.
#include <gtest/gtest.h>

#include "app/controls/TZRTVArrayController.h"
#include "app/controls/ThemeManagerWindowController.h"
#include "app/themes/ThemeManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/windows/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTableView>
#include <QTest>

namespace {

QStringList storedOrder()
{
    QStringList keys;
    for (const QVariant &v : platform::UserDefaults::standard().arrayForKey(QStringLiteral("ThemeIdentifierOrder")))
        keys.append(v.toString());
    return keys;
}

// A copy of a built-in collection as a collection folder to import.
QString copyOfBuiltIn(const QString &name, const QString &as)
{
    const QString dir = testsupport::makeTempDir(QStringLiteral("bundles")) + QLatin1Char('/') + as
        + QStringLiteral(".notesthemebundle");
    EXPECT_TRUE(testsupport::copyTree(QStringLiteral(SKERRIT_RESOURCE_DIR) + QLatin1Char('/') + name + QStringLiteral(".bundle"), dir));
    return dir;
}

int rowOf(TZRTVArrayController *list, const CharacterThemeEntry *entry)
{
    return int(list->arrangedObjects().indexOf(const_cast<CharacterThemeEntry *>(entry)));
}

} // namespace

TEST(ThemeManagerOnScreen, DraggingARowWithThePointerSavesTheOrder)
{
    const QString missing = screentest::missingForEndToEnd();
    if (!missing.isEmpty())
        GTEST_SKIP() << qPrintable(missing);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "not on xcb";

    ThemeManagerWindowController controller(ThemeManager::sharedManager());
    ASSERT_TRUE(controller.importFileAtPath(copyOfBuiltIn(QStringLiteral("Cute Critters"), QStringLiteral("Critters at Home"))));
    ASSERT_TRUE(controller.importFileAtPath(copyOfBuiltIn(QStringLiteral("Pins"), QStringLiteral("Office Pins"))));
    ThemeManager &manager = ThemeManager::sharedManager();
    const QList<CharacterThemeEntry *> entries = manager.characterThemeEntries();
    ASSERT_GE(entries.size(), 2);
    CharacterThemeEntry *critters = entries.at(entries.size() - 2);
    CharacterThemeEntry *pins = entries.at(entries.size() - 1);
    ASSERT_TRUE(critters->isEditable() && pins->isEditable());
    // Their keys repeat the built-in ones, so they were given new ones.
    EXPECT_EQ(critters->key().size(), 36);
    EXPECT_EQ(pins->key().size(), 36);
    // One switched off, to show its title.
    critters->setOn(false);

    controller.showWindow();
    platform::Window *window = controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    screentest::settle(300);

    QTableView *table = controller.tableView();
    TZRTVArrayController *list = controller.arrayController();
    const int from = rowOf(list, pins);
    const int onto = rowOf(list, critters);
    ASSERT_EQ(from, onto + 1);

    // Press on the lower row's title, move in steps past the drag distance, and let go on the
    // upper half of the row above.
    const QRect source = table->visualRect(list->index(from, 0));
    const QRect target = table->visualRect(list->index(onto, 0));
    const QPoint start = table->viewport()->mapToGlobal(source.center());
    const QPoint end = table->viewport()->mapToGlobal(QPoint(target.center().x(), target.top() + 4));
    QStringList steps = {QStringLiteral("mousemove"), QString::number(start.x()), QString::number(start.y()),
                         QStringLiteral("sleep"), QStringLiteral("0.2"), QStringLiteral("mousedown"), QStringLiteral("1"),
                         QStringLiteral("sleep"), QStringLiteral("0.2")};
    for (int i = 1; i <= 8; ++i) {
        const QPoint p = start + (end - start) * i / 8;
        steps << QStringLiteral("mousemove") << QString::number(p.x()) << QString::number(p.y()) << QStringLiteral("sleep")
              << QStringLiteral("0.1");
    }
    steps << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    QProcess pointer;
    pointer.start(QStringLiteral("xdotool"), steps);
    ASSERT_TRUE(pointer.waitForStarted());

    const bool moved = QTest::qWaitFor([&] { return rowOf(list, pins) == onto; }, 10000);
    pointer.waitForFinished(5000);
    screentest::settle(300);
    EXPECT_TRUE(moved);

    // The catalogue took the new order and saved it.
    const QStringList order = storedOrder();
    EXPECT_LT(order.indexOf(pins->key()), order.indexOf(critters->key()));
    EXPECT_GE(order.indexOf(pins->key()), 0);
    EXPECT_EQ(manager.characterThemeEntries().indexOf(pins), onto);
    EXPECT_EQ(list->selectionIndexes(), QList<int>{onto});

    screentest::keep(window->grab().toImage(), QStringLiteral("theme-manager.png"));

    // The details of a custom row open beside its button, with both buttons inside.
    auto *details = qobject_cast<QAbstractButton *>(table->indexWidget(list->index(onto, 2)));
    ASSERT_TRUE(details);
    details->click();
    QWidget *popover = controller.popover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    EXPECT_GE(popover->geometry().left(), details->mapToGlobal(QPoint(details->width(), 0)).x());
    for (const char *name : {"RenameButton", "DeleteButton"}) {
        const QWidget *button = popover->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_TRUE(button);
        EXPECT_TRUE(popover->rect().contains(QRect(button->mapTo(popover, QPoint()), button->size()))) << name;
    }
    screentest::keep(popover->grab().toImage(), QStringLiteral("theme-manager-details.png"));
    controller.closePopover();
}
