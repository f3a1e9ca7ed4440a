// The preference window: its toolbar with and without notes, the pane actions, the height that
// follows the pane with the top edge fixed (in screen space, y up), centring at every opening,
// its level and desktops, and the wiring from the application's Preferences command and notes
// switch.
#include <gtest/gtest.h>

#include "app/preferences/PreferenceWindowController.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/PreferenceController.h"
#include "app/shell/RBAppDelegate.h"
#include "app/shell/RBStatusMenu.h"
#include "platform/animation/ManualAnimationClock.h"
#include "platform/screens/ScreenList.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowCollectionBehavior.h"
#include "platform/windows/WindowLevel.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

namespace Item = PreferenceToolbarItem;
using Controller = PreferenceWindowController;

// Puts the notes switch back however a test leaves it.
struct NotesSwitch {
    explicit NotesSwitch(bool on) { notesFeatureEnabled = on; }
    ~NotesSwitch() { notesFeatureEnabled = true; }
};

// Pane views of the given heights, as the panes would come loaded.
Controller::PaneViews panesOfHeights(const std::array<int, Controller::PaneCount> &heights)
{
    Controller::PaneViews panes {};
    for (int i = 0; i < Controller::PaneCount; ++i) {
        panes[i] = new QWidget;
        panes[i]->resize(400, heights[i]);
    }
    return panes;
}

double topEdge(const QRectF &frame)
{
    return frame.y() + frame.height();
}

// A Key Binding pane that counts how often it is asked to update its view.
class CountingPane : public QWidget {
    Q_OBJECT
public:
    int updates = 0;
    Q_INVOKABLE void updateView() { ++updates; }
};

TEST(PreferenceWindow, ToolbarItemsFollowTheNotesSwitch)
{
    NotesSwitch notes(false);
    Controller controller;
    const QStringList withoutNotes = {Item::General, Item::Veltrin, Item::KeyBindings, Item::FlexibleSpace, Item::Info};
    EXPECT_EQ(controller.toolbarItemIdentifiers(), withoutNotes);

    notesFeatureEnabled = true;
    controller.updateToolbar();
    const QStringList withNotes = {Item::General, Item::Notes, Item::Veltrin, Item::KeyBindings, Item::FlexibleSpace, Item::Info};
    EXPECT_EQ(controller.toolbarItemIdentifiers(), withNotes);
    // Rebuilding keeps one item per identifier.
    controller.updateToolbar();
    EXPECT_EQ(controller.toolbarItemIdentifiers(), withNotes);

    EXPECT_EQ(controller.toolbarItem(QStringLiteral("Other")), nullptr);
    const struct { const QString &identifier; const char *label; } rows[] = {
        {Item::General, "General"}, {Item::Notes, "Notes"}, {Item::Veltrin, "Veltrin"},
        {Item::KeyBindings, "Key Binding"}, {Item::Info, "Information"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.identifier.toStdString());
        QAction *item = controller.toolbarItem(row.identifier);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->iconText(), QString::fromUtf8(row.label));
        EXPECT_TRUE(item->isCheckable());
        EXPECT_FALSE(item->icon().pixmap(32, 32).isNull()) << "no image";
    }
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Preferences"));
    auto *toolbar = controller.window()->findChild<QToolBar *>();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(toolbar->isMovable());
    // The flexible space pushes Information to the right end.
    controller.window()->show();
    QWidget *info = toolbar->widgetForAction(controller.toolbarItem(Item::Info));
    QWidget *keys = toolbar->widgetForAction(controller.toolbarItem(Item::KeyBindings));
    ASSERT_TRUE(info && keys);
    EXPECT_GE(info->geometry().right(), toolbar->contentsRect().right() - 12);
    EXPECT_GT(info->geometry().left() - keys->geometry().right(), 100);
}

TEST(PreferenceWindow, PaneActionsSelectTheirItemAndIndex)
{
    auto *keyPane = new CountingPane;
    keyPane->resize(400, 200);
    Controller::PaneViews panes = panesOfHeights({300, 310, 320, 330, 340});
    delete panes[Controller::KeyBindingPane];
    panes[Controller::KeyBindingPane] = keyPane;
    Controller controller(panes);
    EXPECT_EQ(controller.selectedTabIndex(), 0);
    EXPECT_EQ(controller.selectedItemIdentifier(), Item::General);

    const struct { const QString &identifier; long index; } rows[] = {
        {Item::Info, 4}, {Item::Notes, 1}, {Item::KeyBindings, 3}, {Item::Veltrin, 2}, {Item::General, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.identifier.toStdString());
        controller.toolbarItem(row.identifier)->trigger();   // as a click on the item
        EXPECT_EQ(controller.selectedTabIndex(), row.index);
        EXPECT_EQ(controller.shownPaneIndex(), row.index);
        EXPECT_EQ(controller.selectedItemIdentifier(), row.identifier);
        for (const QString &other : {Item::General, Item::Notes, Item::Veltrin, Item::KeyBindings, Item::Info})
            EXPECT_EQ(controller.toolbarItem(other)->isChecked(), other == row.identifier) << other.toStdString();
        EXPECT_DOUBLE_EQ(controller.frameHeightToBeResized(), controller.paneHeight(int(row.index)) + 90);
    }
    EXPECT_EQ(keyPane->updates, 1);
    controller.keyBindingPane();
    EXPECT_EQ(keyPane->updates, 2);
}

