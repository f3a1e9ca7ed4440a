// A note's own commands on its window controller: hovering with the collapse check, the preview
// beside the tab, spring-loading, reveal, rename and removal to the Trash. The hover and preview
// run on the headless stage (screen 0 is (0, 0, 1440, 900); a 250 x 337 note in the middle of the
// bottom edge has its content window at (585, -10, 270, 357)); rename and Trash run on real
// note files in the notes folder.

#include "tests/app/NotesFolderTestSupport.h"
#include "tests/app/tst_NoteStateMachineHarness.h"
#include "tests/support/TestSupport.h"

#include "app/settings/PreferenceController.h"
#include "app/windows/NotePopover.h"
#include "app/windows/RBRenameViewController.h"
#include "platform/bundle/Bundle.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/ui/Alert.h"
#include "platform/workspace/FileManager.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <QToolTip>

namespace {

using namespace notestage;
using notestest::documentNamed;
using notestest::TestController;
using testsupport::readFile;
using testsupport::writeFile;

// Two fixtures drive a note's window controller by direct calls. The stage fixture sends the
// controller the cursor, drag and click events a tab would send, moves a fake mouse and steps time
// by hand, then reads the model, the tab's level and the collapse timer. The file fixture writes
// notes to disk, starts a document controller that opens them, finds each document by file name
// and compares disk, document and recorded alerts after a command. Settings and files have to be
// in place before the note or document controller that reads them is made. On the stage, a
// controller is dropped before the next note is built, so no timer or popover carries over.
const QPointF Bottom(0.5, 0);
// The open note's content window on the bottom edge: x 585 ... 855, y -10 ... 347.
constexpr double ContentRight = 855;
// The width ties the two edges together: 585 + 270 = 855. Hover tests measure their distances
// outward from these edges.
constexpr double ContentLeft = 585;

// The value goes into the shared defaults and outlives the calling test unless it is removed,
// which the stage fixture's TearDown does for the two keys used here.
void setDefault(const char *key, bool on)
{
    platform::UserDefaults::standard().setBool(QLatin1String(key), on);
}

// The stage's controller with a preview: a plain label.
class PreviewController : public StageController {
public:
    using StageController::StageController;
    // Hands a fresh label to the caller, who owns it. The label's type lets a test recognise this
    // content inside the popover.
    std::unique_ptr<QWidget> previewContent() override
    {
        // Counts requests for content, so a test can tell a preview that was never asked for from
        // one that was made and then closed.
        ++previewsMade;
        return std::make_unique<QLabel>(QStringLiteral("preview"));
    }
    int previewsMade = 0;
};

class NoteCommandsStage : public NoteStage {
protected:
    // The keys are removed rather than set to false, so a later test finds them unset and gets the
    // default behaviour.
    void TearDown() override
    {
        for (const char *key : {"RBExpandWithMouseOver", "RBBubblePreview"})
            platform::UserDefaults::standard().removeObject(QLatin1String(key));
        NoteStage::TearDown();
    }

    // A note shown as at start-up whose controller gives a preview.
    void makePreviewNote(QPointF location)
    {
        // Builds the document, view and an ordinary controller first; the lines below keep the
        // first two and swap only the controller.
        makeNote(location);
        // The view must let go of the old controller before it is destroyed, or its delegate would
        // dangle until the new one is set.
        view.setDelegate(nullptr);
        controller.reset();
        auto c = std::make_unique<PreviewController>(&doc, factory.log);
        // Borrowed pointer, taken before ownership moves to the fixture. It is valid until the
        // controller is next reset.
        preview = c.get();
        controller = std::move(c);
        view.setDelegate(controller.get());
        controller->showWindow();
        advance(0.5);
    }

