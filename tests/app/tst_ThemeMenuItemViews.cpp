/*
 * Checks the two menu views that show theme characters in a grid: how they size themselves, which
 * cell they mark and what a mouse press does. Each test writes its own collection to the custom
 * themes folder, and stores a recents list where it needs one, before it builds the view that
 * shows them. A fake note serves as the delegate: it tells the view which character is current and
 * records what the view applies. Some tests drive the view alone, while the click test puts it in
 * a real chain of menus.
 */
#include "app/controls/ThemeMenuItemViews.h"
#include "app/controls/WQCollectionViewCell.h"
#include "app/storage/RBDocumentController.h"
#include "app/themes/ThemeManager.h"
#include "platform/defaults/UserDefaults.h"

#include "tests/app/ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <QWidgetAction>

namespace {

// A custom collection "<key>" of characters "<key>-0" ...; those in noImage have no picture.
void addCollection(const QString &key, int count, const QList<int> &noImage = {})
{
    // The folder, the property list inside it and the collection share the key: "Twelve" gives
    // Twelve.notesthemebundle/Twelve.plist.
    const QString dir = RBDocumentController::customThemesFolderPath() + QLatin1Char('/') + key
                        + QStringLiteral(".notesthemebundle");
    QDir().mkpath(dir);
    QVariantList records;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("%1-%2").arg(key).arg(i);
        QVariantMap more;
        // A character in noImage still gets its record, so it keeps its place and cell indexes go
        // on matching the numbers in the identifiers.
        if (!noImage.contains(i)) {
            QImage image(40, 40, QImage::Format_ARGB32);
            // Hues step by 37 degrees so that neighbours differ: characters 0, 1 and 2 get 0, 37
            // and 74, and character 10 wraps round to 10.
            image.fill(QColor::fromHsv((i * 37) % 360, 200, 230));
            EXPECT_TRUE(testsupport::writeFile(dir + QLatin1Char('/') + id + QStringLiteral(".png"), themetest::compressedPng(image)));
            more.insert(QStringLiteral("imageSample"), id);
        }
        records.append(themetest::record(id, more));
    }
    EXPECT_TRUE(platform::writePlistFile(dir + QLatin1Char('/') + key + QStringLiteral(".plist"), records, platform::PlistFormat::Xml));
}

void setRecents(const QString &key, int count)
{
    // The identifiers are built as in addCollection, with character 0 first, so count must not
    // exceed that of the collection or the list names characters that do not exist. The stored
    // list is replaced, not extended.
    QVariantList ids;
    for (int i = 0; i < count; ++i)
        ids.append(QStringLiteral("%1-%2").arg(key).arg(i));
    platform::UserDefaults::standard().setObject(QStringLiteral("ThemeManagerRecents"), ids);
}

// Applying only records the identifier and leaves current alone, so a test sees repeated calls and
// the marked character does not move by itself.
class FakeNote : public ThemeMenuItemDelegate {
public:
    QString current;
    QStringList applied;
    QString themeIdentifier() const override { return current; }
    void setThemeIdentifier(const QString &identifier) override { applied << identifier; }
};

// Null also when the cell is of another class, so a test that is not sure of the cell asserts on
// the result first.
WQCollectionViewCell *cellAt(ThemeMenuGridView &view, long index)
{
    return dynamic_cast<WQCollectionViewCell *>(view.collectionView()->cellAtIndex(index));
}

// The rows of the rendered view that hold any painted pixel in the columns from x0 to x1.
std::pair<int, int> paintedRows(QWidget &view, int x0, int x1, int y0, int y1)
{
    // The empty render flags leave out the window background and the child widgets, so on a
    // transparent image only what the view itself paints has any alpha. The grid is a child and
    // does not count.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Both stay -1 when nothing is painted. Otherwise they are the first and last painted rows,
    // both inclusive, while x1 and y1 are exclusive.
    int top = -1, bottom = -1;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (qAlpha(image.pixel(x, y)) > 0) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
    return {top, bottom};
}

} // namespace

