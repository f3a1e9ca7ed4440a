/*
 * Tests for strips along the screen edges that make a note when the pointer rests and clicks
 * there, or when something is dropped on them. One group fakes the screens, the pointer and the
 * mouse buttons, stores edge masks in the shared defaults, then builds a manager and drives its
 * strips through trackPointer and waits on the event loop. Another checks how pasteboard contents
 * become a theme and a list of notes, first as a table and then through a real strip. The last two
 * cover the overlays in which the user picks the edges, and the masks they write back. Defaults
 * are set before the manager or overlays are built, and later changes are followed by
 * screenUpdated.
 */
#include <gtest/gtest.h>

#include "app/settings/AppGlobals.h"
#include "app/settings/RimletsExtension.h"
#include "app/shell/RBEdgeClickManager.h"
#include "app/shell/RBEdgeClickSettingViewController.h"
#include "app/shell/RBEdgeClickView.h"
#include "app/themes/Theme.h"
#include "app/themes/ThemeManager.h"
#include "app/themes/TitleTheme.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/screens/ScreenList.h"
#include "platform/windows/PointerButtons.h"
#include "platform/windows/Window.h"
#include "platform/windows/WindowLevel.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <variant>

namespace {

using Strip = RBEdgeClickManager::Strip;
using Contents = RBEdgeDocumentController::EdgeContents;

// The store is shared by the whole process, so values set here are the ones the code under test
// reads, and they can outlast a test. Tests therefore set the keys their own result depends on.
platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// The visible frame equals the full frame, so no menu bar or dock inset affects the expected
// rectangles.
platform::Screen screen(int id, QRectF frame)
{
    platform::Screen s;
    s.id = id;
    s.name = QStringLiteral("S%1").arg(id);
    s.frame = frame;
    s.visibleFrame = frame;
    return s;
}

// Coordinates run upwards, with y 0 at the bottom. The second screen touches the first at x 1440
// but starts at y 100, so a calculation that forgets the screen's origin shows up. Both tops lie
// at 900, since 100 + 800 = 900.
const QRectF First(0, 0, 1440, 900);
const QRectF Second(1440, 100, 1280, 800);

struct Call {
    long anchor;
    Contents contents;
    const Theme *theme;   // valid during the call only
    // Worked out while the call is running, because the cast needs a live theme object.
    bool titleTheme;
};

// Stands in for whoever makes the notes: it stores the arguments of the calls in order and counts
// the unhide requests. It must outlive the events that reach it, so tests that wait keep it on
// their own stack.
class RecordingDelegate : public RBEdgeClickManagerDelegate {
public:
    void edgeClickedOn(long anchor, const Contents &contents, const Theme *theme) override
    {
        calls.append({anchor, contents, theme, dynamic_cast<const TitleTheme *>(theme) != nullptr});
    }
    void unhideDocuments() override { ++unhides; }
    QList<Call> calls;
    int unhides = 0;
};

// Gives a test two side by side screens and a pointer away from the edges. The faked values are
// global, so SetUp puts them in a known state before a test builds its manager.
class EdgeStrips : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::ScreenList::setFake({screen(1, First), screen(2, Second)});
        // Near the middle of the first screen and far from any strip, so a new manager starts with
        // its strips idle.
        platform::ScreenList::setFakeMouseLocation({700, 450});
        platform::setFakeMouseButtonsPressed(false);
        platform::Window::setFakeCompositor(true);
        notesFeatureEnabled = true;
    }
    void TearDown() override
    {
        // An empty optional removes the forced button state rather than forcing it to released.
        platform::setFakeMouseButtonsPressed(std::nullopt);
        // This is a plain global that some tests switch off. Leaving it off would turn the strips
        // of later tests into drop targets.
        notesFeatureEnabled = true;
    }
};