    // The mouse enters the tab at its centre and the note unfolds.
    void hoverOpen()
    {
        // The mouse is placed before the enter event because the collapse checks read its
        // position, not the event. Otherwise a check during the unfolding could find it far away
        // and fold the note again.
        platform::ScreenList::setFakeMouseLocation(tab().frame().center());
        controller->windowCursorDidEnter(&view);
        // The mouse stays on the tab while the note unfolds, so the checks meanwhile keep it.
        for (int i = 0; i < 120 && controller->isAnimating(); ++i)
            advance(1.0 / 60);
        // The loop above gives up after 120 steps of 1/60 second, two seconds in all, so an
        // unfolding that never ends fails here instead of hanging the test.
        ASSERT_TRUE(model()->isExpanded());
        ASSERT_FALSE(controller->isAnimating());
    }

    // Set by makePreviewNote and null before its first call; the fixture's controller owns the
    // object.
    PreviewController *preview = nullptr;
};

// Brackets the 50-point margin from both sides: on the right x = 904 stays open and 906 folds, on
// the left 536 stays open and 534 folds.
TEST_F(NoteCommandsStage, HoverOpensAndTheMarginDecidesAtEachCheck)
{
    setDefault("RBExpandWithMouseOver", true);
    struct Row {
        const char *name;
        QPointF mouse;
        bool staysOpen;
    };
    // Every row uses y = 100, which is within the content's height, so the horizontal distance
    // alone decides.
    const Row rows[] = {
        {"49 points right of the content", {ContentRight + 49, 100}, true},
        {"51 points right of the content", {ContentRight + 51, 100}, false},
        {"49 points left of the content", {ContentLeft - 49, 100}, true},
        {"51 points left of the content", {ContentLeft - 51, 100}, false},
        {"over the content", {700, 100}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own closed note, so the outcome of one row cannot leak into the next.
        controller.reset();
        makeNote(Bottom);
        advance(0.5);
        hoverOpen();
        EXPECT_TRUE(controller->isCollapseTimerActive());
        platform::ScreenList::setFakeMouseLocation(row.mouse);
        advance(0.5); // one check
        // The timer shows the decision before the fold has finished: a check that finds the mouse
        // too far away ends the timer, while one inside the margin leaves it running for the next
        // check.
        EXPECT_EQ(controller->isCollapseTimerActive(), row.staysOpen);
        // Long enough for the fold to finish in the rows that close, and for further checks to run
        // in the rows that stay open.
        advance(1.0);
        EXPECT_EQ(model()->isExpanded(), row.staysOpen);
    }

    SCOPED_TRACE("without the setting the tab is only raised");
    setDefault("RBExpandWithMouseOver", false);
    controller.reset();
    makeNote(Bottom);
    advance(0.5);
    controller->windowCursorDidEnter(&view);
    EXPECT_FALSE(model()->isExpanded());
    EXPECT_FALSE(controller->isCollapseTimerActive());
    // Hovering puts the tab above the menu bar's level even though the note stays folded.
    EXPECT_EQ(tab().level(), platform::MainMenuWindowLevel + 4);
    controller->windowCursorDidExit(&view);
    // The lowering is looked for after a short wait, since the exit does not have to restore the
    // level at once.
    advance(0.1);
    EXPECT_EQ(tab().level(), PreferenceController::sharedPreferenceController().windowLevelForAnchor(AnchorBottom));
}

// Three ways the check ends: the note is detached, a click folds it, or the mouse goes too far
// away after a drag opened it.
TEST_F(NoteCommandsStage, DetachingOrClickingStopsTheCollapseCheck)
{
    setDefault("RBExpandWithMouseOver", true);
    {
        SCOPED_TRACE("detached by the user: stays open when the mouse leaves");
        makeNote(Bottom);
        advance(0.5);
        hoverOpen();
        // Set on the model alone; the controller has to notice at its next check and give up the
        // timer without folding.
        model()->setDetached(true);
        // At x = 1400 the mouse is 545 points right of the content, so an attached note would fold
        // at the next check.
        platform::ScreenList::setFakeMouseLocation(QPointF(1400, 800));
        advance(0.5);
        EXPECT_FALSE(controller->isCollapseTimerActive());
        advance(2);
        EXPECT_TRUE(model()->isExpanded());
        EXPECT_FALSE(controller->isAnimating());
    }
    {
        SCOPED_TRACE("collapsed by a click: folded once");
        controller.reset();
        makeNote(Bottom);
        advance(0.5);
        hoverOpen();
        // Kept in a variable so that press and release hit the same point and count as a click,
        // not a drag.
        const QPointF onTab = tab().frame().center();
        press(onTab);
        release(onTab);
        // Checked before time advances: the click itself has to stop the timer, not a later check.
        EXPECT_FALSE(controller->isCollapseTimerActive());
        advance(1);
        EXPECT_FALSE(model()->isExpanded());
        // Taken once the click's fold is over. A check still running would see the distant mouse
        // and start another animation, which would raise this count.
        const int made = factory.animationsMade;
        platform::ScreenList::setFakeMouseLocation(QPointF(1400, 800));
        advance(2);
        EXPECT_FALSE(model()->isExpanded());
        EXPECT_FALSE(controller->isAnimating());
        EXPECT_EQ(factory.animationsMade, made) << "no second fold";
    }
    {
        SCOPED_TRACE("a drag passing over the closed tab opens it; leaving it by more than 50 points closes it");
        // The setting is off to show that a drag opens the note without it.
        setDefault("RBExpandWithMouseOver", false);
        controller.reset();
        makeNote(Bottom);
        advance(0.5);
        platform::ScreenList::setFakeMouseLocation(tab().frame().center());
        controller->windowDraggingMouseEntered(&view);
        EXPECT_TRUE(model()->isExpanded());
        EXPECT_TRUE(controller->isCollapseTimerActive());
        advance(1);
        // The exit alone does not fold the note, as the mouse is still on the tab. Only the move
        // to x = 935, 80 points past the content, makes the next check close it.
        controller->windowDraggingMouseExited(&view);
        EXPECT_TRUE(model()->isExpanded());
        platform::ScreenList::setFakeMouseLocation(QPointF(ContentRight + 80, 100));
        advance(1.5);
        EXPECT_FALSE(model()->isExpanded());
    }
}

// The popover opens toward the middle of the screen: a note on the bottom edge shows it above the
// tab, one on the left edge shows it to the right.
TEST_F(NoteCommandsStage, PreviewOpensInwardAfterTheRestAndNeverTakesFocus)
{
    setDefault("RBBubblePreview", true);
    struct Row {
        QPointF location;
        NotePopover::Side side;
    };
    const Row rows[] = {
        {{0.5, 0}, NotePopover::Side::Above},
        {{0.5, 1}, NotePopover::Side::Below},
        {{0, 0.5}, NotePopover::Side::Right},
        {{1, 0.5}, NotePopover::Side::Left},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.side));
        controller.reset();
        makePreviewNote(row.location);
        // Remembered so that a popover which takes the focus, even for a window that had none
        // before, is noticed below.
        QWindow *focusBefore = QGuiApplication::focusWindow();
        controller->windowCursorDidStop(&view);
        NotePopover *popover = controller->previewPopover();
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->isShown());
        EXPECT_EQ(popover->side(), row.side);
        EXPECT_FALSE(popover->takesFocus());
        // The preview has the note's own size, not the size the label would ask for.
        EXPECT_EQ(popover->contentSize(), QSizeF(250, 337));
        EXPECT_TRUE(qobject_cast<QLabel *>(popover->content()));
        EXPECT_EQ(QGuiApplication::focusWindow(), focusBefore);
        EXPECT_FALSE(QWidget::mouseGrabber());
        EXPECT_FALSE(QWidget::keyboardGrabber());
        const QRectF t = tab().frame();
        const QPointF tip = popover->arrowTip();
        // Screen space has y going up, while QRectF calls y + height its bottom. So t.bottom() is
        // the tab's upper edge on screen and t.top() its lower one. Half a point is allowed for
        // rounding.
        switch (row.side) {
        case NotePopover::Side::Above: EXPECT_GE(tip.y(), t.bottom() - 0.5); break;
        case NotePopover::Side::Below: EXPECT_LE(tip.y(), t.top() + 0.5); break;
        case NotePopover::Side::Right: EXPECT_GE(tip.x(), t.right() - 0.5); break;
        case NotePopover::Side::Left: EXPECT_LE(tip.x(), t.left() + 0.5); break;
        }
        controller->windowCursorDidExit(&view);
        // The exit closes the preview at once, with no time advanced, and the controller no longer
        // gives it out.
        EXPECT_FALSE(controller->previewPopover());
    }

    SCOPED_TRACE("only for a closed note, and only with the setting");
    controller.reset();
    makePreviewNote(Bottom);
    expandFully();
    controller->windowCursorDidStop(&view);
    EXPECT_FALSE(controller->previewPopover());
    controller.reset();
    setDefault("RBBubblePreview", false);
    makePreviewNote(Bottom);
    controller->windowCursorDidStop(&view);
    EXPECT_FALSE(controller->previewPopover());
    // Counts for the last controller only, the one made with the setting off: no content was even
    // asked for.
    EXPECT_EQ(preview->previewsMade, 0);
}

