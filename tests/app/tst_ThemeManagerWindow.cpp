/*
 * These tests drive the theme manager window with real folders and then check each place that must
 * agree: the folders on disk, the catalogue, the table and the saved settings. The window and the
 * tests work on the same shared ThemeManager, so a change made through one is visible through the
 * other. A collection normally starts as a folder outside the custom-themes folder, is imported by
 * copying, and is then found again by the ID of one of its characters. Collections are identified
 * by the base name of their property list, which stays the same when the folder is renamed.
 */
#include "app/controls/TZRTVArrayController.h"
#include "app/controls/ThemeManagerWindowController.h"
#include "app/storage/RBDocumentController.h"
#include "app/themes/ThemeManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ubiquity/CloudContainer.h"
#include "platform/ubiquity/KeyValueStore.h"
#include "platform/ui/Alert.h"
#include "platform/windows/Window.h"

#include "tests/app/ThemeTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <memory>

using themetest::record;

namespace {

// A collection folder "<name>.notesthemebundle" outside the custom-themes folder, its property
// list "<key>.plist", one record per ID.
QString sourceCollection(const QString &name, const QString &key, const QStringList &ids)
{
    return themetest::makeBundle(testsupport::makeTempDir(QStringLiteral("src")), name, key, ids);
}

QString customFolder()
{
    return RBDocumentController::customThemesFolderPath();
}

// The trash follows the usual desktop layout: the removed items lie in "files", and "info" holds
// one .trashinfo file for each of them.
QString trashFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
}

QStringList plistsIn(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral("*.plist")}, QDir::Files);
}

// The window on the shared catalogue, with alerts answered and counted.
struct Window {
    QStringList alerts;
    std::unique_ptr<ThemeManagerWindowController> controller;

    Window()
    {
        // The responder keeps a pointer to this object, so the object must stay in place while it
        // is set. Each alert is answered with 0 at once, and its text is kept for the tests that
        // expect none.
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            alerts.append(spec.text);
            return 0;
        });
        controller = std::make_unique<ThemeManagerWindowController>(ThemeManager::sharedManager());
    }
    ~Window()
    {
        // The order matters. The controller goes first, while alerts can still be answered, and
        // then the responder is removed, because it would otherwise point to a destroyed object.
        controller.reset();
        platform::Alert::setResponder({});
    }
    ThemeManager &manager() { return ThemeManager::sharedManager(); }
    // Returns null when no collection holds the character, which the tests use to see that an
    // import or a deletion took effect.
    CharacterThemeEntry *withID(const QString &id) { return manager().characterThemeThatContainsCharacterWithID(id); }
};

// Makes a drop as a file manager would send it. The caller owns the result; the tests put it in a
// unique_ptr.
QMimeData *urlDrop(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}

} // namespace