// The mask bits are left 1, right 2, bottom 4 and top 8, yet strips come out as bottom, top, left,
// right within a screen, and screen by screen. Mask 5 is 4 + 1, giving bottom and then left.
TEST_F(EdgeStrips, RectanglesFollowTheMaskOfEachScreenInBuildingOrder)
{
    const QList<platform::Screen> screens = {screen(1, First), screen(2, Second)};
    struct Row {
        const char *name;
        qint64 first, second;
        QList<Strip> strips;
    };
    // Strips are 2 thick and stop 5 short of the corners, so 1440 wide gives 1430 and 900 high
    // gives 890. The top strip starts one unit below the edge and reaches one beyond it: 0 + 900 -
    // 1 = 899. The right strip lies wholly inside: 1440 + 1280 - 2 = 2718 on the second screen.
    // Mask 17 behaves as mask 1, as the higher bit is dropped.
    const QList<Row> rows = {
        {"none", 0, 0, {}},
        {"mask 5: bottom before left", 5, 0, {{0, AnchorBottom, {5, 0, 1430, 2}}, {0, AnchorLeft, {0, 5, 2, 890}}}},
        {"mask 15 on the first screen",
         15,
         0,
         {{0, AnchorBottom, {5, 0, 1430, 2}},
          {0, AnchorTop, {5, 899, 1430, 2}},
          {0, AnchorLeft, {0, 5, 2, 890}},
          {0, AnchorRight, {1438, 5, 2, 890}}}},
        {"second screen at an offset", 0, 10, {{1, AnchorTop, {1445, 899, 1270, 2}}, {1, AnchorRight, {2718, 105, 2, 790}}}},
        {"both screens", 4, 4, {{0, AnchorBottom, {5, 0, 1430, 2}}, {1, AnchorBottom, {1445, 100, 1270, 2}}}},
        {"bits above 8 ignored", 16 | 1, 0, {{0, AnchorLeft, {0, 5, 2, 890}}}},
    };
    for (const Row &row : rows) {
        // The mask lookup is passed in as a function of the screen index, so the geometry is
        // tested without touching the defaults.
        const QList<Strip> strips =
            RBEdgeClickManager::stripsForScreens(screens, [&row](int i) { return i == 0 ? row.first : row.second; });
        EXPECT_EQ(strips, row.strips) << row.name;
    }
}

// Mask 5 on the first screen gives two strips and mask 2 on the second gives one, hence three
// views, with the right strip of the second screen last.
TEST_F(EdgeStrips, RebuildMakesOneWindowPerStripFromTheStoredMasksAndFollowsTheNotesSwitch)
{
    defaults().setInteger(QStringLiteral("RBEdgeClickWindow-0"), 5);
    defaults().setInteger(QStringLiteral("RBEdgeClickWindow-1"), 2);
    RBEdgeClickManager manager;
    QList<RBEdgeClickView *> views = manager.strips();
    ASSERT_EQ(views.size(), 3);
    EXPECT_EQ(views.at(0)->anchor(), AnchorBottom);
    EXPECT_EQ(views.at(0)->stripRect(), QRectF(5, 0, 1430, 2));
    EXPECT_EQ(views.at(2)->stripRect(), QRectF(2718, 105, 2, 790));
    // Three levels over the main menu, so that the menu bar does not cover a strip at the top
    // edge.
    EXPECT_EQ(views.at(0)->stripWindow()->level(), platform::MainMenuWindowLevel + 3);
    EXPECT_TRUE(views.at(0)->stripWindow()->isVisible());
    EXPECT_FALSE(views.at(0)->dropOnly());

    notesFeatureEnabled = false;
    manager.screenUpdated();
    // The list is fetched again after the update instead of reusing the earlier pointers, since
    // the views may have been rebuilt. With notes off the strips remain, because folders can still
    // be dropped on them.
    views = manager.strips();
    ASSERT_EQ(views.size(), 3);
    for (RBEdgeClickView *view : views)
        EXPECT_TRUE(view->dropOnly());

    defaults().setInteger(QStringLiteral("RBEdgeClickWindow-1"), 0);
    manager.screenUpdated();
    EXPECT_EQ(manager.strips().size(), 2);
}