// Each closer runs on a fresh note with its preview showing and must take effect before it
// returns, as no time is advanced.
TEST_F(NoteCommandsStage, PreviewClosesOnKeysFocusExpandAndAfterThirtySeconds)
{
    setDefault("RBBubblePreview", true);
    // It has no link to the note or the popover, so a key sent to it closes the preview only if
    // keys are watched across the whole program.
    QWidget elsewhere; // any widget of the program
    // The closures capture by reference, so each one acts on the controller built for its own row,
    // not on the one present when the list was made.
    const std::vector<std::pair<const char *, std::function<void()>>> closers = {
        {"a key pressed in the program", [&] {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
             QCoreApplication::sendEvent(&elsewhere, &key);
         }},
        {"the program becoming inactive", [&] {
             QApplicationStateChangeEvent change(Qt::ApplicationInactive);
             QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
         }},
        {"the mouse leaving the tab", [&] { controller->windowCursorDidExit(&view); }},
        {"the note expanding", [&] { controller->expand(); }},
    };
    for (const auto &[name, close] : closers) {
        SCOPED_TRACE(name);
        controller.reset();
        makePreviewNote(Bottom);
        controller->windowCursorDidStop(&view);
        ASSERT_TRUE(controller->previewPopover() && controller->previewPopover()->isShown());
        close();
        EXPECT_FALSE(controller->previewPopover());
    }

    SCOPED_TRACE("by itself after 30 seconds; a key after the exit reaches nothing");
    controller.reset();
    makePreviewNote(Bottom);
    controller->windowCursorDidStop(&view);
    // A guarded pointer, because the time-out is expected to hide the popover and keep the object.
    // Had it been deleted, the assertion after the wait would fail instead of reading freed
    // memory.
    QPointer<NotePopover> popover = controller->previewPopover();
    advance(29.9);
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isShown());
    // 29.9 + 0.2 = 30.1 seconds, just past the limit.
    advance(0.2);
    ASSERT_TRUE(popover);
    EXPECT_FALSE(popover->isShown());
    controller->windowCursorDidStop(&view); // a new rest shows it again, with a new 30 seconds
    EXPECT_TRUE(popover->isShown());
    // This is 50 seconds after the first rest but only 20 after the second, so the old deadline
    // must not count.
    advance(20);
    EXPECT_TRUE(popover->isShown());
    controller->windowCursorDidExit(&view);
    // Counted after the exit but before its delayed level restore. If the key were still watched,
    // it could add a second restore to the one expected.
    const auto levelsBefore = tab().levels.size();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(&elsewhere, &key);
    advance(0.2);
    EXPECT_EQ(tab().levels.size(), levelsBefore + 1) << "one level restore, from the exit only";
}

