/*
 * Checks the menus in three layers: models built from a plain state and compared as lists of
 * titles, a model rendered into a QMenu, and a controller working on notes read from disk. The
 * model tests need no notes, because a model depends on its arguments alone. The fixture tests
 * write RTF files into emptied folders first and ask for the shared document controller
 * afterwards, so that order matters. Opening a menu is imitated by emitting aboutToShow, the
 * moment at which contents are built. The switch for text notes is a global, which the fixture
 * puts back.
 */
#include <gtest/gtest.h>

#include "app/settings/AppGlobals.h"
#include "app/shell/RBAppDelegate.h"
#include "app/shell/RBStatusMenu.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/RtfWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

namespace {

using testsupport::writeFile;

// The visible titles of a model, separators as "-", headers in brackets, hidden items left out.
QStringList titles(const RBMenu &menu)
{
    QStringList out;
    for (const RBMenuItem &item : menu) {
        // Skipped before the kind is looked at, so a hidden separator leaves no "-" behind either.
        // A comparison of titles therefore cannot tell a hidden item from one that is absent.
        if (item.hidden)
            continue;
        switch (item.kind) {
        case RBMenuItem::Kind::Separator: out << QStringLiteral("-"); break;
        case RBMenuItem::Kind::Header: out << QLatin1Char('[') + item.title + QLatin1Char(']'); break;
        case RBMenuItem::Kind::Widget: out << QLatin1Char('<') + item.title + QLatin1Char('>'); break;
        case RBMenuItem::Kind::Action: out << item.title; break;
        }
    }
    return out;
}

// Both callbacks do nothing, so a model can be built from the state alone, without creating a
// widget or filling a submenu.
RBMenu statusModel(const RBStatusMenuState &state)
{
    return statusMenuModel(state, [](QMenu *) { return nullptr; }, [](QMenu *) {});
}

TEST(StatusMenuModel, TableOfStates)
{
    struct Row {
        const char *name;
        RBStatusMenuState state;
        QStringList expected;
        bool expandEnabled;
    };
    // The display name is the same in each row because the expected Quit title is spelled out with
    // it.
    auto state = [](int notes, bool allExpanded, bool floatOnTop, bool notesOn) {
        RBStatusMenuState s;
        s.noteCount = notes;
        s.allExpanded = allExpanded;
        s.floatOnTop = floatOnTop;
        s.notesFeatureEnabled = notesOn;
        s.displayName = QStringLiteral("Skerrit");
        return s;
    };
    // The part below the expand item does not depend on the state, so the rows share it.
    const QStringList tail = {QStringLiteral("Documents"), QStringLiteral("-"), QStringLiteral("Preferences…"), QStringLiteral("-"),
                              QStringLiteral("Quick Tutorial"), QStringLiteral("Store Page"), QStringLiteral("Pellmoor"),
                              QStringLiteral("-"), QStringLiteral("Quit Skerrit")};
    // The search field brings its own separator. With text notes off both must go, or the menu
    // would open with a stray line at its top.
    const QStringList find = {QStringLiteral("<Find Notes>"), QStringLiteral("-")};
    const QString front = QStringLiteral("Bring to Front");
    const QString expand = QStringLiteral("Expand All");
    const QString collapse = QStringLiteral("Collapse All");
    // Each row varies the state by little. Float on top takes away Bring to Front, and the expand
    // item is enabled by the note count alone: three expanded notes give an enabled Collapse All,
    // no notes a disabled Expand All.
    const Row rows[] = {
        {"no notes", state(0, false, false, true), find + QStringList{front, expand} + tail, false},
        // No note at all reads as not all expanded.
        {"no notes, flag set", state(0, true, false, true), find + QStringList{front, expand} + tail, false},
        {"all expanded", state(3, true, false, true), find + QStringList{front, collapse} + tail, true},
        {"one collapsed", state(3, false, false, true), find + QStringList{front, expand} + tail, true},
        {"float on top", state(2, false, true, true), find + QStringList{expand} + tail, true},
        {"notes off", state(2, false, false, false), QStringList{front, expand} + tail, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const RBMenu menu = statusModel(row.state);
        EXPECT_EQ(titles(menu), row.expected);
        // Chooses the title by the rule under test: with 0 notes and the flag set the condition is
        // false, so Expand All is looked up, while 3 notes and the flag give Collapse All.
        const RBMenuItem *item = RBMenuItem::find(menu, row.state.noteCount && row.state.allExpanded ? collapse : expand);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->enabled, row.expandEnabled);
        EXPECT_EQ(item->action, RBMenuAction::ExpandAll);   // the command itself toggles
    }
}

TEST(StatusMenuModel, KeyEquivalentsAreShownOnlyWhenStored)
{
    RBStatusMenuState state;
    // One note and allExpanded left at its default make the item read Expand All, the title looked
    // up below. Only the expand key is set, so a key landing on the wrong item would show.
    state.noteCount = 1;
    state.expandAllKey = QStringLiteral("Ctrl+Alt+E");
    const RBMenu menu = statusModel(state);
    EXPECT_TRUE(RBMenuItem::find(menu, QStringLiteral("Bring to Front"))->keyEquivalent.isEmpty());
    EXPECT_EQ(RBMenuItem::find(menu, QStringLiteral("Expand All"))->keyEquivalent, QStringLiteral("Ctrl+Alt+E"));
}

RBMenuNote note(bool folder, const QString &title)
{
    RBMenuNote n;
    n.isFolderNote = folder;
    n.title = title;
    return n;
}

TEST(StatusMenuModel, DocumentsSubmenu)
{
    struct Row {
        const char *name;
        std::vector<RBMenuNote> notes;
        QStringList expected;
    };
    // A note without a title still takes its place as an empty entry. The last row passes the
    // folder note first to show that grouping, not input order, decides the result.
    const Row rows[] = {
        {"none", {}, {QStringLiteral("[No notes]")}},
        {"only folder notes", {note(true, QStringLiteral("Desk")), note(true, QStringLiteral("Work"))},
         {QStringLiteral("[Folders]"), QStringLiteral("Desk"), QStringLiteral("Work")}},
        {"only text notes", {note(false, QString()), note(false, QStringLiteral("Diary"))},
         {QStringLiteral("[Notes]"), QString(), QStringLiteral("Diary")}},
        // Text notes first, whatever the order of the documents, then a separator.
        {"both", {note(true, QStringLiteral("Desk")), note(false, QStringLiteral("Diary"))},
         {QStringLiteral("[Notes]"), QStringLiteral("Diary"), QStringLiteral("-"), QStringLiteral("[Folders]"), QStringLiteral("Desk")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(titles(documentsMenuModel(row.notes)), row.expected);
    }
}

TEST(StatusMenuModel, DockMenu)
{
    const auto noop = [](int) {};
    // Without any notes the separator and Expand All remain, so the dock menu is not empty.
    EXPECT_EQ(titles(dockMenuModel({}, noop)), (QStringList{QStringLiteral("-"), QStringLiteral("Expand All")}));
    // Starts at -1, which is no index, so the check below can only pass if the block ran.
    int expanded = -1;
    const RBMenu menu = dockMenuModel({QStringLiteral("A"), QStringLiteral("B")}, [&expanded](int i) { expanded = i; });
    EXPECT_EQ(titles(menu), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("-"), QStringLiteral("Expand All")}));
    // Entry 1 is "B". Its block must hand over its own position, 1, and not the last or the first
    // one.
    menu[1].block();
    EXPECT_EQ(expanded, 1);
}

TEST(StatusMenuRendering, ActionsSubmenusAndHiddenItems)
{
    RBMenu model;
    model.push_back(RBMenuItem::make(QStringLiteral("Known"), QStringLiteral("known")));
    model.push_back(RBMenuItem::make(QStringLiteral("Unknown"), QStringLiteral("unknown")));
    // Uses the command that can run, so its absence from the result is due to the hidden flag and
    // not to a missing command.
    RBMenuItem hidden = RBMenuItem::make(QStringLiteral("Hidden"), QStringLiteral("known"));
    hidden.hidden = true;
    model.push_back(hidden);
    model.push_back(RBMenuItem::separator());
    int fills = 0;
    RBMenuItem lazy = RBMenuItem::make(QStringLiteral("Lazy"), RBMenuAction::PerformBlock);
    lazy.fillSubmenu = [&fills](QMenu *submenu) {
        ++fills;
        submenu->addAction(QStringLiteral("filled"));
    };
    model.push_back(lazy);
    RBMenuItem shortcut = RBMenuItem::make(QStringLiteral("Keyed"), QStringLiteral("known"));
    shortcut.keyEquivalent = QStringLiteral("Ctrl+K");
    model.push_back(shortcut);

    QMenu menu;
    QStringList ran;
    // The first callback runs a command by its name, the second tells whether there is one to run.
    // Rendering asks the second to decide which items are enabled.
    renderMenu(model, &menu, [&ran](const QString &a) { ran << a; return true; },
               [](const QString &a) { return a == QLatin1String("known"); });
    const QList<QAction *> actions = menu.actions();
    // Six items went in and the hidden one is left out, which puts the lazy submenu at index 3 and
    // the keyed item at index 4.
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());   // nothing runs it
    EXPECT_TRUE(actions[2]->isSeparator());
    // Qt draws what follows a tab in the shortcut column, so the key is visible although the
    // action has no shortcut of its own.
    EXPECT_EQ(actions[4]->text(), QStringLiteral("Keyed\tCtrl+K"));
    EXPECT_TRUE(actions[4]->shortcut().isEmpty());   // no second binding of the key
    actions[0]->trigger();
    EXPECT_EQ(ran, QStringList{QStringLiteral("known")});