// Walks one strip through Idle, Entered, Armed and back. Reaching the strip starts the delay, and
// a click counts as a request for a note once the delay has run out.
TEST_F(EdgeStrips, RestingArmsAfterTheClickDelayAndAClickMakesANote)
{
    defaults().setInteger(QStringLiteral("RBEdgeClickWindow-0"), 4);
    // 50 ms, so that the 150 ms wait below leaves ample room for the timer on a slow machine.
    defaults().setFloat(QStringLiteral("RBClickDelay"), 0.05f);
    defaults().setBool(QStringLiteral("RBAutoHide"), true);
    RBEdgeClickManager manager;
    RecordingDelegate delegate;
    manager.setDelegate(&delegate);
    // Strips of the first screen come first, so index 0 is its bottom strip whatever mask the
    // second screen has stored.
    RBEdgeClickView *view = manager.strips().value(0);
    ASSERT_TRUE(view);

    // y 1 lies inside the bottom strip, which covers 0 to 2. The pointer is faked, so trackPointer
    // has to be called by hand for the manager to notice the move.
    platform::ScreenList::setFakeMouseLocation({300, 1});
    manager.trackPointer();
    EXPECT_EQ(view->state(), RBEdgeClickView::State::Entered);
    EXPECT_EQ(view->stripWindow()->alphaValue(), 0.0);
    // While the delay runs the strip is invisible and lets input through, so a quick click at the
    // edge still reaches the window below.
    EXPECT_TRUE(view->stripWindow()->isTransparentForInput());
    EXPECT_EQ(delegate.unhides, 1);
    EXPECT_FALSE(view->edgeWindow());

    QTest::qWait(150);
    EXPECT_EQ(view->state(), RBEdgeClickView::State::Armed);
    EXPECT_EQ(view->stripWindow()->alphaValue(), 1.0);
    EXPECT_FALSE(view->stripWindow()->isTransparentForInput());
    ASSERT_TRUE(view->edgeWindow());
    // The ghost tab sits under the pointer. If it took mouse events, the click would land on it
    // and not on the strip.
    EXPECT_TRUE(view->edgeWindow()->ignoresMouseEvents());

    view->mouseUp();
    ASSERT_EQ(delegate.calls.size(), 1);
    EXPECT_EQ(delegate.calls.at(0).anchor, AnchorBottom);
    // A click carries no contents, which the variant expresses as monostate; the delegate then
    // gets the default character theme.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(delegate.calls.at(0).contents));
    // Compares addresses without reading through the pointer, so it is fine after the call has
    // ended.
    EXPECT_EQ(delegate.calls.at(0).theme, ThemeManager::sharedManager().defaultCharacterTheme());
    EXPECT_FALSE(view->edgeWindow());

    platform::ScreenList::setFakeMouseLocation({300, 40});
    manager.trackPointer();
    EXPECT_EQ(view->state(), RBEdgeClickView::State::Idle);
    // Leaving restores full alpha, so the strip does not stay hidden as it was during the Entered
    // state.
    EXPECT_EQ(view->stripWindow()->alphaValue(), 1.0);
}