// Rename and Trash on real note files.

QByteArray noteRtf(const QString &text)
{
    // Uses default attributes, so the file carries text and no settings of its own. The tests use
    // that text to recognise a note after it has moved.
    return platform::RtfWriter::write(platform::AttributedString(text), platform::DocumentAttributes());
}

using notestest::names;
using notestest::textOf;

// Gives null for a missing document as well as for a controller of another type, so one assertion
// in the test covers both.
RBWindowController *controllerOf(RBDocument *doc)
{
    return doc ? dynamic_cast<RBWindowController *>(doc->windowController()) : nullptr;
}

// Runs against the notes folder on disk, with alerts answered and recorded instead of shown.
class NoteFileCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        notes = RBDocumentController::applicationSupportFolderPath();
        ASSERT_TRUE(QDir().mkpath(notes));
        // Answers every alert with 0 so no test waits for a user. The closure holds this fixture,
        // so TearDown has to clear it before the fixture is destroyed.
        platform::Alert::setResponder([this](const platform::AlertSpec &spec) {
            alerts.append(spec);
            return 0;
        });
    }
    void TearDown() override { platform::Alert::setResponder({}); }

    QString note(const QString &name) const { return notes + QLatin1Char('/') + name; }
    // Empty when the document has no theme, so a missing title shows up as a failed comparison and
    // not as a crash.
    QString title(RBDocument *doc) const { return doc->model()->theme() ? doc->model()->theme()->title() : QString(); }

    QString notes;
    QList<platform::AlertSpec> alerts;
};

