// The text note's context menu: its items for notes in and out of the notes folder, the theme
// collections it shows and hides, "Open With" from the desktop's applications, the colour
// item and the theme grids applying their choice to the note, and where the menu pops up.
#include "app/controls/HLWColorLabelMenuItemView.h"
#include "app/controls/ThemeManagerWindowController.h"
#include "app/controls/ThemeMenuItemViews.h"
#include "app/shell/RBStatusMenu.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "app/textnote/TextNoteContextMenu.h"
#include "app/themes/CharacterThemeEntry.h"
#include "app/themes/ThemeManager.h"
#include "app/windows/MovableView.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/windows/Window.h"
#include "platform/workspace/AppAssociations.h"
#include "tests/app/ThemeTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QWidgetAction>

namespace {

using platform::AttributedString;
using testsupport::makeTempDir;
using testsupport::writeFile;

// Expected titles go through the same lookup as the application's strings, so the comparisons do
// not depend on the language in use.
QString tr(const char *key)
{
    return platform::localized(QString::fromUtf8(key));
}

// A note file with a line of text in folder; its path.
QString writeNote(const QString &folder, const QString &name = QStringLiteral("Note.rtf"))
{
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    // ASSERT cannot be used in a function that returns a value, so a failed write is recorded with
    // EXPECT and the path is still returned.
    EXPECT_TRUE(writeFile(path, platform::RtfWriter::write(AttributedString(QStringLiteral("text")))));
    return path;
}

// The shared document controller, with its notes folder at notes.
RBEdgeDocumentController *notesFolderAt(const QString &notes)
{
    QDir().mkpath(notes);
    // The controller is shared by the whole process and keeps the folder after a test ends, so a
    // test that depends on the notes folder must set it before opening its note.
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    controller->setDocumentsFolderPath(notes);
    return controller;
}

// Answers null when the file cannot be read, which callers check with ASSERT_TRUE. The window
// controllers are made here because controllerOf has nothing to find before that. The caller owns
// the document.
std::unique_ptr<RBDocument> openNote(const QString &path)
{
    auto doc = std::make_unique<RBDocument>();
    platform::Error error;
    if (!doc->initWithContentsOfURL(path, RTFDocumentType, &error))
        return nullptr;
    doc->makeWindowControllers();
    return doc;
}

RBTextViewWindowController *controllerOf(RBDocument &doc)
{
    // The cast gives null if the document's window controller is of another type.
    return dynamic_cast<RBTextViewWindowController *>(doc.windowController());
}

// The menu's items as their titles, "-" for a separator.
QStringList titles(const QMenu *menu)
{
    QStringList list;
    for (const QAction *action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

// Finds the first item with this exact title, or null. Separators are not skipped, so an empty
// title could match one.
QAction *itemTitled(const QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// A submenu as it is when it opens.
QMenu *opened(QAction *item)
{
    QMenu *submenu = item ? item->menu() : nullptr;
    // Submenus fill themselves on aboutToShow, so sending the signal by hand gives the opened
    // state without showing a window. A null item or one without a submenu gives null, which lets
    // callers pass itemTitled's result straight in.
    if (submenu)
        Q_EMIT submenu->aboutToShow();
    return submenu;
}

// The notes folder "Notes" and its neighbour "Notes Archive" in a fresh folder.
struct Folders {
    // Members are initialised in the order of declaration, so root has to stay first. The text of
    // notes is a prefix of archive, which exposes a folder test that compares strings instead of
    // path components. Only root exists at this point; notesFolderAt and writeNote create the
    // others.
    QString root = makeTempDir(QStringLiteral("menu"));
    QString notes = root + QStringLiteral("/Notes");
    QString archive = root + QStringLiteral("/Notes Archive");
};

} // namespace

TEST(TextNoteContextMenu, CommandsComeInOrderWithTrashOnlyForNotesInTheNotesFolder)
{
    const Folders folders;
    notesFolderAt(folders.notes);
    writeNote(folders.notes, QStringLiteral("Linked.rtf"));
    // Gives the notes folder a second path, so that a note opened through the link counts as
    // inside only if links are resolved.
    ASSERT_TRUE(QFile::link(folders.notes, folders.root + QStringLiteral("/Link")));
    struct Case {
        const char *name;
        QString path;
        QString first;
    };
    const QList<Case> cases = {
        {"in the notes folder", writeNote(folders.notes), tr("Move to Trash")},
        {"through a link to it", folders.root + QStringLiteral("/Link/Linked.rtf"), tr("Move to Trash")},
        {"in a folder of the same prefix", writeNote(folders.archive), tr("Close")},
        {"elsewhere", writeNote(makeTempDir(QStringLiteral("elsewhere"))), tr("Close")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = openNote(c.path);
        ASSERT_TRUE(doc);
        // A character theme keeps "Rename Title" out of the menu, so the same list of commands
        // fits all four cases.
        doc->model()->setTheme(ThemeManager::sharedManager().themeForKey(QStringLiteral("critter.owl")));
        // The caller owns the returned menu, hence the unique_ptr.
        std::unique_ptr<QMenu> menu(controllerOf(*doc)->contextualMenu());
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->title(), QStringLiteral("Contextual Menu"));
        const QStringList expected = {c.first, "-", tr("Reveal in Finder"), tr("Expand"), tr("Open With"),
                                      tr("Print..."), "-", "Label", "-"};
        // Compares the first nine entries only, because the theme items that follow depend on the
        // loaded collections; the last entry is checked separately below.
        EXPECT_EQ(titles(menu.get()).mid(0, expected.size()), expected);
        EXPECT_FALSE(titles(menu.get()).contains(tr("Share")));
        EXPECT_EQ(titles(menu.get()).last(), tr("Customize Themes..."));
    }
}

TEST(TextNoteContextMenu, RenameTitleOnlyForDrawnTabsAndCollapseOnlyWhenOpen)
{
    const Folders folders;
    notesFolderAt(folders.notes);
    auto doc = openNote(writeNote(folders.notes));
    ASSERT_TRUE(doc);
    RBTextViewWindowController *controller = controllerOf(*doc);
    struct Case {
        QString theme;
        bool expanded;
        QStringList commands;   // after "Reveal in Finder"
    };
    // "Rename Title" goes with theme keys that begin with TAB: "pin.TAB" merely ends with it and
    // does not get the item. The expanded flag alone decides between "Collapse" and "Expand".
    const QList<Case> cases = {
        {"TAB1", false, {tr("Rename Title"), tr("Expand")}},
        {"TAB2", true, {tr("Rename Title"), tr("Collapse")}},
        {"critter.owl", true, {tr("Collapse")}},
        {"pin.TAB", false, {tr("Expand")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.theme.toStdString());
        doc->model()->setTheme(ThemeManager::sharedManager().themeForKey(c.theme));
        doc->model()->setExpanded(c.expanded);
        std::unique_ptr<QMenu> menu(controller->contextualMenu());
        const QStringList all = titles(menu.get());
        const qsizetype reveal = all.indexOf(tr("Reveal in Finder"));
        ASSERT_GE(reveal, 0);
        // Takes one entry more than the expected commands, so that "Open With" must follow
        // directly and an unexpected extra command fails the test.
        EXPECT_EQ(all.mid(reveal + 1, c.commands.size() + 1), c.commands + QStringList{tr("Open With")});
    }
}

TEST(TextNoteContextMenu, CollectionsSplitBetweenTheMenuAndMoreThemes)
{
    // Parent of the entries made below; it deletes them when the test ends.
    QObject owner;
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    const auto collections = [&](int count, const QList<int> &withoutIcon) {
        QList<CharacterThemeEntry *> list;
        for (int i = 0; i < count; ++i) {
            auto *entry = new CharacterThemeEntry(&owner);
            // The key is the entry's position, so the joined keys show both which entries were
            // chosen and their order.
            entry->setKey(QString::number(i));
            if (!withoutIcon.contains(i))
                entry->setIcon(icon);
            list.append(entry);
        }
        return list;
    };
    const auto keys = [](const QList<CharacterThemeEntry *> &list) {
        QStringList k;
        for (const CharacterThemeEntry *entry : list)
            k.append(entry->key());
        return k.join(QLatin1Char(' '));
    };
    // Up to seven collections all stay in the menu; beyond that the last two move to more, so 8
    // splits into 6 and 2. The split is made by position before entries without an icon are
    // dropped: with eight collections and no icon for 2, the seven left would fit, yet 6 and 7
    // still move.
    struct Case {
        int count;
        QList<int> withoutIcon;
        const char *inMenu;
        const char *more;
    };
    const QList<Case> cases = {
        {6, {}, "0 1 2 3 4 5", ""},
        {7, {}, "0 1 2 3 4 5 6", ""},
        {8, {}, "0 1 2 3 4 5", "6 7"},
        {9, {}, "0 1 2 3 4 5 6", "7 8"},
        {8, {2}, "0 1 3 4 5", "6 7"},
        {9, {8}, "0 1 2 3 4 5 6", "7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " collections, without icon " << c.withoutIcon.size());
        const TextNoteContextMenu::CollectionSplit split = TextNoteContextMenu::splitCollections(collections(c.count, c.withoutIcon));
        EXPECT_EQ(keys(split.inMenu), QLatin1String(c.inMenu));
        EXPECT_EQ(keys(split.more), QLatin1String(c.more));
    }
}

TEST(TextNoteContextMenu, CollectionItemsOpenTheirGridAndTheRestHangUnderMoreThemes)
{
    // Six custom collections after the three built-in ones: seven in the menu, two under More.
    const QString custom = RBDocumentController::customThemesFolderPath();
    QStringList names;
    for (int n = 1; n <= 6; ++n) {
        const QString name = QStringLiteral("Custom%1").arg(n);
        // Each collection is a folder of its own holding one picture and a property list named
        // after the folder, whose single record refers to the picture without its extension.
        const QString dir = custom + QLatin1Char('/') + name + QStringLiteral(".notesthemebundle");
        QDir().mkpath(dir);
        QImage image(40, 40, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        ASSERT_TRUE(writeFile(dir + QStringLiteral("/c.png"), themetest::compressedPng(image)));
        const QVariantList records = {QVariantMap{{"ID", name + QStringLiteral(".one")}, {"imageSample", "c"}}};
        ASSERT_TRUE(platform::writePlistFile(dir + QLatin1Char('/') + name + QStringLiteral(".plist"), records, platform::PlistFormat::Xml));
        names.append(name);
    }
    ThemeManager &catalogue = ThemeManager::sharedManager();
    // Loading has to come after the bundles are written, or the catalogue would not contain them.
    catalogue.loadThemes();
    const QList<CharacterThemeEntry *> collections = catalogue.allCharacterThemes();
    // Three built-in and six custom collections. The positions used below rely on this count, so
    // the test stops here if it differs.
    ASSERT_EQ(collections.size(), 9);

    const Folders folders;
    notesFolderAt(folders.notes);
    auto doc = openNote(writeNote(folders.notes));
    ASSERT_TRUE(doc);
    std::unique_ptr<QMenu> menu(controllerOf(*doc)->contextualMenu());
    QStringList shown = titles(menu.get());
    const qsizetype first = shown.indexOf(collections.first()->title());
    ASSERT_GE(first, 0);
    QStringList expected;
    // With nine collections the split falls after the seventh, so positions 0 to 6 are in the menu
    // and 7 and 8 under "More Themes...".
    for (int i = 0; i < 7; ++i)
        expected.append(collections.at(i)->title());
    expected << tr("More Themes...") << "-" << tr("Customize Themes...");
    // Runs to the end of the menu, so anything placed after "Customize Themes..." would fail as
    // well.
    EXPECT_EQ(shown.mid(first), expected);

    QAction *more = itemTitled(menu.get(), tr("More Themes..."));
    ASSERT_TRUE(more && more->menu());
    EXPECT_FALSE(more->icon().isNull()) << "ThemeMenuMore";
    EXPECT_EQ(titles(more->menu()), (QStringList{collections.at(7)->title(), collections.at(8)->title()}));

    // A collection's item: its picture, and a grid of its characters once it opens.
    QAction *item = itemTitled(menu.get(), collections.at(1)->title());
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->icon().isNull());
    // The grid is built when the submenu opens, so the signal must be sent before the actions are
    // counted.
    QMenu *themes = opened(item);
    ASSERT_TRUE(themes);
    ASSERT_EQ(themes->actions().size(), 1);
    // The grid is not a plain item but the default widget of a QWidgetAction, so it takes two
    // casts to reach it.
    auto *grid = qobject_cast<ThemeCollectionSubMenuItemView *>(
        qobject_cast<QWidgetAction *>(themes->actions().first())->defaultWidget());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->collectionKey(), collections.at(1)->key());
    Q_EMIT themes->aboutToShow();
    EXPECT_EQ(themes->actions().size(), 1) << "opening again adds no second grid";
}

TEST(TextNoteContextMenu, CollectionPictureCentresTheIconAtTheBottom)
{
    QImage icon(20, 10, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    const QImage picture = TextNoteContextMenu::collectionPicture(icon);
    EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(40, 40));
    // The 20x10 icon is centred across 40, from x 10 to 29, and rests on the bottom edge, from y
    // 30 to 39. The probes at x 9 and 30 and at y 29 are therefore the first pixels outside it.
    EXPECT_EQ(qAlpha(picture.pixel(20, 35)), 255) << "inside the icon";
    EXPECT_EQ(qAlpha(picture.pixel(9, 35)), 0) << "left of it";
    EXPECT_EQ(qAlpha(picture.pixel(30, 35)), 0) << "right of it";
    EXPECT_EQ(qAlpha(picture.pixel(20, 29)), 0) << "above it";
}

namespace {

// Stands in for the desktop's application lists. The answers come from the public fields whatever
// the file, so one object serves all cases, and openFile records the request instead of starting a
// program.
class FakeAssociations : public platform::AppAssociations {
public:
    std::optional<platform::AppInfo> defaultApp;
    QList<platform::AppInfo> apps;
    QList<std::pair<QString, QString>> opened;   // file, application id

    std::optional<platform::AppInfo> defaultApplicationForFile(const QString &) override { return defaultApp; }
    QList<platform::AppInfo> applicationsForFile(const QString &) override { return apps; }
    bool openFile(const QString &path, const platform::AppInfo &application) override
    {
        opened.append({path, application.id});
        return true;
    }
};

// Installs the fake for one scope and removes it on the way out, also when an ASSERT returns
// early. Otherwise the shared pointer would still refer to a destroyed object in later tests. The
// fake must be declared before this, so that it is destroyed after it.
struct InstalledAssociations {
    explicit InstalledAssociations(platform::AppAssociations *fake) { platform::AppAssociations::setSharedForTesting(fake); }
    ~InstalledAssociations() { platform::AppAssociations::setSharedForTesting(nullptr); }
};

// The path is made up from the id and need not exist, since the fake starts nothing; the icon
// stays null.
platform::AppInfo app(const QString &id, const QString &name)
{
    return {id, name, QStringLiteral("/usr/share/applications/") + id, QIcon()};
}

} // namespace

TEST(TextNoteContextMenu, OpenWithListsTheDefaultOnceThenASeparatorAndTheOthers)
{
    const Folders folders;
    notesFolderAt(folders.notes);
    const QString path = writeNote(folders.notes);
    auto doc = openNote(path);
    ASSERT_TRUE(doc);
    FakeAssociations fake;
    InstalledAssociations installed(&fake);
    const platform::AppInfo editor = app("editor.desktop", "Editor");
    const platform::AppInfo writer = app("writer.desktop", "Writer");
    const platform::AppInfo viewer = app("viewer.desktop", "Viewer");
    const platform::AppInfo nameless = app("nameless.desktop", "");
    // The default comes first with its suffix and is not repeated among the others. The separator
    // stands before the others even when there is no default, but is left out when there are none.
    // Applications without a name are dropped.
    struct Case {
        const char *name;
        std::optional<platform::AppInfo> defaultApp;
        QList<platform::AppInfo> apps;
        QStringList shown;
    };
    const QString editorDefault = QStringLiteral("Editor") + tr(" (Default)");
    const QList<Case> cases = {
        {"default listed again", editor, {writer, editor, viewer}, {editorDefault, "-", "Writer", "Viewer"}},
        {"no default", std::nullopt, {writer, viewer}, {"-", "Writer", "Viewer"}},
        {"only the default", editor, {editor}, {editorDefault}},
        {"none", std::nullopt, {}, {}},
        {"one without a name", std::nullopt, {nameless, viewer}, {"-", "Viewer"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the menu opens, because the submenu asks for the applications at that moment.
        fake.defaultApp = c.defaultApp;
        fake.apps = c.apps;
        std::unique_ptr<QMenu> menu(controllerOf(*doc)->contextualMenu());
        QAction *openWith = itemTitled(menu.get(), tr("Open With"));
        ASSERT_TRUE(openWith && openWith->menu());
        EXPECT_TRUE(openWith->menu()->actions().isEmpty()) << "filled only when it opens";
        QMenu *submenu = opened(openWith);
        EXPECT_EQ(titles(submenu), c.shown);
        // A second opening must rebuild the list instead of adding to it.
        Q_EMIT submenu->aboutToShow();
        EXPECT_EQ(titles(submenu), c.shown) << "opening again lists each once";
    }

    // Choosing one hands the note's file to that application.
    fake.defaultApp = editor;
    fake.apps = {writer};
    std::unique_ptr<QMenu> menu(controllerOf(*doc)->contextualMenu());
    QMenu *submenu = opened(itemTitled(menu.get(), tr("Open With")));
    ASSERT_TRUE(submenu);
    QAction *writerItem = itemTitled(submenu, QStringLiteral("Writer"));
    ASSERT_TRUE(writerItem);
    EXPECT_EQ(writerItem->toolTip(), writer.path);
    writerItem->trigger();
    ASSERT_EQ(fake.opened.size(), 1);
    // The file is handed over under the path it was opened with, and the size check above shows
    // that a single trigger opens it once.
    EXPECT_EQ(fake.opened.first(), std::make_pair(path, QStringLiteral("writer.desktop")));
}

TEST(TextNoteContextMenu, OpenWithDesktopApplicationGetsTheFileAsItsArgument)
{
    // A desktop entry of our own, the default for RTF, whose program writes out its arguments.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty value would turn the paths below into /applications at the root of the file system.
    ASSERT_FALSE(dataHome.isEmpty());
    const QString dir = makeTempDir(QStringLiteral("launch"));
    const QString out = dir + QStringLiteral("/args.txt");
    const QString script = dir + QStringLiteral("/print-args");
    // Writes each argument on its own line, so a file name split at its spaces would show up as
    // several lines.
    ASSERT_TRUE(writeFile(script, QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1'\n").arg(out).toUtf8()));
    QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(dataHome + QStringLiteral("/applications"));
    // QString::arg replaces just the %1 and leaves %f alone, which in a desktop entry stands for
    // the single file to open.
    ASSERT_TRUE(writeFile(dataHome + QStringLiteral("/applications/skerrit-test-args.desktop"),
                          QStringLiteral("[Desktop Entry]\nType=Application\nName=Argument Printer\nExec=%1 %f\n"
                                         "MimeType=text/rtf;application/rtf;\n").arg(script).toUtf8()));
    // What update-desktop-database writes; GIO lists an application for a type from it.
    ASSERT_TRUE(writeFile(dataHome + QStringLiteral("/applications/mimeinfo.cache"),
                          "[MIME Cache]\napplication/rtf=skerrit-test-args.desktop;\ntext/rtf=skerrit-test-args.desktop;\n"));
    // The fallback is the one that the XDG base directory rules give when the variable is unset.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"));
    QDir().mkpath(configHome);
    // The cache above only says that the application can open RTF; this list is what makes it the
    // default.
    ASSERT_TRUE(writeFile(configHome + QStringLiteral("/mimeapps.list"),
                          "[Default Applications]\ntext/rtf=skerrit-test-args.desktop\napplication/rtf=skerrit-test-args.desktop\n"));

    // A name a shell would take apart.
    const QString note = writeNote(dir, QStringLiteral("it's $(here) & there.rtf"));
    platform::AppAssociations &desktop = platform::AppAssociations::shared();
    const std::optional<platform::AppInfo> chosen = desktop.defaultApplicationForFile(note);
    // Some desktops do not assign an RTF type to the file or use other lists, and then there is
    // nothing to launch, so the test is skipped rather than failed.
    if (!chosen || chosen->id != QLatin1String("skerrit-test-args.desktop"))
        GTEST_SKIP() << "the desktop's MIME lists do not know RTF here";
    EXPECT_EQ(chosen->displayName, QStringLiteral("Argument Printer"));
    EXPECT_TRUE(chosen->path.endsWith(QLatin1String("/skerrit-test-args.desktop")));
    const QList<platform::AppInfo> all = desktop.applicationsForFile(note);
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const platform::AppInfo &a) { return a.id == QLatin1String("skerrit-test-args.desktop"); }));
    ASSERT_TRUE(desktop.openFile(note, *chosen));
    // The program runs on its own, so the test polls for its output for up to 200 times 10 ms,
    // about two seconds.
    for (int i = 0; i < 200 && !QFile::exists(out); ++i)
        QTest::qWait(10);
    // The shell creates the output file before the loop writes to it, so its existence is not
    // enough; the pause leaves time for the content.
    QTest::qWait(50);
    // Trimming removes the newline from echo. The whole name must come back as one line, quote,
    // spaces and symbols included.
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(out)).trimmed(), note);
}

namespace {

// The rectangles count y from the bottom edge while mouse events count from the top, so y is
// flipped: a centre at y 20 in a view 55 high is clicked at 35.
QPoint dotPoint(const HLWColorLabelMenuItemView &view, long index)
{
    const QPointF centre = HLWColorLabelMenuItemView::rectForColorViewAtIndex(index).center();
    return QPoint(int(centre.x()), int(view.height() - centre.y()));
}

// Pops the menu up and clicks the colour item's dot.
void chooseColour(QMenu &menu, long index)
{
    // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
    QAction *label = itemTitled(&menu, QStringLiteral("Label"));
    ASSERT_TRUE(label);
    HLWColorLabelMenuItemView *view = HLWColorLabelMenuItemView::fromAction(label);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->size(), QSize(180, 55));
    EXPECT_EQ(view->labelTitle(), tr("Background Color"));
    menu.popup(QPoint(100, 100));
    // The view must be on screen before it can be clicked, so this waits for the popup window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::mouseClick(view, Qt::LeftButton, {}, dotPoint(*view, index));
    // Lets work that the click has queued run before the caller looks at the result.
    QApplication::processEvents();
}

// The paper colour of the note file as 8-bit components; none when it has none.
std::optional<QRgb> fileColour(const QString &path)
{
    platform::DocumentAttributes attributes;
    // Reads from disk and not from the open document, so the answer shows what was really saved.
    EXPECT_TRUE(platform::RtfReader::readPath(path, &attributes));
    if (!attributes.backgroundColor)
        return std::nullopt;
    const platform::TextColor &c = *attributes.backgroundColor;
    return qRgb(c.red8(), c.green8(), c.blue8());
}

} // namespace

TEST(TextNoteContextMenu, ColourItemAppliesTheChosenColourSavesAndKeepsItForNewNotes)
{
    const Folders folders;
    notesFolderAt(folders.notes);
    const QString path = writeNote(folders.notes);
    auto doc = openNote(path);
    ASSERT_TRUE(doc);
    RBTextViewWindowController *controller = controllerOf(*doc);
    // The page belongs to the content window, so the window is made before textView is asked for.
    controller->setContentWindow(controller->generateContentWindowInScreen(platform::Screen()));
    RBNoteTextView *page = controller->textView();
    ASSERT_TRUE(page);
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QList<Color> colours = RBTextViewWindowController::backgroundColors();

    {
        // The menu is destroyed at the end of this block, so the next one is built from the note's
        // new state.
        std::unique_ptr<QMenu> menu(controller->contextualMenu());
        chooseColour(*menu, 2);
    }
    const Color blue = colours.at(2);
    ASSERT_TRUE(doc->backgroundColor());
    // Both sides are compared as 8-bit components after conversion to calibrated RGB, the
    // precision that the document works with here, so tiny differences between floating-point
    // values do not matter.
    EXPECT_EQ(doc->backgroundColor()->red8(), platform::TextColor::to8(blue.toCalibratedRGB()->red()));
    EXPECT_EQ(doc->backgroundColor()->blue8(), platform::TextColor::to8(blue.toCalibratedRGB()->blue()));
    EXPECT_EQ(page->backgroundColor().rgb(), doc->backgroundColor()->toQColor().rgb());
    // The stored default is the index of the colour in the list, not the colour itself.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("RBDefaultBackgroundColor")), 2);
    EXPECT_FALSE(doc->model()->isDirty()) << "saved";
    EXPECT_EQ(fileColour(path), qRgb(doc->backgroundColor()->red8(), doc->backgroundColor()->green8(), doc->backgroundColor()->blue8()));

    {
        // The menu marks the note's colour.
        std::unique_ptr<QMenu> menu(controller->contextualMenu());
        HLWColorLabelMenuItemView *view = HLWColorLabelMenuItemView::fromAction(itemTitled(menu.get(), QStringLiteral("Label")));
        ASSERT_TRUE(view);
        EXPECT_EQ(controller->currentlySelectedLabels(view), QList<int>{2});
        // Index 0 stands for no colour: the document's value is cleared, the page's colour becomes
        // invalid and the file is saved without a background, while the default is stored as 0.
        chooseColour(*menu, 0);
    }
    EXPECT_EQ(doc->backgroundColor(), std::nullopt);
    EXPECT_FALSE(page->backgroundColor().isValid());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("RBDefaultBackgroundColor")), 0);
    EXPECT_EQ(fileColour(path), std::nullopt);
    // A note may have no theme; if it has one, the cleared colour must not linger in the theme's
    // user info.
    if (Theme *theme = doc->model()->theme()) {
        EXPECT_FALSE(theme->userInfo().contains(QStringLiteral("documentBackgroundColor")));
    }
}