// Four separate reasons that keep a strip from arming, run as rows. Settings are written before
// the manager of a row is built, and the manager goes away at the end of the row.
TEST_F(EdgeStrips, NoArmingWhenLeftEarlyDisabledDropOnlyOrEnteredWithAButtonHeld)
{
    defaults().setInteger(QStringLiteral("RBEdgeClickWindow-0"), 4);
    defaults().setFloat(QStringLiteral("RBClickDelay"), 0.05f);
    struct Row {
        const char *name;
        bool leaveEarly, disableNotes, notesOn, buttonHeld;
    };
    for (const Row &row : {Row{"left before the delay", true, false, true, false}, Row{"RBDisableNotes", false, true, true, false},
                           Row{"notes switched off", false, false, false, false}, Row{"a drag coming in", false, false, true, true}}) {
        defaults().setBool(QStringLiteral("RBDisableNotes"), row.disableNotes);
        notesFeatureEnabled = row.notesOn;
        platform::setFakeMouseButtonsPressed(row.buttonHeld);
        RBEdgeClickManager manager;
        RBEdgeClickView *view = manager.strips().value(0);
        ASSERT_TRUE(view) << row.name;
        platform::ScreenList::setFakeMouseLocation({300, 1});
        manager.trackPointer();
        // Both moves happen before the event loop runs, so the delay cannot expire between them.
        if (row.leaveEarly) {
            platform::ScreenList::setFakeMouseLocation({300, 30});
            manager.trackPointer();
        }
        QTest::qWait(150);
        EXPECT_NE(view->state(), RBEdgeClickView::State::Armed) << row.name;
        EXPECT_FALSE(view->edgeWindow()) << row.name;
        // A drag's strip keeps taking input, so that the drop reaches it.
        if (row.buttonHeld) {
            EXPECT_FALSE(view->stripWindow()->isTransparentForInput()) << row.name;
        }
        // Back to the middle, so the next row's manager does not start with the pointer already on
        // its strip.
        platform::ScreenList::setFakeMouseLocation({700, 450});
    }
}

// Without a compositor a window cannot be made transparent, so an idle strip is kept off the
// screen instead and shown just while armed.
TEST_F(EdgeStrips, WithoutACompositorIdleStripsStayUnmappedAndComeUpWhenArmed)
{
    platform::Window::setFakeCompositor(false);
    defaults().setInteger(QStringLiteral("RBEdgeClickWindow-0"), 8);
    defaults().setFloat(QStringLiteral("RBClickDelay"), 0.05f);
    RBEdgeClickManager manager;
    RBEdgeClickView *view = manager.strips().value(0);
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->stripWindow()->isVisible());

    // The top strip covers y 899 to 901, so a pointer at 900, the very edge of the screen, is
    // inside it.
    platform::ScreenList::setFakeMouseLocation({300, 900});
    manager.trackPointer();
    EXPECT_FALSE(view->stripWindow()->isVisible());
    QTest::qWait(150);
    EXPECT_EQ(view->state(), RBEdgeClickView::State::Armed);
    EXPECT_TRUE(view->stripWindow()->isVisible());

    platform::ScreenList::setFakeMouseLocation({300, 500});
    manager.trackPointer();
    EXPECT_FALSE(view->stripWindow()->isVisible());
}

// The tab's inner side is centred on the pointer along the edge and overlaps it by the last
// argument, 3. With a 40 by 20 tab at (100, 200), bottom gives x 100 - 20 = 80 and y 200 - 3 =
// 197, and top gives y 200 - 20 + 3 = 183. Left gives x 100 - 3 = 97, and right gives x 100 - 40 +
// 3 = 63. An unknown anchor such as 7 returns the pointer position unchanged.
TEST_F(EdgeStrips, GhostOriginPutsTheTabAtThePointer)
{
    const QSizeF size(40, 20);
    struct Row {
        long anchor;
        QPointF origin;
    };
    for (const Row &row : {Row{AnchorBottom, {80, 197}}, Row{AnchorTop, {80, 183}}, Row{AnchorLeft, {97, 190}},
                           Row{AnchorRight, {63, 190}}, Row{7, {100, 200}}})
        EXPECT_EQ(RBEdgeClickView::edgeWindowOrigin(row.anchor, {100, 200}, size, 3), row.origin) << row.anchor;
}