TEST(ThemeMenuItemViews, RecentsHeightsAndTitle)
{
    addCollection(QStringLiteral("Rec"), 10);
    struct Row {
        int recents;
        int height;
        QRect grid; // Qt coordinates, y down
        QPointF title; // y up
    };
    // Five columns of 40 fill the 200-point grid, so 3 recents take one row and 7 take two: 20 for
    // the title plus 40 or 80 gives heights of 60 and 100. With no recents the height stays at 60
    // and the grid is an empty strip on the bottom edge.
    for (const Row &r : {Row{3, 60, QRect(10, 20, 200, 40), QPointF(20, 42)},
                         Row{7, 100, QRect(10, 20, 200, 80), QPointF(20, 82)},
                         Row{0, 60, QRect(10, 60, 200, 0), QPointF(20, 42)}}) {
        SCOPED_TRACE(r.recents);
        // Each row starts with a fresh shared manager, so the recents of the row before do not
        // carry over.
        ThemeManager::resetSharedForTesting();
        setRecents(QStringLiteral("Rec"), r.recents);
        // The height of 64 passed in is not kept; the view works out its own from the recents.
        RecentThemeMenuItemView view(QRect(0, 0, 220, 64));
        EXPECT_EQ(view.size(), QSize(220, r.height));
        EXPECT_EQ(view.collectionView()->geometry(), r.grid) << "rows of 40 from the bottom edge";
        EXPECT_EQ(view.collectionView()->numberOfColumns(), 5u);
        EXPECT_EQ(view.titleOrigin(), r.title);
        for (long i = 0; i < r.recents; ++i) {
            ASSERT_NE(cellAt(view, i), nullptr);
            EXPECT_FALSE(cellAt(view, i)->image().isNull());
            EXPECT_TRUE(cellAt(view, i)->text().isNull()) << "no title: the image fills the cell";
            EXPECT_EQ(cellAt(view, i)->cellIdentifier(), QStringLiteral("ThemeCell"));
        }
        // The title's line ends 18 points below the top (y up: at height - 18), above the grid.
        const auto [top, bottom] = paintedRows(view, 0, 220, 0, r.grid.top());
        EXPECT_GE(top, 0) << "a title is drawn";
        EXPECT_LE(bottom, 18);
        EXPECT_GE(bottom, 10);
    }
}

TEST(ThemeMenuItemViews, CollectionTakesTheGridsSize)
{
    addCollection(QStringLiteral("Twelve"), 12);
    ThemeCollectionSubMenuItemView view(QRect(0, 0, 220, 200));
    view.setCollectionKey(QStringLiteral("Twelve"));
    WQCollectionView *grid = view.collectionView();
    EXPECT_EQ(grid->numberOfColumns(), 5u);
    EXPECT_EQ(grid->numberOfRows(), 3u);
    // Twelve characters in five columns need three rows of 40, so the height of 200 becomes 120.
    EXPECT_EQ(view.geometry(), QRect(0, 0, 220, 120));
    EXPECT_EQ(grid->geometry(), QRect(10, 0, 220, 120)) << "the full width, 10 in: a 20-point strip on the right";
    // The cells cover x from 0 to 200 of the 220-point grid, so 205 falls in the strip beside
    // them.
    EXPECT_EQ(grid->indexOfCellAtPoint(QPointF(205, 10)), WQCollectionView::NotFound);

    // An unknown key must empty the grid, not leave the twelve characters of the previous key in
    // it.
    view.setCollectionKey(QStringLiteral("no such collection"));
    EXPECT_EQ(view.height(), 0);
    EXPECT_EQ(grid->numberOfCells(), 0u);
}

TEST(ThemeMenuItemViews, CurrentCharacterIsMarkedInEitherOrder)
{
    addCollection(QStringLiteral("Marks"), 8);
    setRecents(QStringLiteral("Marks"), 4);
    FakeNote note;
    note.current = QStringLiteral("Marks-2");
    for (bool delegateFirst : {true, false}) {
        SCOPED_TRACE(delegateFirst ? "delegate, then key" : "key, then delegate");
        ThemeCollectionSubMenuItemView view(QRect(0, 0, 220, 200));
        if (delegateFirst)
            view.setDelegate(&note);
        view.setCollectionKey(QStringLiteral("Marks"));
        if (!delegateFirst)
            view.setDelegate(&note);
        // The mark is a state of the cell, separate from the grid's selection, and has to be set
        // by whichever of the two setters is called last.
        for (long i = 0; i < 8; ++i)
            EXPECT_EQ(cellAt(view, i)->isSelected(), i == 2) << i;
        EXPECT_TRUE(view.collectionView()->selection().empty()) << "the grid's own selection starts empty";
    }
    RecentThemeMenuItemView recents(QRect(0, 0, 220, 64));
    EXPECT_FALSE(cellAt(recents, 2)->isSelected()) << "no delegate yet";
    recents.setDelegate(&note);
    for (long i = 0; i < 4; ++i)
        EXPECT_EQ(cellAt(recents, i)->isSelected(), i == 2) << i;
    // Showing the current character must not write it back to the note.
    EXPECT_TRUE(note.applied.isEmpty());
}