TEST_F(NoteFileCommands, RenameMovesTheFileAndTheDocumentFollows)
{
    struct Row {
        QString from;
        QString typed;
        QString expected;
    };
    // The typed name is cleaned and made unique, and the extension is kept. "Taken" exists
    // already, so B becomes "Taken-2"; the slash turns into a space; a leading dot and outer
    // spaces go; F keeps its name and gets no "-2" for clashing with itself.
    const QList<Row> rows = {
        {QStringLiteral("A.rtf"), QStringLiteral("Groceries"), QStringLiteral("Groceries.rtf")},
        {QStringLiteral("B.rtf"), QStringLiteral("Taken"), QStringLiteral("Taken-2.rtf")},
        {QStringLiteral("C.rtf"), QStringLiteral("either/or"), QStringLiteral("either or.rtf")},
        {QStringLiteral("D.rtf"), QStringLiteral(".hidden"), QStringLiteral("hidden.rtf")},
        {QStringLiteral("E.rtf"), QStringLiteral("  spaced  "), QStringLiteral("spaced.rtf")},
        {QStringLiteral("F.rtf"), QStringLiteral("F"), QStringLiteral("F.rtf")},
        {QStringLiteral("Pictures.rtfd"), QStringLiteral("Album"), QStringLiteral("Album.rtfd")},
    };
    // Starts with the note that is never renamed, so the final list has eight names: this one and
    // the seven rows.
    QStringList expectedNames{QStringLiteral("Taken.rtf")};
    ASSERT_TRUE(writeFile(note(QStringLiteral("Taken.rtf")), noteRtf(QStringLiteral("taken"))));
    for (const Row &row : rows) {
        const QString path = note(row.from);
        const bool package = row.from.endsWith(QLatin1String(".rtfd"));
        if (package) {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        // A package is a folder with its text in TXT.rtf. Each note's text is its old file name,
        // which later proves that the right file was moved.
        ASSERT_TRUE(writeFile(package ? path + QStringLiteral("/TXT.rtf") : path, noteRtf(row.from)));
        expectedNames << row.expected;
    }
    expectedNames.sort();
    // Started only after all files are written, so that it opens them as existing notes.
    TestController c;
    c.start();

    for (const Row &row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        RBDocument *doc = documentNamed(c, row.from);
        RBWindowController *wc = controllerOf(doc);
        ASSERT_TRUE(wc);
        wc->rename();
        NotePopover *popover = wc->renamePopover();
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->isShown());
        EXPECT_TRUE(popover->takesFocus());
        auto *renameView = qobject_cast<RBRenameViewController *>(popover->content());
        ASSERT_TRUE(renameView);
        EXPECT_EQ(renameView->filename(), QFileInfo(row.from).completeBaseName());

        // Called directly with the text instead of typing it into the popover's field.
        wc->renameTo(row.typed);
        const QString now = note(row.expected);
        EXPECT_EQ(doc->fileURL(), now);
        EXPECT_EQ(textOf(now), row.from) << "the same file under its new name";
        // Row F is left out, since its old and new paths are the same file.
        if (row.from != row.expected) {
            EXPECT_FALSE(QFileInfo::exists(note(row.from)));
        }
        EXPECT_EQ(title(doc), QFileInfo(row.expected).completeBaseName());
        // The stamp has to describe the file at its new path, or the next look at the folder could
        // take the rename for a change from outside.
        EXPECT_EQ(doc->diskStamp(), platform::DiskStamp::ofPath(now));
        EXPECT_FALSE(wc->renamePopover());
    }
    EXPECT_TRUE(alerts.isEmpty());

    // The folder watch finds the notes it knows under their new names: nothing opened again,
    // nothing forgotten, nothing reread.
    const QList<RBDocument *> before = c.noteDocuments();
    // Stands for a change event from the folder watch, sent by hand so that the test need not wait
    // for one.
    c.fileModifiedAtPath(notes);
    EXPECT_EQ(names(c.noteDocuments()), expectedNames);
    EXPECT_EQ(c.noteDocuments().size(), before.size());
    // Compares pointers, not names: a note closed and opened again under the same name would fail
    // here.
    for (RBDocument *doc : before) {
        EXPECT_TRUE(c.noteDocuments().contains(doc));
    }
}