// One red corner on a blue image shows which way a turn went, which the size alone cannot tell:
// both 90 and -90 turn 30 by 20 into 20 by 30.
TEST(EdgeImageRotated, SizesOrientationAndTheSameImageForWholeTurns)
{
    QImage image(30, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    image.setPixel(0, 0, qRgb(255, 0, 0));   // top left

    const QImage quarter = ImageRotated::imageRotated(image, 90);
    EXPECT_EQ(quarter.size(), QSize(20, 30));
    // A quarter turn against the clock takes the top left corner to the bottom left.
    EXPECT_EQ(quarter.pixel(0, 29), qRgb(255, 0, 0));
    const QImage back = ImageRotated::imageRotated(image, -90);
    EXPECT_EQ(back.size(), QSize(20, 30));
    // Clockwise, the top left corner goes to the top right, x 20 - 1 = 19.
    EXPECT_EQ(back.pixel(19, 0), qRgb(255, 0, 0));
    const QImage half = ImageRotated::imageRotated(image, 180);
    EXPECT_EQ(half.size(), QSize(30, 20));
    EXPECT_EQ(half.pixel(29, 19), qRgb(255, 0, 0));

    QStringList log;
    {
        // The inner block ends the capture before the log is read, and keeps it to the one call
        // that is expected to warn.
        testsupport::MessageCapture capture(&log);
        // Other angles still return an image, here with both sides 30 + 20 = 50, along with the
        // warning.
        EXPECT_EQ(ImageRotated::imageRotated(image, 45).size(), QSize(50, 50));
    }
    EXPECT_TRUE(log.join('\n').contains(QStringLiteral("only been tested for multiples of 90 degrees")));
    // Equal cache keys mean the result shares the input's pixel data, so a full turn costs no
    // redraw.
    EXPECT_EQ(ImageRotated::imageRotated(image, 360).cacheKey(), image.cacheKey());
}

// The drop table: what a drag offers, the theme the strip shows for it and the notes it makes.
class EdgeDrops : public EdgeStrips {
protected:
    // The base SetUp has to be called explicitly, as this override replaces it, and without it the
    // screens and pointer would not be faked.
    void SetUp() override
    {
        EdgeStrips::SetUp();
        dir = testsupport::makeTempDir();
        folders = {dir + QStringLiteral("/A"), dir + QStringLiteral("/B"), dir + QStringLiteral("/C")};
        for (const QString &f : folders)
            QDir().mkpath(f);
        // Tool.app and Old.rtfd are directories on disk but count as packages, so they must not be
        // taken for folders. Recent.savedSearch is the reverse: a plain file that is accepted like
        // a folder.
        QDir().mkpath(dir + QStringLiteral("/Tool.app"));
        QDir().mkpath(dir + QStringLiteral("/Old.rtfd"));
        testsupport::writeFile(dir + QStringLiteral("/Recent.savedSearch"), "<plist/>");
        testsupport::writeFile(dir + QStringLiteral("/plain.txt"), "text");
    }
    QString dir;
    QStringList folders;
};

enum class ThemeKind { None, Character, Title };
enum class NoteKind { Plain, Rich, Folder };

// A theme that is not a TitleTheme counts as Character, without looking at which one it is.
ThemeKind kindOf(const Theme *theme)
{
    if (!theme)
        return ThemeKind::None;
    return dynamic_cast<const TitleTheme *>(theme) ? ThemeKind::Title : ThemeKind::Character;
}

// Tests for the two text forms and treats the rest as Folder, so a monostate would also be
// reported as Folder.
NoteKind kindOf(const Contents &contents)
{
    if (std::holds_alternative<QString>(contents))
        return NoteKind::Plain;
    if (std::holds_alternative<platform::AttributedString>(contents))
        return NoteKind::Rich;
    return NoteKind::Folder;
}

QByteArray smallRtf()
{
    return QByteArrayLiteral("{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0 Hello {\\b world}}");
}

// Writing TIFF relies on Qt's image format plugin. Without it the save fails and the returned
// array stays empty.
QByteArray tiffOfSize(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "TIFF");
    return bytes;
}