TEST(ThemeManagerWindow, ImportingTwiceNumbersTheCopyAndGivesItANewKey)
{
    const QString source = sourceCollection(QStringLiteral("Critters"), QStringLiteral("Crit"), {QStringLiteral("c1")});
    // A link inside the folder is copied as a link; its target is never read.
    const QString outside = testsupport::makeTempDir(QStringLiteral("outside")) + QStringLiteral("/secret.txt");
    ASSERT_TRUE(testsupport::writeFile(outside, "private"));
    ASSERT_TRUE(QFile::link(outside, source + QStringLiteral("/extra.png")));
    Window w;
    // The catalogue already holds built-in collections, so the test counts from here. Imports are
    // added at the end, which puts the two copies at before and before + 1.
    const qsizetype before = w.manager().characterThemeEntries().size();

    ASSERT_TRUE(w.controller->importFileAtPath(source));
    ASSERT_TRUE(w.controller->importFileAtPath(source));
    EXPECT_TRUE(w.alerts.isEmpty());

    const QString first = customFolder() + QStringLiteral("/Critters.notesthemebundle");
    const QString second = customFolder() + QStringLiteral("/Critters-2.notesthemebundle");
    EXPECT_EQ(plistsIn(first), QStringList{QStringLiteral("Crit.plist")});
    ASSERT_EQ(plistsIn(second).size(), 1);
    const QString uuidKey = QFileInfo(plistsIn(second).first()).completeBaseName();
    // A UUID without braces has 36 characters, 32 hexadecimal digits and 4 hyphens. The copy needs
    // a key of its own because the disabled list and the saved order are kept by key; with the
    // same key the two collections could not be told apart there.
    EXPECT_EQ(uuidKey.size(), 36);

    const QList<CharacterThemeEntry *> entries = w.manager().characterThemeEntries();
    ASSERT_EQ(entries.size(), before + 2);
    EXPECT_EQ(entries.at(before)->key(), QStringLiteral("Crit"));
    EXPECT_EQ(entries.at(before)->path(), first);
    EXPECT_EQ(entries.at(before + 1)->key(), uuidKey);
    // The title comes from the numbered folder name, not from the key.
    EXPECT_EQ(entries.at(before + 1)->title(), QStringLiteral("Critters-2"));
    EXPECT_TRUE(entries.at(before + 1)->isEditable());
    EXPECT_EQ(w.controller->arrayController()->rowCount(), int(before + 2));

    for (const QString &copy : {first, second}) {
        const QFileInfo link(copy + QStringLiteral("/extra.png"));
        // Both copies are checked, since the second one also has its property list renamed and
        // must still keep the link as a link.
        EXPECT_TRUE(link.isSymLink()) << qPrintable(copy);
        EXPECT_EQ(link.symLinkTarget(), outside);
    }

    // What is no collection folder is not imported.
    const QString plain = testsupport::makeTempDir(QStringLiteral("plain"));
    EXPECT_FALSE(w.controller->importFileAtPath(plain));
    EXPECT_EQ(w.manager().characterThemeEntries().size(), before + 2);
}