TEST(TextNoteContextMenu, ThemeFromTheRecentsAppliesItToTheNoteAndTheCatalogue)
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // Sets up a known order before loadRecents reads it, so the second cell of the grid is
    // critter.fox.
    defaults.setObject(QStringLiteral("ThemeManagerRecents"), QVariantList{"critter.owl", "critter.fox", "critter.cat"});
    ThemeManager &catalogue = ThemeManager::sharedManager();
    catalogue.loadRecents();
    const Folders folders;
    notesFolderAt(folders.notes);
    const QString path = writeNote(folders.notes, QStringLiteral("Errands.rtf"));
    auto doc = openNote(path);
    ASSERT_TRUE(doc);
    // Starts from a different theme, so critter.fox below can only be the result of the click.
    doc->model()->setTheme(catalogue.themeForKey(QStringLiteral("TAB1")));
    RBTextViewWindowController *controller = controllerOf(*doc);

    std::unique_ptr<QMenu> menu(controller->contextualMenu());
    QAction *recents = itemTitled(menu.get(), QStringLiteral("Collection"));
    ASSERT_TRUE(recents);
    auto *view = qobject_cast<RecentThemeMenuItemView *>(qobject_cast<QWidgetAction *>(recents)->defaultWidget());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->width(), 220);
    // The cast picks the controller's delegate base, the type of pointer that the view holds.
    EXPECT_EQ(view->delegate(), static_cast<ThemeMenuItemDelegate *>(controller));
    const QStringList all = titles(menu.get());
    EXPECT_EQ(all.at(all.indexOf(QStringLiteral("Collection")) + 1), QStringLiteral("-"));

    menu->popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    WQCollectionView *grid = view->collectionView();
    // The cell's rectangle is in the grid's coordinates; the events go to the menu's window and
    // need it in the menu's.
    const QPoint inMenu = grid->mapTo(menu.get(), grid->rectForCellAtIndex(1).center().toPoint());
    // Sending the press to the window instead of the grid lets Qt find the receiver as it does for
    // real input, so the menu's own handling of the mouse is tested as well. The window handle is
    // there because the menu has been shown.
    QTest::mousePress(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, inMenu);
    QTest::mouseRelease(menu->windowHandle(), Qt::LeftButton, Qt::NoModifier, inMenu);
    QApplication::processEvents();

    EXPECT_EQ(controller->themeIdentifier(), QStringLiteral("critter.fox"));
    // The applied theme takes its title from the note's file name without the extension, so
    // Errands.rtf gives "Errands".
    EXPECT_EQ(doc->model()->theme()->title(), QStringLiteral("Errands"));
    QStringList recent;
    for (const QVariant &record : catalogue.recentEntry()->characters())
        recent.append(record.toMap().value(QStringLiteral("ID")).toString());
    // The chosen theme moves to the front and is not listed twice; the others keep their order.
    EXPECT_EQ(recent, (QStringList{"critter.fox", "critter.owl", "critter.cat"}));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("RBDefaultThemeIdentifier")), QStringLiteral("critter.fox"));
    EXPECT_FALSE(doc->model()->isDirty()) << "saved";
    // Opens the file a second time, since the first document would show the theme even if it had
    // not been written.
    auto reread = openNote(path);
    ASSERT_TRUE(reread);
    // A missing theme compares as an empty string, so the test fails here without following a null
    // pointer.
    EXPECT_EQ(reread->model()->theme() ? reread->model()->theme()->identifier() : QString(), QStringLiteral("critter.fox"));
}