// Each row is a drag's contents with the theme shown and the notes made. Theme and notes are
// listed separately because they can differ: a picture shows no theme but still makes a rich note.
TEST_F(EdgeDrops, PayloadTable)
{
    using namespace platform::PasteboardType;
    // The value is a pair of parallel lists, addresses first and titles second. The malformed rows
    // break that shape in one way at a time.
    const QString Links = QStringLiteral("WebURLsWithTitlesPboardType");
    const auto list = [](const QStringList &paths) {
        QVariantList l;
        for (const QString &p : paths)
            l.append(p);
        return QVariant(l);
    };
    struct Entry {
        // Checked together with the value when filling the pasteboard, so that a row can put a
        // string under a type that expects a list.
        QString type;
        QVariant value;   // QByteArray data, QString string, anything else a property list
    };
    struct Row {
        const char *name;
        bool notesOn;
        QList<Entry> entries;
        ThemeKind theme;
        QList<NoteKind> notes;
    };
    // Where several forms are offered one note results: RTF wins over its plain string, and
    // unusable web links give way to the string. The size rows exceed their limit by a single
    // byte. File names are judged one at a time, so in a list holding 7 and a folder the number is
    // skipped and the folder still makes a note. With notes off, text is refused while folders are
    // kept.
    const QList<Row> rows = {
        {"plain string", true, {{String, QStringLiteral("hello")}}, ThemeKind::Character, {NoteKind::Plain}},
        {"RTF", true, {{RTF, smallRtf()}, {String, QStringLiteral("Hello world")}}, ThemeKind::Character, {NoteKind::Rich}},
        {"web links", true, {{Links, QVariantList{QStringList{"https://example.org/"}, QStringList{"Example"}}}},
         ThemeKind::Character, {NoteKind::Rich}},
        {"picture", true, {{TIFF, tiffOfSize(8, 8)}}, ThemeKind::None, {NoteKind::Rich}},
        {"web links: one element", true, {{Links, QVariantList{QStringList{"https://example.org/"}}}}, ThemeKind::None, {}},
        {"web links: strings, not lists", true, {{Links, QVariantList{"https://example.org/", "Example"}}}, ThemeKind::None, {}},
        {"web links: numbers in the lists", true, {{Links, QVariantList{QVariantList{1, 2}, QVariantList{3}}}}, ThemeKind::None, {}},
        {"web links: a dictionary", true, {{Links, QVariantMap{{"a", 1}}}}, ThemeKind::None, {}},
        {"web links: empty titles", true, {{Links, QVariantList{QStringList{"https://example.org/"}, QStringList{}}}}, ThemeKind::None, {}},
        {"malformed web links fall back to the string", true,
         {{Links, QVariantList{QVariantList{1}, 2}}, {String, QStringLiteral("fallback")}}, ThemeKind::Character, {NoteKind::Plain}},
        {"RTF too large", true, {{RTF, QByteArray(RBEdgeDrop::MaxRTFBytes + 1, 'a')}}, ThemeKind::None, {}},
        {"picture too large", true, {{TIFF, QByteArray(RBEdgeDrop::MaxPictureBytes + 1, 'I')}}, ThemeKind::None, {}},
        {"RTFD too large", true, {{RTFD, QByteArray(RBEdgeDrop::MaxRTFDBytes + 1, 'r')}}, ThemeKind::None, {}},
        {"RTFD garbage", true, {{RTFD, QByteArrayLiteral("\x01\x02not a package")}}, ThemeKind::None, {}},
        {"picture garbage", true, {{TIFF, QByteArrayLiteral("II*\0garbage")}}, ThemeKind::None, {}},
        {"one folder", true, {{Filenames, list({folders.at(0)})}}, ThemeKind::Title, {NoteKind::Folder}},
        {"three folders", true, {{Filenames, list(folders)}}, ThemeKind::Title, {NoteKind::Folder, NoteKind::Folder, NoteKind::Folder}},
        {"saved search", true, {{Filenames, list({dir + "/Recent.savedSearch"})}}, ThemeKind::Title, {NoteKind::Folder}},
        {"application bundle", true, {{Filenames, list({dir + "/Tool.app"})}}, ThemeKind::None, {}},
        {"RTFD package", true, {{Filenames, list({dir + "/Old.rtfd"})}}, ThemeKind::None, {}},
        {"plain file", true, {{Filenames, list({dir + "/plain.txt"})}}, ThemeKind::None, {}},
        {"missing folder", true, {{Filenames, list({dir + "/gone"})}}, ThemeKind::None, {}},
        {"relative path", true, {{Filenames, list({"A"})}}, ThemeKind::None, {}},
        {"file names not a list", true, {{Filenames, QVariant(folders.at(0))}}, ThemeKind::None, {}},
        {"file names with numbers", true, {{Filenames, QVariantList{7, folders.at(1)}}}, ThemeKind::Title, {NoteKind::Folder}},
        {"notes off: string refused", false, {{String, QStringLiteral("hello")}}, ThemeKind::None, {}},
        {"notes off: RTF refused", false, {{RTF, smallRtf()}}, ThemeKind::None, {}},
        {"notes off: folder taken", false, {{Filenames, list({folders.at(2)})}}, ThemeKind::Title, {NoteKind::Folder}},
        {"nothing", true, {}, ThemeKind::None, {}},
    };
    for (const Row &row : rows) {
        platform::Pasteboard dragged;
        QStringList types;
        for (const Entry &e : row.entries)
            types.append(e.type);
        dragged.declareTypes(types);
        for (const Entry &e : row.entries) {
            if (e.value.typeId() == QMetaType::QByteArray)
                dragged.setData(e.value.toByteArray(), e.type);
            else if (e.value.typeId() == QMetaType::QString && e.type == String)
                dragged.setString(e.value.toString(), e.type);
            else
                dragged.setPropertyList(e.value, e.type);
        }
        // Theme and plan both work from this checked copy, not from the raw drag, so what the
        // strip shows and what the drop makes rest on the same data.
        const platform::Pasteboard checked = RBEdgeDrop::checkedPasteboard(dragged, row.notesOn);
        EXPECT_EQ(kindOf(RBEdgeDrop::themeForDraggingPasteboard(checked, row.notesOn)), row.theme) << row.name;
        const RBEdgeDrop::Plan plan = RBEdgeDrop::planDrop(checked, row.notesOn, nullptr);
        QList<NoteKind> notes;
        for (const Contents &c : plan.notes)
            notes.append(kindOf(c));
        EXPECT_EQ(notes, row.notes) << row.name;
        EXPECT_TRUE(plan.pathsToGrant.isEmpty()) << row.name;
    }
}