TEST(PreferenceWindow, HeightIsThePanePlusNinetyWithTheTopEdgeFixed)
{
    platform::ManualAnimationClock clock;
    Controller controller(panesOfHeights({300, 200, 450, 250, 280}));
    platform::Window *window = controller.window();
    EXPECT_DOUBLE_EQ(controller.paneHeight(Controller::GeneralPane), 300);
    // Not on screen yet: set at once.
    EXPECT_DOUBLE_EQ(window->frame().height(), 390);
    EXPECT_EQ(window->height(), 390);

    controller.openPreferences();
    const QRectF opened = window->frame();
    const int qtTop = window->geometry().y();

    controller.vltSizePane();
    EXPECT_TRUE(controller.isResizing());
    EXPECT_DOUBLE_EQ(controller.targetFrame().height(), 540);
    EXPECT_DOUBLE_EQ(topEdge(controller.targetFrame()), topEdge(opened));
    EXPECT_DOUBLE_EQ(controller.targetFrame().x(), opened.x());
    clock.advance(0.1);
    EXPECT_GT(window->frame().height(), 390);
    EXPECT_LT(window->frame().height(), 540);
    EXPECT_NEAR(topEdge(window->frame()), topEdge(opened), 1);
    clock.advance(0.2);
    EXPECT_FALSE(controller.isResizing());
    EXPECT_DOUBLE_EQ(window->frame().height(), 540);
    EXPECT_DOUBLE_EQ(topEdge(window->frame()), topEdge(opened));
    // In Qt's y-down space the top edge is the origin.
    EXPECT_EQ(window->geometry().y(), qtTop);
    EXPECT_EQ(window->height(), 540);

    // A switch in the middle of a resize starts from where the window is.
    controller.displayPane();
    clock.advance(0.05);
    controller.generalPane();
    clock.advance(0.3);
    EXPECT_DOUBLE_EQ(window->frame().height(), 390);
    EXPECT_DOUBLE_EQ(topEdge(window->frame()), topEdge(opened));
}

TEST(PreferenceWindow, OpensCentredAboveNormalWindowsOnEveryDesktop)
{
    Controller controller;
    platform::Window *window = controller.window();
    const QRectF area = platform::ScreenList::primary().visibleFrame;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        controller.openPreferences();
        EXPECT_TRUE(window->isVisible());
        EXPECT_NEAR(window->frame().center().x(), area.center().x(), 1);
        EXPECT_NEAR(window->frame().center().y(), area.center().y(), 1);
        EXPECT_EQ(window->level(), platform::NormalWindowLevel + 1);
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(window->collectionBehavior() & platform::WindowCanJoinAllSpaces, platform::WindowCanJoinAllSpaces);
        // The user moves it away.
        window->move(7, 9);
        QCoreApplication::processEvents();
        EXPECT_LT(window->frame().x(), 20);   // the frame's own margins come on top
    }
}

TEST(PreferenceWindow, NotesSwitchedOffWhileShownFallsBackToGeneral)
{
    NotesSwitch notes(true);
    platform::ManualAnimationClock clock;
    Controller controller(panesOfHeights({300, 420, 200, 250, 280}));
    controller.openPreferences();
    controller.displayPane();
    clock.advance(0.3);
    ASSERT_EQ(controller.selectedTabIndex(), 1);
    ASSERT_DOUBLE_EQ(controller.window()->frame().height(), 510);

    notesFeatureEnabled = false;
    controller.updateToolbar();
    EXPECT_FALSE(controller.toolbarItemIdentifiers().contains(Item::Notes));
    EXPECT_EQ(controller.selectedTabIndex(), 0);
    EXPECT_EQ(controller.shownPaneIndex(), 0);
    EXPECT_EQ(controller.selectedItemIdentifier(), Item::General);
    EXPECT_TRUE(controller.toolbarItem(Item::General)->isChecked());
    clock.advance(0.3);
    EXPECT_DOUBLE_EQ(controller.window()->frame().height(), 390);

    // Another pane shown keeps its place when notes come and go.
    controller.infoPane();
    notesFeatureEnabled = true;
    controller.updateToolbar();
    notesFeatureEnabled = false;
    controller.updateToolbar();
    EXPECT_EQ(controller.selectedTabIndex(), 4);
    EXPECT_EQ(controller.selectedItemIdentifier(), Item::Info);
}

TEST(PreferenceWindow, PreferencesCommandAndNotesSwitchReachTheWindow)
{
    NotesSwitch notes(true);
    PreferenceController &service = PreferenceController::sharedPreferenceController();
    service.updateToolbar();   // nothing to update before the window is made
    EXPECT_EQ(service.preferenceWindow(), nullptr);

    RBAppDelegate delegate;
    delegate.activateStatusMenu();
    QAction *preferences = nullptr;
    for (QAction *a : delegate.statusMenuController()->statusMenu()->actions()) {
        if (a->text() == QStringLiteral("Preferences…"))
            preferences = a;
    }
    ASSERT_NE(preferences, nullptr);
    EXPECT_TRUE(preferences->isEnabled());
    preferences->trigger();
    auto *controller = dynamic_cast<Controller *>(service.preferenceWindow());
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(controller->toolbarItemIdentifiers().contains(Item::Notes));

    delegate.toggleNoteOption();
    EXPECT_FALSE(controller->toolbarItemIdentifiers().contains(Item::Notes));
    delegate.toggleNoteOption();
    EXPECT_EQ(controller->toolbarItemIdentifiers().value(1), Item::Notes);
    // The same window at every opening.
    delegate.showPreferences();
    EXPECT_EQ(service.preferenceWindow(), controller);
}

} // namespace

#include "tst_PreferenceWindow.moc"