// A click applies the character at mouse down, once, triggers the item and closes the menus.
TEST(ThemeMenuItemViews, ClickAppliesOnceAndClosesTheMenuChain)
{
    addCollection(QStringLiteral("Apply"), 12, {7});
    setRecents(QStringLiteral("Apply"), 8);
    struct Case {
        const char *name;
        bool recents;
        long index;
        QStringList applied;
    };
    // The last case applies nothing, yet the loop expects it to trigger the item and close the
    // menus like the others.
    const Case cases[] = {
        {"a collection character", false, 3, {"Apply-3"}},
        {"a collection character without a picture is applied", false, 7, {"Apply-7"}},
        {"a recent", true, 1, {"Apply-1"}},
        {"a recent without a picture is not applied", true, 7, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the menu, so it is destroyed after the view that was given its address.
        FakeNote note;
        QMenu menu;
        menu.addAction(QStringLiteral("Before"));
        QMenu *sub = menu.addMenu(QStringLiteral("Apply"));
        ThemeMenuGridView *view = nullptr;
        if (c.recents) {
            view = new RecentThemeMenuItemView(QRect(0, 0, 220, 64));
        } else {
            auto *collection = new ThemeCollectionSubMenuItemView(QRect(0, 0, 220, 200));
            collection->setCollectionKey(QStringLiteral("Apply"));
            view = collection;
        }
        view->setDelegate(&note);
        auto *action = new QWidgetAction(sub);
        // The action takes ownership of the view, and the menus own the action, so nothing here is
        // deleted by hand.
        action->setDefaultWidget(view);
        sub->addAction(action);
        int triggered = 0;
        QObject::connect(action, &QAction::triggered, [&triggered] { ++triggered; });
        int menuTriggered = 0;
        QObject::connect(sub, &QMenu::triggered, [&menuTriggered] { ++menuTriggered; });

        menu.popup(QPoint(100, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        sub->popup(QPoint(300, 100));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
        ASSERT_EQ(view->enclosingAction(), action);

        WQCollectionView *grid = view->collectionView();
        const QPoint inGrid = grid->rectForCellAtIndex(c.index).center().toPoint();
        // The press goes to the menu's window, not straight to the grid, so that the menu's own
        // mouse handling takes part; the point is therefore converted to the menu's coordinates.
        const QPoint inWindow = grid->mapTo(sub, inGrid);
        QTest::mousePress(sub->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
        EXPECT_EQ(note.applied, c.applied) << "at mouse down";
        EXPECT_EQ(triggered, 1);
        EXPECT_FALSE(sub->isVisible());
        EXPECT_FALSE(menu.isVisible()) << "the whole chain closes";
        QTest::mouseRelease(sub->windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow);
        // Lets queued events run before counting, so that a late second trigger would show.
        QApplication::processEvents();
        EXPECT_EQ(note.applied, c.applied) << "the mouse up applies nothing";
        EXPECT_EQ(triggered, 1);
        EXPECT_EQ(menuTriggered, 1) << "the menu does not activate the item again on the release";
    }
}

TEST(ThemeMenuItemViews, ReleaseAfterApplyingNeverReachesTheGrid)
{
    // Straight to the view, as a release delivered to a closed menu's widget would come.
    addCollection(QStringLiteral("Direct"), 5);
    FakeNote note;
    ThemeCollectionSubMenuItemView view(QRect(0, 0, 220, 200));
    view.setCollectionKey(QStringLiteral("Direct"));
    view.setDelegate(&note);
    // Sits between the grid and the view: selections pass through to the view, and a deselection
    // is counted as a sign that the grid handled the mouse up.
    struct Recorder : WQCollectionViewDelegate {
        ThemeMenuGridView *forward;
        int deselects = 0;
        void didSelectCellAtIndex(WQCollectionView *g, long i) override { forward->didSelectCellAtIndex(g, i); }
        void didDeselectCellAtIndex(WQCollectionView *, long) override { ++deselects; }
    } recorder;
    // forward has no initial value, so it is set before the recorder becomes the delegate.
    recorder.forward = &view;
    view.collectionView()->setDelegate(&recorder);
    // With cells of 40 points, x = 60 lies in column 1, hence "Direct-1"; the later press at x =
    // 100 lies in column 2.
    QTest::mousePress(view.collectionView(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    QTest::mouseRelease(view.collectionView(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
    EXPECT_EQ(note.applied, QStringList{"Direct-1"});
    EXPECT_EQ(recorder.deselects, 0) << "the grid saw no mouse up";
    // The next click is handled again.
    QTest::mousePress(view.collectionView(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    EXPECT_EQ(note.applied, (QStringList{"Direct-1", "Direct-2"}));
}