TEST(TextNoteContextMenu, CustomizeThemesOpensTheThemeManager)
{
    const Folders folders;
    notesFolderAt(folders.notes);
    auto doc = openNote(writeNote(folders.notes));
    ASSERT_TRUE(doc);
    std::unique_ptr<QMenu> menu(controllerOf(*doc)->contextualMenu());
    QAction *customize = itemTitled(menu.get(), tr("Customize Themes..."));
    ASSERT_TRUE(customize);
    customize->trigger();
    platform::Window *window = ThemeManagerWindowController::shared().window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // The window controller is shared, so its window would stay open for the tests that follow.
    window->close();
}

TEST(TextNoteContextMenu, RightPressOnTheTabPopsTheMenuUpAndOnAHandleNot)
{
    const Folders folders;
    notesFolderAt(folders.notes);
    auto doc = openNote(writeNote(folders.notes));
    ASSERT_TRUE(doc);
    RBTextViewWindowController *controller = controllerOf(*doc);
    // A single edge and a corner made of two combined flags; a view with a move type is a resize
    // handle and must not bring up the menu.
    for (qint64 moveType : {MovableView::MoveTop, MovableView::MoveLeft | MovableView::MoveBottom}) {
        MovableView handle;
        handle.setMoveType(moveType);
        controller->windowDraggingRightMouseDown(&handle);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "move type " << moveType;
    }
    // No move type is set on this one, so the press counts as one on the tab.
    MovableView tab;
    controller->windowDraggingRightMouseDown(&tab);
    // A QPointer turns null when its object is deleted, which makes the last check possible
    // without touching a dead menu.
    QPointer<QMenu> shown = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title(), QStringLiteral("Contextual Menu"));
    shown->close();
    // The closed menu is deleted through a deferred event, which is delivered here explicitly
    // because no event loop runs at this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown) << "a closed menu goes";
}