// Drives a real strip through enter, update and drop. The notes are made from the event loop
// afterwards, in the order of the paths, with one folder in each call.
TEST_F(EdgeDrops, ThreeFoldersMakeThreeNotesOnceTheDropHasReturned)
{
    defaults().setInteger(QStringLiteral("RBEdgeClickWindow-0"), 2);
    RBEdgeClickManager manager;
    RecordingDelegate delegate;
    manager.setDelegate(&delegate);
    RBEdgeClickView *view = manager.strips().value(0);
    ASSERT_TRUE(view);

    platform::Pasteboard dragged;
    dragged.declareTypes({platform::PasteboardType::Filenames});
    dragged.setPropertyList(QVariantList{folders.at(0), folders.at(1), folders.at(2)}, platform::PasteboardType::Filenames);
    EXPECT_TRUE(view->draggingEntered(dragged));
    EXPECT_TRUE(view->edgeWindow());
    EXPECT_EQ(delegate.unhides, 1);
    EXPECT_TRUE(view->draggingUpdated(dragged));
    EXPECT_TRUE(view->performDrop(dragged));
    EXPECT_FALSE(view->edgeWindow());
    // Nothing is made, and no alert can run, while the drop is still being answered.
    EXPECT_TRUE(delegate.calls.isEmpty());
    // Lets the event loop run the work that the drop left queued.
    QTest::qWait(20);
    ASSERT_EQ(delegate.calls.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(delegate.calls.at(i).anchor, AnchorRight);
        EXPECT_EQ(std::get<QStringList>(delegate.calls.at(i).contents), QStringList{folders.at(i)});
        EXPECT_TRUE(delegate.calls.at(i).titleTheme);
    }

    platform::Pasteboard refused;
    refused.declareTypes({platform::PasteboardType::Filenames});
    refused.setPropertyList(QVariantList{dir + QStringLiteral("/Tool.app")}, platform::PasteboardType::Filenames);
    // Entering returns true even for contents that are refused; the refusal comes from the update
    // and from the drop itself.
    EXPECT_TRUE(view->draggingEntered(refused));
    EXPECT_FALSE(view->draggingUpdated(refused));
    EXPECT_FALSE(view->performDrop(refused));
    QTest::qWait(20);
    // Still the three calls from the first drop, so the refused one queued nothing.
    EXPECT_EQ(delegate.calls.size(), 3);
}