TEST_F(NoteFileCommands, RenameRefusesAnEmptyNameAndReportsAFailedMove)
{
    const QString path = note(QStringLiteral("Keep.rtf"));
    ASSERT_TRUE(writeFile(path, noteRtf(QStringLiteral("kept"))));
    TestController c;
    c.start();
    RBDocument *doc = documentNamed(c, QStringLiteral("Keep.rtf"));
    RBWindowController *wc = controllerOf(doc);
    ASSERT_TRUE(wc);
    // Hidden entries are included, so a file renamed to a dot name or a leftover temporary file
    // would show up as a difference.
    const QStringList before = QDir(notes).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // Nothing is left of any of these once spaces, dots and line breaks are stripped, so they all
    // count as empty.
    for (const QString &typed : {QString(), QStringLiteral("   "), QStringLiteral(". . ."), QStringLiteral("\n")}) {
        SCOPED_TRACE(typed.toStdString());
        wc->rename();
        wc->renameTo(typed);
        EXPECT_EQ(doc->fileURL(), path);
        EXPECT_EQ(QDir(notes).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        ASSERT_TRUE(wc->renamePopover()) << "the popover stays for another try";
        EXPECT_TRUE(wc->renamePopover()->isShown());
        EXPECT_EQ(QToolTip::text(), platform::localized(QStringLiteral("Rename Empty Name")));
        // Closes the popover, so the next round starts with a new one.
        wc->renameCancelled();
        EXPECT_FALSE(wc->renamePopover());
    }

    SCOPED_TRACE("a move that fails: the old name, the old title and a message");
    wc->rename();
    wc->renameTo(QString(300, QLatin1Char('x'))); // longer than a file name may be
    EXPECT_EQ(doc->fileURL(), path);
    EXPECT_EQ(textOf(path), QStringLiteral("kept"));
    EXPECT_EQ(title(doc), QStringLiteral("Keep"));
    // Exactly one alert also shows that the four empty names raised none; those were answered by
    // the tooltip.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, platform::localized(QStringLiteral("Rename Failed Title")));
    EXPECT_TRUE(alerts[0].text.contains(QStringLiteral("Keep.rtf")));
    // Unlike an empty name, a failed move closes the popover.
    EXPECT_FALSE(wc->renamePopover());
    EXPECT_EQ(QDir(notes).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
}

TEST_F(NoteFileCommands, EditsBeforeAndAfterARenameGoToTheNewFileOnly)
{
    const QString old = note(QStringLiteral("Draft.rtf"));
    ASSERT_TRUE(writeFile(old, noteRtf(QStringLiteral("first"))));
    TestController c;
    c.start();
    RBDocument *doc = documentNamed(c, QStringLiteral("Draft.rtf"));
    RBWindowController *wc = controllerOf(doc);
    ASSERT_TRUE(wc);

    // The edit exists only in memory; the file still says "first" when the rename begins.
    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("typed before the rename")));
    doc->model()->setDirty(true);
    wc->rename();
    wc->renameTo(QStringLiteral("Final"));
    const QString renamed = note(QStringLiteral("Final.rtf"));
    // Nothing else has asked for a save, so the rename itself must have carried the unsaved text
    // to the new file.
    EXPECT_EQ(textOf(renamed), QStringLiteral("typed before the rename"));

    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("typed after the rename")));
    doc->model()->setDirty(true);
    // Leaving the program makes dirty notes save, which shows the path that a save after the
    // rename uses.
    platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillResignActiveNotification, nullptr);
    EXPECT_EQ(textOf(renamed), QStringLiteral("typed after the rename"));
    EXPECT_FALSE(QFileInfo::exists(old)) << "no save brings the old name back";

    c.fileModifiedAtPath(notes);
    EXPECT_EQ(names(c.noteDocuments()), QStringList{QStringLiteral("Final.rtf")});
    // Closing is a last chance to write, so both paths are checked once more afterwards.
    doc->close();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(textOf(renamed), QStringLiteral("typed after the rename"));
}