TEST(TextNoteContextMenu, TrayMenuNoteSubmenuHoldsTheNoteMenuWithItsItemViews)
{
    const Folders folders;
    notesFolderAt(folders.notes);
    auto doc = openNote(writeNote(folders.notes));
    ASSERT_TRUE(doc);
    const RBMenuNote note = RBMenuNote::forDocument(doc.get());
    // The callback is tested before use because it may be empty, and calling an empty one would
    // throw.
    ASSERT_TRUE(note.fillMenu);
    QMenu submenu;
    // Fills the same submenu twice, because leftovers from the first filling can only show after
    // the second.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        // Clearing removes the actions but not child objects such as an earlier note menu, which
        // is why those are counted at the end.
        submenu.clear();
        note.fillMenu(&submenu);
        const QStringList shown = titles(&submenu);
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_EQ(shown.first(), tr("Move to Trash"));
        QAction *label = itemTitled(&submenu, QStringLiteral("Label"));
        ASSERT_TRUE(label);
        HLWColorLabelMenuItemView *view = HLWColorLabelMenuItemView::fromAction(label);
        ASSERT_TRUE(view);
        // The view must be a child of the submenu that shows it; left with the menu it was made
        // for, it would not appear here.
        EXPECT_EQ(view->parentWidget(), &submenu) << "shown as its view, not as a plain item";
        // Carries out pending deletions now, so the count below does not include a menu that is
        // already on its way out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One direct child must remain: the menu of the current filling, which has to stay alive
    // because the items shown belong to it.
    EXPECT_EQ(submenu.findChildren<QMenu *>(QStringLiteral("noteMenu"), Qt::FindDirectChildrenOnly).size(), 1)
        << "the menu of an earlier opening goes";
}
