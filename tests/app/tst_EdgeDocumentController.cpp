/*
 * Makes notes through an edge document controller, as a click on a screen edge with dropped
 * content would, then reads back the written file, the live model and the window controller's call
 * counters. The fixture supplies a fixed screen, mouse position, alert answer and clock, which
 * makes file names and tab positions predictable, and gives each test note folders of its own.
 * Defaults, themes and preferences are shared by the whole process, so a test that changes one
 * relies on the fixture or on its own clean-up to put it back. Where making a note may already
 * have raised a counter, the test reads it first and checks the difference.
 */
#include <gtest/gtest.h>

#include "app/settings/AppGlobals.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/RimletsExtension.h"
#include "app/settings/Xattr.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/themes/NSDataExtension.h"
#include "app/themes/ThemeImageDecoding.h"
#include "app/themes/ThemeManager.h"
#include "app/themes/TitleTheme.h"
#include "app/windows/RBWindowController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/screens/ScreenList.h"
#include "platform/text/RtfReader.h"
#include "platform/ui/Alert.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <array>
#include <memory>

namespace {

using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;
using Contents = RBEdgeDocumentController::EdgeContents;

// Re-exports start() as public so that a test can choose when start-up runs. Nothing is
// overridden, so the behaviour under test is that of the base class.
class EdgeController : public RBEdgeDocumentController {
public:
    using RBEdgeDocumentController::start;
};

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// The seconds are not zero, to show that names drop them: 09:05:42 gives "20241230-0905". With the
// clock standing still, notes of one kind made in one test compete for the same name and get
// numbered.
const QDateTime FixedNow(QDate(2024, 12, 30), QTime(9, 5, 42));

// Gives a string of six characters: the five of "Look " and one placeholder that carries the
// attachment. The picture is encoded in memory, so no image file has to exist on disk.
platform::AttributedString textWithPicture()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, because a buffer has no file suffix to take it from.
    image.save(&buffer, "PNG");
    platform::AttributedString text(QStringLiteral("Look "));
    platform::TextAttributes picture;
    picture.setAttachment(platform::TextAttachment(platform::FileWrapper::regularFile(png, QStringLiteral("pic.png"))));
    text.append(QString(QChar(platform::TextAttachment::Character)), picture);
    return text;
}

// Gives null for a null document and also when the window controller is of another type, so
// callers can test one pointer for both.
RBWindowController *controllerOf(const RBDocument *doc)
{
    return doc ? dynamic_cast<RBWindowController *>(doc->windowController()) : nullptr;
}

// Returns the counters by value: a snapshot that does not grow. Call it again after the action
// under test for a new reading.
RBWindowController::StandInCalls callsOf(const RBDocument *doc)
{
    return controllerOf(doc) ? controllerOf(doc)->standInCalls() : RBWindowController::StandInCalls{};
}

// Polls about every 10 ms. The waiting runs the event loop, without which timers and animations
// would not advance. The condition is evaluated again for the result, so one that turns true
// during the last wait still counts; it runs at least twice and must have no side effects.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 2000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