    // The submenu is filled when it opens, anew each time.
    QMenu *submenu = actions[3]->menu();
    ASSERT_TRUE(submenu);
    EXPECT_EQ(fills, 0);
    // Emitting the signal twice imitates two openings. Two fills but a single entry prove that the
    // old contents are cleared before each fill.
    Q_EMIT submenu->aboutToShow();
    Q_EMIT submenu->aboutToShow();
    EXPECT_EQ(fills, 2);
    EXPECT_EQ(submenu->actions().size(), 1);
}

class StatusMenuWithNotes : public ::testing::Test {
protected:
    // Notes left by an earlier test would change the counts, so both folders are deleted and made
    // again. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        for (const QString &folder : {RBDocumentController::applicationSupportFolderPath(), RBDocumentController::folderStacksFolderPath()}) {
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
        }
    }
    // Runs after a failed assertion too, so a test that turns the feature off cannot affect the
    // next one.
    void TearDown() override { notesFeatureEnabled = true; }

    static void writeNote(const QString &name, const QString &text)
    {
        ASSERT_TRUE(writeFile(RBDocumentController::applicationSupportFolderPath() + QLatin1Char('/') + name,
                              platform::RtfWriter::write(platform::AttributedString(text), {})));
    }
};

TEST_F(StatusMenuWithNotes, StateAndDocumentsFollowTheNotes)
{
    writeNote(QStringLiteral("Alpha.rtf"), QStringLiteral("alpha"));
    writeNote(QStringLiteral("Beta.rtf"), QStringLiteral("beta"));
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    ASSERT_TRUE(controller);
    ASSERT_EQ(controller->noteDocuments().size(), 2);

    RBStatusMenuState state = RBStatusMenuState::current();
    EXPECT_EQ(state.noteCount, 2);
    EXPECT_FALSE(state.allExpanded);
    // Sets the flag on the models directly. The next call of current() must see it, which shows
    // that the state is read anew and not kept.
    for (RBDocument *d : controller->noteDocuments())
        d->model()->setExpanded(true);
    EXPECT_TRUE(RBStatusMenuState::current().allExpanded);
    platform::UserDefaults::standard().setInteger(QStringLiteral("RBFloatOnTop"), 1);
    EXPECT_TRUE(RBStatusMenuState::current().floatOnTop);
    // The standard defaults outlive this test, so the key has to be taken out again.
    platform::UserDefaults::standard().removeObject(QStringLiteral("RBFloatOnTop"));

    const std::vector<RBMenuNote> notes = RBMenuNote::current();
    ASSERT_EQ(notes.size(), 2u);
    for (const RBMenuNote &n : notes) {
        EXPECT_FALSE(n.isFolderNote);
        EXPECT_FALSE(n.image.isNull());
    }
}