TEST_F(NoteFileCommands, TrashTakesTheFileWithItsLastEditsThenClosesTheNote)
{
    ASSERT_TRUE(writeFile(note(QStringLiteral("Old.rtf")), noteRtf(QStringLiteral("old"))));
    ASSERT_TRUE(QDir().mkpath(note(QStringLiteral("Pics.rtfd"))));
    ASSERT_TRUE(writeFile(note(QStringLiteral("Pics.rtfd/TXT.rtf")), noteRtf(QStringLiteral("pics"))));
    TestController c;
    c.start();
    // The Trash of the Linux desktop standard: the item goes to "files" and a matching .trashinfo
    // record to "info".
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");

    RBDocument *doc = documentNamed(c, QStringLiteral("Old.rtf"));
    RBWindowController *wc = controllerOf(doc);
    ASSERT_TRUE(wc && wc->hasHeaderWindow());
    doc->model()->setAttributedString(platform::AttributedString(QStringLiteral("last words")));
    doc->model()->setDirty(true);
    // Turns null when the document is deleted, which makes the deletion visible below.
    QPointer<RBDocument> gone(doc);
    wc->moveNoteToTrash();
    EXPECT_FALSE(QFileInfo::exists(note(QStringLiteral("Old.rtf"))));
    EXPECT_EQ(textOf(trash + QStringLiteral("/files/Old.rtf")), QStringLiteral("last words"));
    EXPECT_TRUE(readFile(trash + QStringLiteral("/info/Old.rtf.trashinfo")).contains("Path="));
    // The controller can still be read here because the document is deleted later, through the
    // event loop. After the deferred deletes run, wc must not be used.
    EXPECT_TRUE(wc->isClosed());
    EXPECT_FALSE(wc->hasHeaderWindow());
    EXPECT_FALSE(documentNamed(c, QStringLiteral("Old.rtf")));
    // Deferred deletes are asked for by name, as they would otherwise wait for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(gone) << "the document is gone, and with it its controller";
    EXPECT_FALSE(QFileInfo::exists(note(QStringLiteral("Old.rtf")))) << "its close wrote nothing back";

    SCOPED_TRACE("a package, asked for by the shift-option-command click on its tab");
    RBWindowController *pics = controllerOf(documentNamed(c, QStringLiteral("Pics.rtfd")));
    ASSERT_TRUE(pics);
    pics->deleteNote(nullptr);
    // Lets the event loop run, so the command may finish after the call has returned.
    QTest::qWait(20);
    EXPECT_FALSE(QFileInfo::exists(note(QStringLiteral("Pics.rtfd"))));
    EXPECT_EQ(textOf(trash + QStringLiteral("/files/Pics.rtfd")), QStringLiteral("pics"));
    EXPECT_TRUE(QFileInfo::exists(trash + QStringLiteral("/info/Pics.rtfd.trashinfo")));
    EXPECT_TRUE(c.noteDocuments().isEmpty());
    // A look at the folder must not bring back either of the trashed notes.
    c.fileModifiedAtPath(notes);
    EXPECT_TRUE(c.noteDocuments().isEmpty());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(NoteFileCommands, AFailedTrashIsReportedAndTheNoteStays)
{
    const QString path = note(QStringLiteral("Stays.rtf"));
    ASSERT_TRUE(writeFile(path, noteRtf(QStringLiteral("here"))));
    // No Trash can be made where a file stands in its place.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    ASSERT_TRUE(writeFile(trash, "not a folder"));
    // Qt then falls back to "files" and "info" below the working folder.
    const QString workingFolder = QDir::currentPath();
    // An empty folder becomes the working folder, so that anything the fallback drops there can be
    // seen at the end.
    const QString scratch = testsupport::makeTempDir();
    ASSERT_TRUE(QDir::setCurrent(scratch));
    TestController c;
    c.start();
    RBDocument *doc = documentNamed(c, QStringLiteral("Stays.rtf"));
    RBWindowController *wc = controllerOf(doc);
    ASSERT_TRUE(wc);

    wc->moveNoteToTrash();
    EXPECT_EQ(textOf(path), QStringLiteral("here"));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].title, platform::localized(QStringLiteral("Trash Failed Title")));
    EXPECT_TRUE(alerts[0].text.contains(QStringLiteral("Stays.rtf")));
    // The same document object is still listed, not one opened again from the file.
    EXPECT_EQ(documentNamed(c, QStringLiteral("Stays.rtf")), doc);
    EXPECT_FALSE(wc->isClosed());
    EXPECT_TRUE(wc->hasHeaderWindow());
    EXPECT_TRUE(QDir(scratch).isEmpty()) << "nothing left below the working folder";
    // The working folder and the Trash path belong to the whole process and its data folder, so
    // both are put back for the tests that follow.
    QDir::setCurrent(workingFolder);
    QFile::remove(trash);
}

TEST_F(NoteFileCommands, RevealShowsTheNoteFileInItsFolder)
{
    const QString path = note(QStringLiteral("Seen.rtf"));
    ASSERT_TRUE(writeFile(path, noteRtf(QStringLiteral("seen"))));
    TestController c;
    c.start();
    QList<QUrl> opened;
    platform::FileManager::setSkipBusForTesting(true);
    // Records the address instead of opening it. The closure refers to the local list, so it is
    // cleared again before the test ends.
    platform::FileManager::setFallbackOpenerForTesting([&](const QUrl &url) { opened.append(url); });
    controllerOf(documentNamed(c, QStringLiteral("Seen.rtf")))->revealInFileManager();
    platform::FileManager::setFallbackOpenerForTesting({});
    platform::FileManager::setSkipBusForTesting(false);
    // One request, for the folder and not for the note file itself.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(notes)});
}

} // namespace