// Owns the controller and the surroundings it reads. SetUp puts defaults, screen and alert
// responder in place before the controller exists, and TearDown destroys the controller before it
// takes them away.
class EdgeDocumentControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Start-up opens nothing: the default folders are emptied, the notes of each test go
        // to folders of its own.
        for (const QString &folder : {RBDocumentController::applicationSupportFolderPath(), RBDocumentController::folderStacksFolderPath()}) {
            QDir(folder).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        // Has to be off before start(): with auto-hide on, start-up already begins the hide
        // countdown, and tests that expect no running timer would fail.
        defaults().setBool(QStringLiteral("RBAutoHide"), false);
        defaults().setInteger(QStringLiteral("RBDefaultBackgroundColor"), 0);
        defaults().setInteger(QStringLiteral("HeaderWindowSize"), 100);
        defaults().removeObject(QStringLiteral("RBDefaultFontColor"));
        // With this key absent the notice for a first folder note can come up again, whichever
        // tests ran earlier in the process.
        defaults().removeObject(QStringLiteral("PreferenceAlert_VLTFirstCreationWarning"));
        // Dismisses a notice left over from an earlier test; the test with the unwritable folder
        // expects the current alert key to be empty.
        PreferenceController::sharedPreferenceController().okClicked();

        platform::Screen screen;
        screen.id = 1;
        screen.name = QStringLiteral("main");
        screen.frame = QRectF(0, 0, 1440, 900);
        // Shorter than the screen in height only: it runs from 60 to 878 of 900, leaving 60 points
        // at one end and 22 at the other.
        screen.visibleFrame = QRectF(0, 60, 1440, 818);
        platform::ScreenList::setFake({screen});
        platform::ScreenList::setFakeMouseLocation(QPointF(700, 400));
        // Answers every alert with 0 at once, so that no test waits for a person, and keeps the
        // alert for counting. The lambda holds this fixture, so it must be replaced before the
        // fixture goes away.
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) { alerts.append(spec); return 0; });

        controller = std::make_unique<EdgeController>();
        controller->start();
        controller->setClockForTesting([] { return FixedNow; });
        notes = makeTempDir(QStringLiteral("edge-notes"));
        folders = makeTempDir(QStringLiteral("edge-folders"));
        controller->setDocumentsFolderPath(notes);
        controller->setVltFolderPath(folders);
    }

    void TearDown() override
    {
        // Goes first, while the fake screen and the responder are still there for anything the
        // controller does on its way out.
        controller.reset();
        PreferenceController::sharedPreferenceController().okClicked();
        platform::ScreenList::clearFake();
        // Drops the lambda that points at this fixture. Font colour and header size need no reset
        // here, since the next SetUp sets them before use.
        platform::Alert::setResponder({});
        defaults().removeObject(QStringLiteral("RBAutoHide"));
        defaults().removeObject(QStringLiteral("RBDefaultBackgroundColor"));
    }

    // Passes the character theme whatever the contents are; a list of paths still yields a folder
    // note. The result is null when the note could not be written, so tests assert it before use.
    RBDocument *newTextNote(long anchor = AnchorBottom, const Contents &contents = {})
    {
        return controller->edgeClickedOn(anchor, contents, ThemeManager::sharedManager().defaultCharacterTheme());
    }

    // Hands over two paths, of which the second is the folder made here. The title theme matters:
    // the mini title test needs a folder note whose theme is a TitleTheme.
    RBDocument *newFolderNote()
    {
        const QString folder = makeTempDir(QStringLiteral("Desk"));
        return controller->edgeClickedOn(AnchorLeft, QStringList{QStringLiteral("/elsewhere"), folder},
                                         ThemeManager::sharedManager().themeForKey(ThemeManager::TitleThemeKey));
    }

    std::unique_ptr<EdgeController> controller;
    QString notes;
    QString folders;
    // Filled by the responder. Tests that count alerts clear it at the start of each row, so the
    // count belongs to that row alone.
    QList<platform::AlertSpec> alerts;
};