// Covers all 16 combinations of the four edges. The mask is set before the overlay is shown, since
// showing is what carries it into the toggles.
TEST_F(EdgeStrips, OverlayMasksRoundTripThroughTheToggles)
{
    for (int mask = 0; mask < 16; ++mask) {
        RBEdgeClickSettingViewController overlay;
        overlay.setEdgeMask(mask);
        overlay.showInScreen(platform::ScreenList::screens().at(0));
        ASSERT_TRUE(overlay.window()) << mask;
        EXPECT_EQ(overlay.topButton()->isChecked(), bool(mask & 8)) << mask;
        EXPECT_EQ(overlay.bottomButton()->isChecked(), bool(mask & 4)) << mask;
        EXPECT_EQ(overlay.leftButton()->isChecked(), bool(mask & 1)) << mask;
        EXPECT_EQ(overlay.rightButton()->isChecked(), bool(mask & 2)) << mask;
        // Clears the stored mask while the toggles keep their state, so the value after done can
        // only have come from reading the toggles back.
        overlay.setEdgeMask(0);
        overlay.done();
        EXPECT_EQ(overlay.edgeMask(), mask);
        EXPECT_FALSE(overlay.window());
    }
}

// Mask 10 is 8 + 2, so top and right start checked on the first screen. Checking bottom adds 4 and
// gives 14, while left on the second screen turns 0 into 1.
TEST_F(EdgeStrips, DoneOnTheFirstScreenEndsEveryOverlayAndStoresEachMaskUnderItsIndex)
{
    defaults().setInteger(QStringLiteral("RBEdgeClickWindow-0"), 10);
    defaults().setInteger(QStringLiteral("RBEdgeClickWindow-1"), 0);
    RBEdgeClickSettingOverlays overlays;
    overlays.showOnEveryScreen();
    ASSERT_EQ(overlays.overlays().size(), 2u);
    // Borrowed pointers, as the overlays object owns the controllers. They are not used after the
    // click on Done, which ends the overlays.
    RBEdgeClickSettingViewController *first = overlays.overlays().at(0).get();
    RBEdgeClickSettingViewController *second = overlays.overlays().at(1).get();
    EXPECT_TRUE(first->topButton()->isChecked());
    EXPECT_TRUE(first->rightButton()->isChecked());
    EXPECT_FALSE(first->bottomButton()->isChecked());
    EXPECT_EQ(second->screenNumber(), 1u);
    // Hidden on the other screen, so it can be neither clicked nor reached by the keyboard.
    EXPECT_TRUE(first->doneButton()->isVisibleTo(first->window()));
    EXPECT_FALSE(second->doneButton()->isVisibleTo(second->window()));
    EXPECT_FALSE(second->doneButton()->isVisible());

    first->bottomButton()->setChecked(true);
    second->leftButton()->setChecked(true);
    first->doneButton()->click();
    EXPECT_FALSE(overlays.isShown());
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("RBEdgeClickWindow-0")), 14);
    EXPECT_EQ(defaults().integerForKey(QStringLiteral("RBEdgeClickWindow-1")), 1);
    // Deferred deletions wait for an event loop, which this test does not run, so they are carried
    // out here before the test ends.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