TEST_F(StatusMenuWithNotes, ControllerRebuildsAtEveryOpening)
{
    writeNote(QStringLiteral("Alpha.rtf"), QStringLiteral("alpha"));
    ASSERT_TRUE(RBEdgeDocumentController::sharedDocumentController());
    RBStatusMenuController menus;
    bool quit = false;
    menus.setHandler(RBMenuAction::Terminate, [&quit] { quit = true; });
    EXPECT_FALSE(menus.isTrayAvailable());   // offscreen: no tray host

    menus.updateStatusMenu();
    QMenu *menu = menus.statusMenu();
    // On an empty menu value(0) gives null and the cast stays null, so this fails cleanly instead
    // of reading past the end.
    ASSERT_TRUE(qobject_cast<QWidgetAction *>(menu->actions().value(0)));
    EXPECT_TRUE(menus.searchMenuItemView());
    // A QPointer turns null when its menu is destroyed, which is how the replacement of the
    // submenu is noticed below.
    QPointer<QMenu> firstDocuments = menus.documentSubmenu();
    ASSERT_TRUE(firstDocuments);

    // Text notes off: no Find Notes field on the next opening, and a new Documents submenu.
    notesFeatureEnabled = false;
    Q_EMIT menu->aboutToShow();
    EXPECT_EQ(menu->actions().value(0)->text(), QStringLiteral("Bring to Front"));
    QTest::qWait(0);
    // A pending deleteLater would otherwise wait for a return to the outer event loop, which does
    // not happen inside a test body. Asking for this event type carries it out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstDocuments);
    QMenu *documents = menus.documentSubmenu();
    ASSERT_TRUE(documents);
    Q_EMIT documents->aboutToShow();
    QStringList listed;
    for (QAction *a : documents->actions())
        listed << a->text();
    EXPECT_EQ(listed.size(), 2);   // the header and the one note
    // The header has no brackets here, as those are added by titles(). The note is still listed
    // although the text notes feature is off.
    EXPECT_EQ(listed.value(0), QStringLiteral("Notes"));

    // Items whose commands are not there yet are disabled; Quit runs its handler.
    for (QAction *a : menu->actions()) {
        // No handler was set for this command, whereas Terminate got one above, so only Quit can
        // be triggered.
        if (a->text() == QStringLiteral("Quick Tutorial")) {
            EXPECT_FALSE(a->isEnabled());
        }
        if (a->text().startsWith(QStringLiteral("Quit ")))
            a->trigger();
    }
    EXPECT_TRUE(quit);
}

} // namespace