TEST(ThemeManagerWindow, DropsImportOnlyCollectionFolders)
{
    const QString a = sourceCollection(QStringLiteral("Alpha"), QStringLiteral("KA"), {QStringLiteral("a1")});
    const QString b = sourceCollection(QStringLiteral("Beta"), QStringLiteral("KB"), {QStringLiteral("b1")});
    const QString upper = sourceCollection(QStringLiteral("Gamma"), QStringLiteral("KG"), {QStringLiteral("g1")});
    // The folder is renamed on disk to change only the case of its extension; its contents and key
    // stay as they were.
    const QString upperCase = QFileInfo(upper).absolutePath() + QStringLiteral("/Gamma.NotesThemeBundle");
    ASSERT_TRUE(QDir().rename(upper, upperCase));
    const QString plain = testsupport::makeTempDir(QStringLiteral("plain"));
    Window w;

    std::unique_ptr<QMimeData> onlyPlain(urlDrop({plain}));
    // The filter returns nothing for an ordinary folder, and performFileDrop() then reports that
    // it did not take the drop.
    EXPECT_TRUE(ThemeManagerWindowController::collectionPathsInDrop(onlyPlain.get()).isEmpty());
    EXPECT_FALSE(w.controller->performFileDrop(onlyPlain.get()));

    // The unsuitable folder stands between two good ones, to show that it is passed over without
    // ending the import or changing the order of the rest.
    std::unique_ptr<QMimeData> mixed(urlDrop({a, plain, b}));
    EXPECT_EQ(ThemeManagerWindowController::collectionPathsInDrop(mixed.get()), (QStringList{a, b}));
    EXPECT_TRUE(w.controller->performFileDrop(mixed.get()));
    EXPECT_TRUE(w.withID(QStringLiteral("a1")) && w.withID(QStringLiteral("b1")));
    EXPECT_EQ(QDir(customFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Alpha.notesthemebundle"), QStringLiteral("Beta.notesthemebundle")}));

    // The extension counts in any case.
    std::unique_ptr<QMimeData> mixedCase(urlDrop({upperCase}));
    EXPECT_TRUE(w.controller->performFileDrop(mixedCase.get()));
    EXPECT_TRUE(w.withID(QStringLiteral("g1")));
}

// Whatever is typed must become one folder name directly inside the custom-themes folder, or be
// refused with nothing changed. Slashes and line breaks turn into spaces, leading dots go, and a
// name with nothing left is refused. A name already in use gets a number, so "Taken" becomes
// "Taken-2".
TEST(ThemeManagerWindow, RenameMakesOneSafeFolderName)
{
    struct Case {
        const char *typed;
        const char *folder;   // empty: refused, nothing changes
    };
    const QList<Case> cases = {
        {"Night/Day", "Night Day"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"   ", ""},
        {".hidden", "hidden"},
        {"../../escape", "escape"},
        {"Taken", "Taken-2"},
        {"Line\nBreak", "Line Break"},
    };
    // This occupies the name before the cases run, so that one of them meets an existing folder.
    const QString taken = sourceCollection(QStringLiteral("Taken"), QStringLiteral("KT"), {QStringLiteral("t1")});
    Window w;
    ASSERT_TRUE(w.controller->importFileAtPath(taken));

    int n = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("r%1").arg(n);
        // The number goes up only here, after the ID was made, so both carry the same one: r0
        // belongs to Subject0.
        const QString name = QStringLiteral("Subject%1").arg(n++);
        ASSERT_TRUE(w.controller->importFileAtPath(sourceCollection(name, QStringLiteral("K") + name, {id})));
        CharacterThemeEntry *entry = w.withID(id);
        ASSERT_TRUE(entry);
        // Switched off first, so that the loop can check that a rename keeps the flag, and that
        // the new title still carries the disabled suffix.
        entry->setOn(false);
        const QString oldPath = entry->path();

        const ThemeManager::FileResult result = w.manager().renameCollection(entry, QString::fromUtf8(c.typed));
        const QString expected = QString::fromUtf8(c.folder);
        if (expected.isEmpty()) {
            // A refused name must leave both the entry and its folder as they were, not just
            // return an error.
            EXPECT_FALSE(result.ok) << c.typed;
            EXPECT_EQ(entry->path(), oldPath) << c.typed;
            EXPECT_TRUE(QFileInfo(oldPath).isDir()) << c.typed;
        } else {
            EXPECT_TRUE(result.ok) << c.typed;
            EXPECT_EQ(entry->path(), customFolder() + QLatin1Char('/') + expected + QStringLiteral(".notesthemebundle")) << c.typed;
            EXPECT_TRUE(QFileInfo(entry->path()).isDir()) << c.typed;
            // The old folder must be gone: a rename moves the collection and leaves no copy
            // behind.
            EXPECT_FALSE(QFileInfo::exists(oldPath)) << c.typed;
            EXPECT_EQ(entry->title(), platform::localized(QStringLiteral("%@ (disabled)")).replace(QStringLiteral("%@"), expected));
        }
        // The key and the on flag stay.
        EXPECT_EQ(entry->key(), QStringLiteral("K") + name) << c.typed;
        EXPECT_FALSE(entry->isOn()) << c.typed;
    }
    // The collection that already had the name must still be there, neither replaced nor merged.
    EXPECT_TRUE(QFileInfo(customFolder() + QStringLiteral("/Taken.notesthemebundle")).isDir());
    // Nothing landed outside the custom-themes folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(customFolder()).absolutePath() + QStringLiteral("/escape.notesthemebundle")));
}

TEST(ThemeManagerWindow, RenameThroughThePopover)
{
    const QString source = sourceCollection(QStringLiteral("Owls"), QStringLiteral("KO"), {QStringLiteral("o1")});
    Window w;
    ASSERT_TRUE(w.controller->importFileAtPath(source));
    CharacterThemeEntry *entry = w.withID(QStringLiteral("o1"));
    ASSERT_TRUE(entry);

    // Only custom rows carry a details button; it opens the details of its own row.
    QTableView *table = w.controller->tableView();
    TZRTVArrayController *list = w.controller->arrayController();
    int withButtons = 0;
    QToolButton *button = nullptr;
    for (int row = 0; row < list->rowCount(); ++row) {
        // Column 2 is the place of the details button. A row without one gives a null widget, the
        // cast passes that on, and the comparison below then expects a built-in entry.
        auto *b = qobject_cast<QToolButton *>(table->indexWidget(list->index(row, 2)));
        auto *rowEntry = qobject_cast<CharacterThemeEntry *>(list->objectAtRow(row));
        EXPECT_EQ(b != nullptr, rowEntry->isEditable()) << qPrintable(rowEntry->title());
        withButtons += b ? 1 : 0;
        if (rowEntry == entry)
            button = b;
    }
    // Owls is the only custom collection here, so there is exactly one button.
    EXPECT_EQ(withButtons, 1);
    ASSERT_TRUE(button);
    // The click sets the entry being edited. The rename steps below take no entry as argument, so
    // they depend on this having happened first.
    button->click();
    EXPECT_EQ(w.controller->editingEntry(), entry);
    EXPECT_TRUE(w.controller->popover()->isVisible());
    // isVisibleTo() asks whether the button would show along with its popover, so it tests the
    // hidden state of the button itself.
    EXPECT_FALSE(w.controller->popover()->findChild<QPushButton *>(QStringLiteral("ShareButton"))->isVisibleTo(w.controller->popover()));

    // Renaming has two steps: rename() puts the current name into the field, and performRename()
    // applies the text it is given.
    w.controller->rename();
    EXPECT_EQ(w.controller->renameField()->text(), QStringLiteral("Owls"));
    w.controller->performRename(QStringLiteral("Barn Owls"));
    EXPECT_EQ(entry->title(), QStringLiteral("Barn Owls"));
    EXPECT_EQ(entry->key(), QStringLiteral("KO"));
    EXPECT_TRUE(w.alerts.isEmpty());
}

TEST(ThemeManagerWindow, DeleteMovesACustomCollectionToTheTrash)
{
    const QString source = sourceCollection(QStringLiteral("Bats"), QStringLiteral("KBat"), {QStringLiteral("bat1")});
    Window w;
    ASSERT_TRUE(w.controller->importFileAtPath(source));
    // Puts the character among the recent ones, so that the test can see the deletion remove it
    // from there too. Otherwise the recent list would go on offering a character whose collection
    // is gone.
    w.manager().addToRecents(QStringLiteral("bat1"));
    ASSERT_EQ(w.manager().recentEntry()->characters().size(), 1);
    CharacterThemeEntry *entry = w.withID(QStringLiteral("bat1"));
    ASSERT_TRUE(entry);
    // Read before the deletion, because afterwards the entry is no longer in the catalogue.
    const QString path = entry->path();

    EXPECT_TRUE(w.manager().deleteCollection(entry));
    EXPECT_FALSE(QFileInfo::exists(path));
    // The folder must arrive in the trash with its info file, so the collection is moved there and
    // not erased.
    EXPECT_TRUE(QFileInfo(trashFolder() + QStringLiteral("/files/Bats.notesthemebundle")).isDir());
    EXPECT_TRUE(QFileInfo(trashFolder() + QStringLiteral("/info/Bats.notesthemebundle.trashinfo")).isFile());
    EXPECT_EQ(w.withID(QStringLiteral("bat1")), nullptr);
    EXPECT_TRUE(w.manager().recentEntry()->characters().isEmpty());
    // The table has its own model, so it is checked apart from the catalogue: no row may still
    // show the deleted key.
    for (int row = 0; row < w.controller->arrayController()->rowCount(); ++row)
        EXPECT_NE(qobject_cast<CharacterThemeEntry *>(w.controller->arrayController()->objectAtRow(row))->key(), QStringLiteral("KBat"));
}

TEST(ThemeManagerWindow, BuiltInCollectionsAreNeverDeletedOrRenamed)
{
    Window w;
    CharacterThemeEntry *pins = nullptr;
    // Takes the last entry that is not editable; which built-in collection it is makes no
    // difference to the test.
    for (CharacterThemeEntry *e : w.manager().characterThemeEntries())
        if (!e->isEditable())
            pins = e;
    ASSERT_TRUE(pins);
    // The built-in entry on a copy of its folder where a custom one would lie, so that only
    // its being built in protects it (and a fault could only ever move the copy).
    const QString path = customFolder() + QStringLiteral("/Builtin.notesthemebundle");
    QDir().mkpath(customFolder());
    ASSERT_TRUE(testsupport::copyTree(pins->path(), path));
    pins->setPath(path);
    const qsizetype count = w.manager().characterThemeEntries().size();

    EXPECT_FALSE(w.manager().deleteCollection(pins));
    // The recent entry is a gathered list and not a collection of its own, and deleting it is
    // refused as well.
    EXPECT_FALSE(w.manager().deleteCollection(w.manager().recentEntry()));
    EXPECT_FALSE(w.manager().renameCollection(pins, QStringLiteral("Tacks")));
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(pins->path(), path);
    // Passes when the trash folder does not exist or is empty; either way nothing was moved there.
    EXPECT_FALSE(QFileInfo::exists(trashFolder() + QStringLiteral("/files")) && !QDir(trashFolder() + QStringLiteral("/files")).isEmpty());
    EXPECT_EQ(w.manager().characterThemeEntries().size(), count);
    // Its details offer neither.
    w.controller->showPopover(pins, nullptr);
    EXPECT_FALSE(w.controller->popover()->findChild<QPushButton *>(QStringLiteral("DeleteButton"))->isEnabled());
    // Calls the action directly, past the disabled button, to show that the refusal does not
    // depend on the button's state.
    w.controller->deleteEditingEntry();
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(ThemeManagerWindow, DraggingRowsSavesTheNewOrder)
{
    QStringList keys;
    for (const char *k : {"A", "B", "C", "D", "E"})
        keys.append(QString::fromLatin1(k));
    Window w;
    ThemeManager &m = w.manager();
    // The entries are kept in the order A to E, so that the expected rows can be worked out by
    // position.
    QList<CharacterThemeEntry *> five;
    for (const QString &k : keys) {
        const QString src = sourceCollection(QStringLiteral("Coll") + k, k, {QStringLiteral("id") + k});
        ASSERT_TRUE(w.controller->importFileAtPath(src));
        five.append(w.withID(QStringLiteral("id") + k));
    }
    // The catalogue also contains other entries. Placing the five first gives them rows 0 to 4,
    // and the rest follow so that none is lost from the list.
    QList<CharacterThemeEntry *> order = five;
    for (CharacterThemeEntry *e : m.characterThemeEntries())
        if (!five.contains(e))
            order.append(e);
    m.setCharacterThemeEntries(order);
    TZRTVArrayController *list = w.controller->arrayController();
    ASSERT_EQ(list->objectAtRow(0), five.at(0));

    // The first two to the place above the fifth.
    std::unique_ptr<QMimeData> drag(list->mimeData({list->index(0, 0), list->index(1, 0), list->index(1, 1)}));
    // Row 1 was passed in with two of its columns, as a view may do with a selected row, and still
    // has to move only once. The target row 4 counts before anything is taken out, so it means the
    // place above E.
    ASSERT_TRUE(list->canDropMimeData(drag.get(), Qt::MoveAction, 4, 0, {}));
    ASSERT_TRUE(list->dropMimeData(drag.get(), Qt::MoveAction, 4, 0, {}));

    // Taking out A and B leaves C, D, E. The target 4 drops by the two rows removed from above it,
    // so they land at 2 and 3, which are also the rows expected to be selected.
    QStringList expected = {"C", "D", "A", "B", "E"};
    QStringList saved;
    for (const QVariant &v : platform::UserDefaults::standard().arrayForKey(QStringLiteral("ThemeIdentifierOrder")))
        saved.append(v.toString());
    // Only the first five are compared, since keys of other entries can follow them.
    EXPECT_EQ(saved.mid(0, 5), expected);
    EXPECT_EQ(list->selectionIndexes(), (QList<int>{2, 3}));
    QList<int> viewRows;
    // The view must select the moved rows as the model does. They are sorted before the comparison
    // because selectedRows() promises no order.
    for (const QModelIndex &i : w.controller->tableView()->selectionModel()->selectedRows())
        viewRows.append(i.row());
    std::sort(viewRows.begin(), viewRows.end());
    EXPECT_EQ(viewRows, (QList<int>{2, 3}));
    QStringList catalogue;
    for (CharacterThemeEntry *e : m.characterThemeEntries().mid(0, 5))
        catalogue.append(e->key());
    EXPECT_EQ(catalogue, expected);
}

TEST(ThemeManagerWindow, SwitchingOffTellsTheListAndTheStores)
{
    const QString container = testsupport::makeTempDir(QStringLiteral("container"));
    platform::CloudContainer::setContainerPath(container);
    const QString source = sourceCollection(QStringLiteral("Moths"), QStringLiteral("KM"), {QStringLiteral("m1")});
    Window w;
    ASSERT_TRUE(w.controller->importFileAtPath(source));
    CharacterThemeEntry *entry = w.withID(QStringLiteral("m1"));
    TZRTVArrayController *list = w.controller->arrayController();
    // The row is looked up, because the position of an imported collection depends on how many
    // entries come before it.
    const int row = int(list->arrangedObjects().indexOf(entry));
    ASSERT_GE(row, 0);

    // Another machine wrote the store meanwhile.
    platform::KeyValueStore::defaultStore().setObject(QStringLiteral("mine"), 1);
    // Replaces the file behind the store's back. "theirs" was never set in this process, so it can
    // be found below only if the store reads the file again, and it would be lost if the store
    // simply wrote back its own contents.
    ASSERT_TRUE(testsupport::writeFile(container + QLatin1Char('/') + platform::KeyValueStore::fileName(), R"({"mine":1,"theirs":"x"})"));

    int titleChanges = 0;
    QObject::connect(list, &QAbstractItemModel::dataChanged, [&](const QModelIndex &from, const QModelIndex &) {
        if (from.row() == row)
            ++titleChanges;
    });
    const QModelIndex on = list->index(row, 1);
    // Column 1 is the on switch. Clearing it twice succeeds both times, but the key may be in the
    // disabled list only once.
    EXPECT_TRUE(list->setData(on, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(list->setData(on, Qt::Unchecked, Qt::CheckStateRole));
    const QVariantList disabled = platform::UserDefaults::standard().arrayForKey(QStringLiteral("disabledCollectionPaths"));
    EXPECT_EQ(disabled.count(QVariant(QStringLiteral("KM"))), 1);
    // The suffix is localized, so the test does not spell it out: the title must begin with the
    // name and yet not equal it.
    EXPECT_TRUE(list->data(list->index(row, 0), Qt::DisplayRole).toString().startsWith(QStringLiteral("Moths")));
    EXPECT_NE(list->data(list->index(row, 0), Qt::DisplayRole).toString(), QStringLiteral("Moths"));
    // At least one change must be announced for this row, or the table would go on showing the old
    // title.
    EXPECT_GE(titleChanges, 1);
    EXPECT_EQ(platform::KeyValueStore::defaultStore().stringForKey(QStringLiteral("theirs")), QStringLiteral("x"));

    EXPECT_TRUE(list->setData(on, Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(platform::UserDefaults::standard().arrayForKey(QStringLiteral("disabledCollectionPaths")).contains(QVariant(QStringLiteral("KM"))));
    EXPECT_EQ(list->data(list->index(row, 0), Qt::DisplayRole).toString(), QStringLiteral("Moths"));
    // The container path is a setting of the whole process, so it is taken back for the tests that
    // run afterwards.
    platform::CloudContainer::setContainerPath({});
}

TEST(ThemeManagerWindow, WindowSitsTwoLevelsAboveNormal)
{
    Window w;
    // The level is checked before showWindow(), so it must be set when the controller is created
    // and not when the window appears.
    EXPECT_EQ(w.controller->window()->level(), 2);
    EXPECT_EQ(w.controller->window()->windowTitle(), platform::localized(QStringLiteral("Theme Manager")));
    w.controller->showWindow();
    EXPECT_TRUE(w.controller->window()->isVisible());
}