TEST_F(EdgeDocumentControllerTest, NewNoteKindFollowsWhatWasDropped)
{
    const QString desk = makeTempDir(QStringLiteral("Desk"));
    struct Row {
        const char *name;
        Contents contents;
        QString fileName;
        bool inFolderNotes;
        QString type;
        QString text;
    };
    // The order of the rows counts, as they share one clock and one pair of folders. The first
    // three each want 20241230-0905.rtf, so the second and third get -2 and -3. The .rtfd and
    // .rbvlt rows start without a number again, because only a clash of the full file name,
    // extension included, leads to one.
    const QList<Row> rows = {
        {"nothing", {}, QStringLiteral("20241230-0905.rtf"), false, RTFDocumentType, QString()},
        {"plain string", QStringLiteral("Buy milk"), QStringLiteral("20241230-0905-2.rtf"), false, RTFDocumentType, QStringLiteral("Buy milk")},
        {"rich text", platform::AttributedString(QStringLiteral("Rich")), QStringLiteral("20241230-0905-3.rtf"), false, RTFDocumentType,
         QStringLiteral("Rich")},
        {"rich text with a picture", textWithPicture(), QStringLiteral("20241230-0905.rtfd"), false, RTFDDocumentType,
         QStringLiteral("Look ") + QChar(platform::TextAttachment::Character)},
        {"paths", QStringList{QStringLiteral("/first"), desk}, QStringLiteral("20241230-0905.rbvlt"), true, FolderDocumentType, QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        alerts.clear();
        RBDocument *doc = newTextNote(AnchorTop, row.contents);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(alerts.isEmpty());
        const QFileInfo file(doc->fileURL());
        EXPECT_EQ(file.fileName(), row.fileName);
        EXPECT_EQ(file.absolutePath(), QFileInfo(row.inFolderNotes ? folders : notes).absoluteFilePath());
        EXPECT_EQ(doc->fileType(), row.type);
        // A note with a picture is a folder-like package on disk; plain rich text and folder notes
        // are single files.
        EXPECT_EQ(file.isDir(), row.type == RTFDDocumentType);
        ASSERT_TRUE(doc->model());
        EXPECT_TRUE(doc->model()->isExpanded());

        // The settings the file carries read back into a record.
        QByteArray json;
        // A folder note's file is the JSON itself, while a text note carries the same kind of JSON
        // in the comment attribute of its document. Both ways end in one string that is parsed
        // below.
        if (row.inFolderNotes) {
            json = readFile(doc->fileURL());
        } else {
            platform::DocumentAttributes attributes;
            const std::optional<platform::AttributedString> text = platform::RtfReader::readPath(doc->fileURL(), &attributes);
            ASSERT_TRUE(text);
            EXPECT_EQ(text->string(), row.text);
            EXPECT_EQ(text->containsAttachments(), row.type == RTFDDocumentType);
            ASSERT_TRUE(attributes.comment);
            json = attributes.comment->toUtf8();
        }
        const QVariantMap settings = DataModel::dictionaryFromJsonData(json);
        ASSERT_FALSE(settings.isEmpty()) << json.toStdString();
        EXPECT_EQ(settings.value(QStringLiteral("anchor")).toLongLong(), AnchorTop);
        EXPECT_EQ(doc->model()->anchor(), AnchorTop);
        if (row.inFolderNotes) {
            // Canonical paths on both sides, since a temporary folder may be reached through a
            // symbolic link and then has two spellings.
            EXPECT_EQ(QFileInfo(doc->model()->folderURL()).canonicalFilePath(), QFileInfo(desk).canonicalFilePath());
        }
    }
    // Only the folder note asks for the one-time notice.
    EXPECT_EQ(PreferenceController::sharedPreferenceController().currentAlertKey(), QStringLiteral("PreferenceAlert_VLTFirstCreationWarning"));
}

TEST_F(EdgeDocumentControllerTest, PlainTextTakesTheDefaultFontAndColour)
{
    defaults().setObject(QStringLiteral("RBDefaultFontColor"), QStringLiteral("#336699"));
    // Read from the preferences and not written out, because the default font can differ between
    // machines.
    const std::optional<QFont> font = PreferenceController::sharedPreferenceController().defaultFont();
    ASSERT_TRUE(font);
    RBDocument *doc = newTextNote(AnchorBottom, QStringLiteral("Hello"));
    ASSERT_TRUE(doc);
    const std::optional<platform::AttributedString> text = platform::RtfReader::readPath(doc->fileURL());
    ASSERT_TRUE(text && !text->isEmpty());
    const platform::TextAttributes a = text->attributesAt(0);
    ASSERT_TRUE(a.font());
    EXPECT_EQ(a.font()->familyName(), font->family());
    EXPECT_DOUBLE_EQ(a.font()->pointSize, font->pointSizeF());
    // "#336699" splits into red 0x33, green 0x66 and blue 0x99. Three different values would show
    // up channels that were swapped.
    ASSERT_TRUE(a.foregroundColor());
    EXPECT_EQ(a.foregroundColor()->red8(), 0x33);
    EXPECT_EQ(a.foregroundColor()->green8(), 0x66);
    EXPECT_EQ(a.foregroundColor()->blue8(), 0x99);
}

TEST_F(EdgeDocumentControllerTest, BackgroundColourOnlyForAColourSetIndex)
{
    struct Row {
        qint64 index;
        std::optional<std::array<int, 3>> rgb;
    };
    // Covers both ends of the range that has a colour, 1 and 6, and the values just outside it, 0
    // and 7, plus a negative one. An index outside must leave the attribute absent, not set to
    // some fallback colour.
    const QList<Row> rows = {
        {0, std::nullopt},
        {1, std::array<int, 3>{254, 243, 139}},
        {6, std::array<int, 3>{234, 234, 234}},
        {7, std::nullopt},
        {-1, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.index);
        defaults().setInteger(QStringLiteral("RBDefaultBackgroundColor"), row.index);
        RBDocument *doc = newTextNote();
        ASSERT_TRUE(doc);
        platform::DocumentAttributes attributes;
        ASSERT_TRUE(platform::RtfReader::readPath(doc->fileURL(), &attributes));
        // Has to be fatal: the branch below dereferences the colour whenever the row expects one.
        ASSERT_EQ(attributes.backgroundColor.has_value(), row.rgb.has_value());
        if (row.rgb) {
            EXPECT_EQ(attributes.backgroundColor->red8(), (*row.rgb)[0]);
            EXPECT_EQ(attributes.backgroundColor->green8(), (*row.rgb)[1]);
            EXPECT_EQ(attributes.backgroundColor->blue8(), (*row.rgb)[2]);
        }
    }
}

TEST_F(EdgeDocumentControllerTest, NamesUseTheCalendarYear)
{
    struct Row {
        QDateTime now;
        const char *name;
    };
    // The first two dates tell the calendar year from the ISO week year, which would give 20251230
    // and 20260101. The last one shows that time is cut and not rounded: 23:59:59 stays 2359 on
    // the same day.
    const QList<Row> rows = {
        {FixedNow, "20241230-0905"},                                  // week 1 of 2025
        {QDateTime(QDate(2027, 1, 1), QTime(0, 0)), "20270101-0000"}, // week 53 of 2026
        {QDateTime(QDate(2024, 6, 15), QTime(23, 59, 59)), "20240615-2359"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The clock outlives this pass of the loop, so it keeps its own copy of the time and no
        // reference to the row.
        controller->setClockForTesting([now = row.now] { return now; });
        EXPECT_EQ(controller->nowString(), QString::fromLatin1(row.name));
    }
}

TEST_F(EdgeDocumentControllerTest, TakenNamesAreNeverWrittenOver)
{
    // Another program's note already holds the minute's name.
    const QString theirs = notes + QStringLiteral("/20241230-0905.rtf");
    ASSERT_TRUE(writeFile(theirs, "{\\rtf1 theirs}"));
    // The first free number is 2, since the name without a number counts as the first. A file the
    // controller did not make blocks a name just as its own notes do, which gives -2 here and -3
    // for the next note.
    RBDocument *first = newTextNote();
    RBDocument *second = newTextNote();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(QFileInfo(first->fileURL()).fileName(), QStringLiteral("20241230-0905-2.rtf"));
    EXPECT_EQ(QFileInfo(second->fileURL()).fileName(), QStringLiteral("20241230-0905-3.rtf"));
    EXPECT_EQ(readFile(theirs), QByteArray("{\\rtf1 theirs}"));
}

TEST_F(EdgeDocumentControllerTest, UnwritableNoteOpensNothingAndSaysSo)
{
    // A notes folder path that is a regular file: nothing can be created in it.
    const QString blocker = makeTempDir(QStringLiteral("blocked")) + QStringLiteral("/not-a-folder");
    ASSERT_TRUE(writeFile(blocker, "x"));
    // Both paths are blocked because text notes and folder notes are written to different folders;
    // with one left valid, some rows would succeed.
    controller->setDocumentsFolderPath(blocker);
    controller->setVltFolderPath(blocker);
    struct Row {
        const char *name;
        Contents contents;
    };
    const QList<Row> rows = {
        {"rtf", QStringLiteral("text")},
        {"rtfd", textWithPicture()},
        {"folder note", QStringList{makeTempDir(QStringLiteral("Desk"))}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        alerts.clear();
        // The three checks belong together: no document is returned, exactly one alert is raised,
        // and no half-made note stays in the controller's list.
        EXPECT_EQ(newTextNote(AnchorBottom, row.contents), nullptr);
        EXPECT_EQ(alerts.size(), 1);
        EXPECT_TRUE(controller->noteDocuments().isEmpty());
    }
    // The file in the way must not be replaced by a folder of the same name either.
    EXPECT_EQ(readFile(blocker), QByteArray("x"));
    // A note that was never made is not announced.
    EXPECT_TRUE(PreferenceController::sharedPreferenceController().currentAlertKey().isEmpty());
}

TEST_F(EdgeDocumentControllerTest, FloatingTabPositionPerEdge)
{
    const QPointF mouse(700, 400);
    // A default tab with art, so the tab height takes part.
    Theme *defaultTheme = ThemeManager::sharedManager().defaultCharacterTheme();
    const QImage savedArt = defaultTheme->imageForAnchor(AnchorBottom);
    const double savedDescender = defaultTheme->unscaledDescenderForAnchor(AnchorBottom);
    QImage art(60, 30, QImage::Format_ARGB32);
    art.fill(Qt::blue);
    defaultTheme->setImage(art, 0, AnchorBottom);
    // The default theme is shared with later tests. A destructor restores it even when a fatal
    // assertion leaves the test early. Note the argument order of setImage: image, descender,
    // anchor.
    struct Restore {
        Theme *theme; QImage art; double descender;
        ~Restore() { theme->setImage(art, descender, AnchorBottom); }
    } restore{defaultTheme, savedArt, savedDescender};

    const std::unique_ptr<DataModel> probe = DataModel::defaultModelForType(RTFDocumentType);
    const double cw = probe->contentSize().width();
    const double ch = probe->contentSize().height();
    const double hh = probe->headerHeight();
    // With a header height of 1 or less the half-header term would be at most 0.5 and disappear in
    // the tolerance of 0.51 used below.
    ASSERT_GT(hh, 1);
    const QRectF edge = RimletsExtension::edgyFrame(platform::ScreenList::primary());
    struct Row {
        long anchor;
        QPointF position;
        long placedOn;
    };
    // The tab is set off from the mouse by the content size plus half a header, away from the
    // clicked edge. If the content were 200 high and the header 30, a bottom click at y 400 would
    // give 400 + 200 + 15 = 615. Top subtracts the same amount, and left and right do it with the
    // width along x.
    const QList<Row> rows = {
        {AnchorBottom, {mouse.x(), mouse.y() + ch + 0.5 * hh}, AnchorBottom},
        {AnchorTop, {mouse.x(), mouse.y() - ch - 0.5 * hh}, AnchorTop},
        {AnchorLeft, {mouse.x() + cw + 0.5 * hh, mouse.y()}, AnchorLeft},
        {AnchorRight, {mouse.x() - cw - 0.5 * hh, mouse.y()}, AnchorRight},
        // No such edge: the position stays at its default, the nearest-edge search still places it.
        {9, {0, 0}, AnchorLeft},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.anchor);
        RBDocument *doc = newTextNote(row.anchor);
        ASSERT_TRUE(doc && doc->model());
        // Stored as whole points in the new file; the unfold moves the live record's tab.
        platform::DocumentAttributes attributes;
        ASSERT_TRUE(platform::RtfReader::readPath(doc->fileURL(), &attributes));
        ASSERT_TRUE(attributes.comment);
        // The file's settings are loaded into a fresh record, so the position comes from disk and
        // not from the live model, whose tab has moved by now.
        const std::unique_ptr<DataModel> written = DataModel::defaultModelForType(RTFDocumentType);
        written->loadFromJsonString(*attributes.comment);
        // Rounding to whole points shifts a value by up to 0.5; the extra 0.01 is room for
        // floating-point error.
        EXPECT_NEAR(written->headerPosition().x(), row.position.x(), 0.51);
        EXPECT_NEAR(written->headerPosition().y(), row.position.y(), 0.51);
        EXPECT_EQ(doc->model()->anchor(), row.placedOn);
        // The place along the edge is a fraction of the edge frame. On a frame 1440 wide that
        // began at 0, a mouse x of 700 would give about 0.486. It follows the mouse even for
        // anchor 9, whose stored position is 0,0.
        const double along = isHorizontalAnchor(row.placedOn) ? (mouse.x() - edge.x()) / edge.width()
                                                              : (mouse.y() - edge.y()) / edge.height();
        const QPointF location = doc->model()->location();
        EXPECT_NEAR(isHorizontalAnchor(row.placedOn) ? location.x() : location.y(), along, 1e-4);
    }
}

TEST_F(EdgeDocumentControllerTest, StartReadsTheBrowserLookAndStartsTheCount)
{
    defaults().setInteger(QStringLiteral("RBVLTThemeSelectedTag"), 1);
    defaults().setBool(QStringLiteral("RBAutoHide"), true);
    // Cleared first, so that the 1 found afterwards can only come from start(). A second
    // controller is needed because the fixture's own was started with auto-hide off.
    vltSelectedThemeTag = 0;
    EdgeController other;
    other.start();
    EXPECT_EQ(vltSelectedThemeTag, 1);
    EXPECT_TRUE(other.isHideTimerActive());
    // The fixture does not reset this key or the global, so the test does it itself.
    defaults().removeObject(QStringLiteral("RBVLTThemeSelectedTag"));
    vltSelectedThemeTag = 0;
}

TEST_F(EdgeDocumentControllerTest, WithoutAutoHideTabsShowAndNothingIsScheduled)
{
    RBDocument *doc = newTextNote();
    ASSERT_TRUE(doc);
    // Making the note may already have shown its tab, so only the increase counts.
    const int before = callsOf(doc).unhide;
    controller->unhideDocuments();
    EXPECT_EQ(callsOf(doc).unhide, before + 1);
    EXPECT_FALSE(controller->isHideTimerActive());
}

TEST_F(EdgeDocumentControllerTest, EveryUnhideRestartsTheCount)
{
    defaults().setBool(QStringLiteral("RBAutoHide"), true);
    controller->setHideIntervalForTesting(3000);
    controller->unhideDocuments();
    ASSERT_TRUE(controller->isHideTimerActive());
    QTest::qWait(1000);
    // The timer may run up to 5 % off its interval; the second count starts a second later.
    const int left = controller->hideTimerRemainingTime();
    // Qt timers report -1 when they are not running, which would make the comparison below
    // meaningless.
    ASSERT_GE(left, 0);
    controller->unhideDocuments();
    // About 2000 ms are left after the wait and about 3000 after the restart. A deviation of 5 %
    // is 150 ms for each count, so a margin of 500 still tells a restarted timer from one that
    // just ran on.
    EXPECT_GT(controller->hideTimerRemainingTime(), left + 500);
    controller->hideDocuments();
    EXPECT_FALSE(controller->isHideTimerActive());
}

TEST_F(EdgeDocumentControllerTest, CountRunningOutHidesCollapsedTabsOnly)
{
    RBDocument *open = newTextNote();
    RBDocument *collapsed = newTextNote();
    ASSERT_TRUE(open && collapsed);
    collapsed->collapse();
    // Collapsing is animated, so the model's flag alone is not enough. The countdown starts only
    // once the tab has come to rest.
    ASSERT_TRUE(waitFor([&] { return !collapsed->model()->isExpanded() && !controllerOf(collapsed)->isAnimating(); }));

    defaults().setBool(QStringLiteral("RBAutoHide"), true);
    controller->setHideIntervalForTesting(30);
    controller->unhideDocuments();
    EXPECT_TRUE(waitFor([&] { return callsOf(collapsed).hide == 1; }));
    // The countdown fires once and does not repeat; another unhide is needed to start it again.
    EXPECT_FALSE(controller->isHideTimerActive());
    EXPECT_EQ(callsOf(open).hide, 0);
    // A direct call follows the same rule as the timer: the open note is left out, and the
    // collapsed one is told again although it was hidden before, which makes 2.
    controller->hideDocuments();
    EXPECT_EQ(callsOf(open).hide, 0);
    EXPECT_EQ(callsOf(collapsed).hide, 2);
}

TEST_F(EdgeDocumentControllerTest, HeaderSizeScalesEveryThemeAndRedrawsEveryNote)
{
    const QString svg = makeTempDir(QStringLiteral("svg")) + QStringLiteral("/tab.svgz");
    // An .svgz file holds compressed SVG, so the text is deflated before it is written.
    ASSERT_TRUE(writeFile(svg, *NSDataExtension::deflate(
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10' fill='#000'/></svg>")));
    RBDocument *text = newTextNote();
    RBDocument *folder = newFolderNote();
    ASSERT_TRUE(text && folder);

    struct Row {
        double size;
        double scale;
    };
    // The scale runs in a straight line from 0.2 at size 0 to 1.0 at size 100, that is 0.2 + 0.8 *
    // size / 100. Size 50 gives 0.2 + 0.4 = 0.6.
    for (const Row &row : {Row{0, 0.2}, Row{50, 0.6}, Row{100, 1.0}}) {
        SCOPED_TRACE(row.size);
        // Decoding fills the SVG cache anew in each row; otherwise its being empty after the size
        // change would prove nothing.
        ASSERT_FALSE(ThemeImageDecoding::decodeSVGFile(svg, 1.0, std::nullopt).isNull());
        ASSERT_GT(ThemeImageDecoding::svgCacheCount(), 0);
        const int textBefore = callsOf(text).scaleChanged;
        const int folderBefore = callsOf(folder).scaleChanged;
        const int unhideBefore = callsOf(text).unhide;

        controller->setHeaderSize(row.size);
        EXPECT_EQ(controller->headerSize(), row.size);
        EXPECT_EQ(ThemeImageDecoding::svgCacheCount(), 0);
        for (Theme *theme : ThemeManager::sharedManager().allThemes())
            EXPECT_NEAR(theme->scale(), row.scale, 1e-9) << theme->identifier().toStdString();
        for (RBDocument *doc : {text, folder})
            EXPECT_NEAR(doc->model()->theme()->scale(), row.scale, 1e-9);
        // One size change means exactly one redraw for each kind of note and one unhide, so the
        // user sees the new size even if tabs were hidden.
        EXPECT_EQ(callsOf(text).scaleChanged, textBefore + 1);
        EXPECT_EQ(callsOf(folder).scaleChanged, folderBefore + 1);
        EXPECT_EQ(callsOf(text).unhide, unhideBefore + 1);
    }
}

TEST_F(EdgeDocumentControllerTest, MiniTitleTabKeepsTheLookAndAlwaysRedraws)
{
    RBDocument *folder = newFolderNote();
    RBDocument *text = newTextNote();
    ASSERT_TRUE(folder && text);
    ASSERT_TRUE(dynamic_cast<TitleTheme *>(folder->model()->theme()));
    const QVariantMap info{{QStringLiteral("labelColors"), QVariantList{2, 6}}};
    // A scale that differs from the 1.0 of header size 100, along with a title and user info, so
    // that a replacement theme that failed to take them over would be noticed.
    folder->model()->theme()->setScale(0.44);
    folder->model()->theme()->setTitle(QStringLiteral("Desk"));
    folder->model()->theme()->setUserInfo(info);

    struct Row {
        bool mini;
        int type;
        bool swapped;
    };
    // Each setting is applied twice. The first call changes the title type and so puts a new theme
    // object in place; the second finds the type already right and keeps the object, yet still
    // asks for a redraw. The redraw count therefore goes 1, 2, 3, 4.
    const QList<Row> rows = {{true, 1, true}, {true, 1, false}, {false, 0, true}, {false, 0, false}};
    int redraws = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "mini " << row.mini << " swapped " << row.swapped);
        const Theme *before = folder->model()->theme();
        controller->toggleMiniTheme(row.mini);
        const auto *title = dynamic_cast<const TitleTheme *>(folder->model()->theme());
        ASSERT_TRUE(title);
        EXPECT_EQ(title->titleThemeType(), row.type);
        EXPECT_EQ(title != before, row.swapped);
        EXPECT_DOUBLE_EQ(title->scale(), 0.44);
        EXPECT_EQ(title->title(), QStringLiteral("Desk"));
        EXPECT_EQ(title->userInfo(), info);
        EXPECT_EQ(callsOf(folder).themeDidChange, ++redraws);
    }
    EXPECT_EQ(callsOf(text).themeDidChange, 0);
}

TEST_F(EdgeDocumentControllerTest, BrowserLookChangeReachesFolderNotes)
{
    RBDocument *folder = newFolderNote();
    RBDocument *text = newTextNote();
    ASSERT_TRUE(folder && text);
    int posted = 0;
    // Starts as a non-null address, so the null expected below shows that the observer ran and
    // that the notification carried no sender.
    const void *sender = &posted;
    platform::NotificationCenter::defaultCenter().addObserver(
        RBVLTColorThemeDidChangeNotification, nullptr, [&](const platform::Notification &n) { ++posted; sender = n.object; }, this);
    controller->toggleVLTColorTheme();
    // The observer captures local variables by reference and has to be gone before the test
    // returns. The fixture pointer passed at registration is the key to remove it by.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(sender, nullptr);
    EXPECT_EQ(callsOf(folder).themeDidChange, 1);
    EXPECT_EQ(callsOf(text).themeDidChange, 0);
}

TEST_F(EdgeDocumentControllerTest, CommandsOnAllNotesReachEveryNote)
{
    QList<RBDocument *> docs = {newTextNote(), newTextNote(), newFolderNote()};
    for (RBDocument *doc : docs)
        ASSERT_TRUE(doc);
    // Read once all three notes exist, since making one may itself redraw headers. The list is in
    // the order of docs, and takeFirst() below relies on that.
    QList<int> headerRedraws;
    for (RBDocument *doc : docs)
        headerRedraws.append(callsOf(doc).updateHeaderWindow);
    controller->orderFrontDocuments();
    controller->updateWindowLevel();
    // Nothing calls the controller here: the header redraw has to come from its own observer of
    // this notification.
    platform::NotificationCenter::defaultCenter().post(XattrDidChangeNotification);
    for (RBDocument *doc : docs) {
        SCOPED_TRACE(doc->fileURL().toStdString());
        EXPECT_EQ(callsOf(doc).orderFront, 1);
        // At least one and not exactly one, because showing a new note may count as well.
        EXPECT_GE(callsOf(doc).unhide, 1);
        EXPECT_EQ(callsOf(doc).updateWindowLevel, 1);
        EXPECT_EQ(callsOf(doc).updateHeaderWindow, headerRedraws.takeFirst() + 1);
    }
    // The folder note's controller answers its sort and view menu.
    EXPECT_NE(controller->contextualMenuForDocument(docs.last()), nullptr);
    EXPECT_EQ(callsOf(docs.last()).contextualMenu, 1);
    EXPECT_EQ(controller->contextualMenuForDocument(nullptr), nullptr);
}

} // namespace
