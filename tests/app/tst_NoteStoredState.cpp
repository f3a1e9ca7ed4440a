// What a text note's file holds after folds, detaches, spring backs, quits, an outside
// rewrite and a failed save: the real note document and text controller on the headless stage,
// read back from disk.

#include "tests/app/tst_NoteStateMachineHarness.h"

#include "app/storage/RBDocumentController.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "platform/document/FileWrapper.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/text/RtfReader.h"
#include "platform/text/RtfWriter.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/Alert.h"
#include "tests/support/TestSupport.h"

#include <QTest>

#include <optional>
#include <vector>

namespace {

using namespace notestage;
using platform::AttributedString;
using testsupport::makeTempDir;
using testsupport::readFile;
using testsupport::writeFile;

// Writes under a folder fail as on a full disk while it lives.
class FailingWrites {
public:
    // Matches by path prefix, so everything in the folder fails and other places still work. The
    // hook is global and the destructor clears it instead of restoring an earlier one, so keep
    // only one alive at a time.
    explicit FailingWrites(const QString &folder)
    {
        platform::FileWrapper::setWriteFailureForTesting([folder](const QString &path) { return path.startsWith(folder); });
    }
    ~FailingWrites() { platform::FileWrapper::setWriteFailureForTesting({}); }
    FailingWrites(const FailingWrites &) = delete;
    FailingWrites &operator=(const FailingWrites &) = delete;
};

// Saves go through the note document controller, as in the program.
class Documents : public RBDocumentController {};

// Neither state flag is present, so the note starts folded. Halfway along the 1440-point bottom
// edge is x = 720, which is why the drags below use that x.
const QString BottomMiddle = QStringLiteral(R"({"anchor":0,"locationX":"0.5","locationY":"0","windowWidth":250,"windowHeight":337})");
// The header position is the point where detach() lets go, so a note opened from this begins where
// a dragged one ends up.
const QString Floating = QStringLiteral(R"({"anchor":0,"locationX":"0.5","locationY":"0","windowWidth":250,"windowHeight":337,)"
                                        R"("detached":true,"headerPositionX":720,"headerPositionY":422})");

// The settings travel as JSON in the RTF comment and the paper as the document's background
// colour. Without a paper the attribute stays unset.
QByteArray noteFile(const QString &text, const QString &json, std::optional<platform::TextColor> paper = std::nullopt)
{
    platform::DocumentAttributes attributes;
    attributes.comment = json;
    attributes.backgroundColor = paper;
    return platform::RtfWriter::write(AttributedString(text), attributes);
}

class NoteStoredState : public NoteStage {
protected:
    void SetUp() override
    {
        NoteStage::SetUp();
        // A shared controller of the right kind is reused if one exists. Otherwise constructing
        // Documents is expected to make it the shared one, which the assertion below confirms.
        if (!dynamic_cast<RBDocumentController *>(platform::DocumentController::sharedDocumentController()))
            documents = std::make_unique<Documents>();
        ASSERT_TRUE(dynamic_cast<RBDocumentController *>(platform::DocumentController::sharedDocumentController()));
        folder = makeTempDir(QStringLiteral("stored-state"));
        path = folder + QStringLiteral("/Note.rtf");
    }
    void TearDown() override
    {
        // The view points at a controller that belongs to the note, so it must let go first. The
        // note then goes before the document controller its saves pass through, and the base class
        // withdraws the fake factory and scheduler last.
        view.setDelegate(nullptr);
        note.reset();
        documents.reset();
        NoteStage::TearDown();
    }

    // The note from its file, its tab on screen as at start-up.
    void openNote(const QString &text, const QString &json = BottomMiddle)
    {
        // The file is written first and the note is read from it, so each test starts from a state
        // that really was on disk. Calling this again rewrites the same path.
        ASSERT_TRUE(writeFile(path, noteFile(text, json)));
        note = std::make_unique<RBDocument>();
        platform::Error error;
        ASSERT_TRUE(note->initWithContentsOfURL(path, RTFDocumentType, &error)) << error.description.toStdString();
        SizedTheme theme;
        // Set before the window controller exists, so the first layout already uses the 30-point
        // tab that the drag positions count on.
        note->model()->setTheme(&theme);
        note->makeWindowControllers();
        // Borrowed from the note and valid only as long as it. The base fixture's own controller
        // stays null here, so its helpers that go through it, such as settle() and content(), must
        // not be used; the ones below replace them.
        text_ = dynamic_cast<RBTextViewWindowController *>(note->windowController());
        ASSERT_TRUE(text_);
        view.setDelegate(text_);
        text_->showWindow();
    }
    DataModel *record() { return note->model(); }
    FakeContent *contentWindow() { return text_->contentWindow() ? factory.content : nullptr; }

    void run()
    {
        // Stops after 600 frames even if something is still running, so callers check the outcome
        // themselves.
        for (int i = 0; i < 600 && !(scheduler.idle() && !text_->isAnimating()); ++i)
            advance(1.0 / 60);
    }
    void open()
    {
        text_->expand();
        run();
        ASSERT_TRUE(record()->isExpanded());
    }
    // Makes no check of its own, because a fold whose text cannot be saved leaves the note open,
    // and one test relies on that.
    void fold()
    {
        text_->collapse();
        run();
    }
    // Dragged 70 points off the bottom edge: floating.
    void detach()
    {
        // The open note is 337 points high with its tab from y = 337 to 367, so 352 is the tab's
        // middle. Letting go at 422 leaves it 70 points higher. The note must be open on the
        // bottom edge beforehand.
        press(QPointF(720, 352));
        drag(QPointF(720, 412));
        drag(QPointF(720, 422));
        release(QPointF(720, 422));
        run();
        ASSERT_TRUE(record()->isDetached());
    }
    // Pushed from where it floats into its edge and let go: it springs back onto the edge.
    void springBack()
    {
        press(QPointF(720, 422));
        // From 422 down to 237 puts the tab's middle 115 points below its resting place at 352.
        // After the release the tab must be back with its lower side at 337, the height of the
        // note.
        drag(QPointF(720, 237));
        release(QPointF(720, 237));
        run();
        ASSERT_EQ(tab().frame().y(), 337);
    }
    // Only the notification is posted and the process goes on, so a test can look at the file or
    // even fold the note afterwards.
    void quit() { platform::NotificationCenter::defaultCenter().post(platform::ApplicationWillTerminateNotification); }
    void type(const QString &typed)
    {
        RBNoteTextView *page = text_->textView();
        ASSERT_TRUE(page);
        // An empty selection at the very end makes the typed keys append instead of landing
        // wherever the caret was. The page exists only while the note's view is loaded, so open
        // the note first.
        page->setSelectedRange({page->textStorage()->length(), 0});
        QTest::keyClicks(page, typed);
    }

    // The settings the file holds now.
    QVariantMap stored()
    {
        platform::DocumentAttributes attributes;
        // An unreadable file or one without settings gives an empty map, in which a missing flag
        // reads as false. Pair a check for false with one on storedText(), which returns a marker
        // for an unreadable file.
        if (!platform::RtfReader::read(readFile(path), &attributes) || !attributes.comment)
            return {};
        return DataModel::dictionaryFromJsonData(attributes.comment->toUtf8());
    }
    QString storedText()
    {
        const std::optional<AttributedString> text = platform::RtfReader::readPath(path);
        return text ? text->string() : QStringLiteral("<unreadable>");
    }

    std::unique_ptr<Documents> documents;
    QString folder;
    QString path;
    std::unique_ptr<RBDocument> note;
    RBTextViewWindowController *text_ = nullptr;
};

TEST_F(NoteStoredState, FileSaysWhatTheScreenShows)
{
    // Each row replays its steps on a fresh note and then compares three things: the record in
    // memory, the settings on disk and the bytes of the file.
    enum Step { Open, Type, Detach, SpringBack, Fold, Quit };
    struct Row {
        const char *name;
        std::vector<Step> steps;
        bool expanded;
        bool detached;
        // True when the file must end up byte for byte as it began, as after opening and folding
        // with no edit, which brings back the starting state.
        bool fileUntouched;
        bool startsDetached = false;
    };
    const Row rows[] = {
        {"open, fold", {Open, Fold}, false, false, true},
        {"detached at start, quit", {Quit}, true, true, true, true},
        {"detached at start, fold", {Fold}, false, false, false, true},
        {"open, type, fold", {Open, Type, Fold}, false, false, false},
        {"open, detach, fold", {Open, Detach, Fold}, false, false, false},
        {"open, detach, quit", {Open, Detach, Quit}, true, true, false},
        {"open, detach, spring back, quit", {Open, Detach, SpringBack, Quit}, true, false, false},
        {"open, quit", {Open, Quit}, true, false, false},
        {"open, quit, fold", {Open, Quit, Fold}, false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The view still points at the previous row's controller, which is about to be destroyed
        // with its note.
        view.setDelegate(nullptr);
        note.reset();
        openNote(QStringLiteral("text"), row.startsDetached ? Floating : BottomMiddle);
        const QByteArray before = readFile(path);
        for (Step step : row.steps) {
            switch (step) {
            case Open: open(); break;
            case Type: type(QStringLiteral(" typed")); break;
            case Detach: detach(); break;
            case SpringBack: springBack(); break;
            case Fold: fold(); break;
            case Quit: quit(); break;
            }
            // A failed ASSERT inside a helper leaves only that helper, so without this check the
            // remaining steps would run on a note in the wrong state.
            if (HasFatalFailure())
                return;
        }
        EXPECT_EQ(record()->isExpanded(), row.expanded);
        EXPECT_EQ(record()->isDetached(), row.detached);
        const QVariantMap settings = stored();
        const bool storedDetached = settings.value(QStringLiteral("detached")).toBool();
        // A detached note counts as open even if its file has no expanded flag. The row that
        // starts detached and quits shows this: the file holds only the detached flag and stays
        // untouched, yet the record is expanded.
        EXPECT_EQ(settings.value(QStringLiteral("expanded")).toBool() || storedDetached, row.expanded);
        EXPECT_EQ(storedDetached, row.detached);
        EXPECT_EQ(readFile(path) == before, row.fileUntouched);
        // Whatever the path, nothing may be left waiting to be written at the end.
        EXPECT_FALSE(record()->isDirty());
        EXPECT_TRUE(storedText().startsWith(QStringLiteral("text")));
    }
}

// Opening and folding change the note's state, and saving that state would write the whole file,
// replacing text that was never read. The file must therefore keep its exact bytes through both a
// quit and a fold.
TEST_F(NoteStoredState, UnreadableNoteIsNotWrittenForItsState)
{
    openNote(QStringLiteral("text"));
    const QByteArray garbage("{\\rtf1 {{{{ this is not finished");
    ASSERT_TRUE(writeFile(path, garbage));
    note->revertDocumentToSaved();
    ASSERT_FALSE(note->textWasRead());
    // Answers any alert raised while opening with 0, so the test does not wait for a person. The
    // responder is global and is cleared again right after.
    platform::Alert::setResponder([](const platform::AlertSpec &) { return 0; });
    text_->expand();
    run();
    platform::Alert::setResponder({});
    ASSERT_TRUE(record()->isExpanded());
    quit();
    EXPECT_FALSE(record()->isDirty());
    fold();
    EXPECT_FALSE(record()->isDirty());
    EXPECT_EQ(readFile(path), garbage);
}

// A reload takes text and paper from the file, but an open note keeps its anchor, place, size,
// screen and attachment from before.
TEST_F(NoteStoredState, OutsideRewriteOfAnOpenNoteKeepsItOnScreenAndTakesItsText)
{
    openNote(QStringLiteral("ours"));
    open();
    const QRectF tabFrame = tab().frame();
    const QRectF contentFrame = contentWindow()->frame();
    const DataModel::ScreenState before = record()->screenState();

    // Another program moves it to the top edge, detached and larger, with new text and paper.
    const platform::TextColor pink = platform::TextColor::fromRgb8(253, 186, 187);
    // Every setting here differs from the note on screen, such as anchor 1 against 0 and 400 x 500
    // against 250 x 337, so any that leaked into the record would show in the checks below.
    ASSERT_TRUE(writeFile(path, noteFile(QStringLiteral("theirs"),
                                         QStringLiteral(R"({"anchor":1,"locationX":"0.2","locationY":"1","windowWidth":400,)"
                                                        R"("windowHeight":500,"detached":true,"headerPositionX":100,"headerPositionY":100,)"
                                                        R"("screenIndex":1})"),
                                         pink)));
    note->revertDocumentToSaved();
    // Lays the windows out again from the record. Without this, a wrong place taken from the file
    // could stay hidden until the next layout.
    text_->updateLayout();

    EXPECT_EQ(tab().frame(), tabFrame);
    ASSERT_TRUE(contentWindow());
    EXPECT_EQ(contentWindow()->frame(), contentFrame);
    const DataModel::ScreenState after = record()->screenState();
    EXPECT_EQ(after.location, before.location);
    EXPECT_EQ(after.headerPosition, before.headerPosition);
    EXPECT_EQ(after.windowSize, before.windowSize);
    EXPECT_EQ(after.screenIndex, before.screenIndex);
    EXPECT_TRUE(record()->isExpanded());
    EXPECT_FALSE(record()->isDetached());
    EXPECT_EQ(record()->anchor(), AnchorBottom);
    ASSERT_TRUE(text_->textView());
    EXPECT_EQ(text_->textView()->textStorage()->string(), QStringLiteral("theirs"));
    EXPECT_EQ(note->backgroundColor(), pink);
    // The record now disagrees with the file about the note's place, but that alone does not make
    // it dirty; the fold below is what writes the place.
    EXPECT_FALSE(record()->isDirty());

    // Folded, the file takes the place on screen and keeps the new text.
    fold();
    // Before the fold the file said detached, anchor 1 and 0.2, so these values can only come from
    // the place kept on screen.
    const QVariantMap settings = stored();
    EXPECT_FALSE(settings.value(QStringLiteral("detached")).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("anchor")).toLongLong(), AnchorBottom);
    EXPECT_EQ(settings.value(QStringLiteral("locationX")).toString(), QStringLiteral("0.5"));
    EXPECT_EQ(storedText(), QStringLiteral("theirs"));
}

TEST_F(NoteStoredState, TextTypedAfterAFoldThatCouldNotBeSavedReachesTheNextSave)
{
    openNote(QStringLiteral("first"));
    open();
    type(QStringLiteral(" one"));
    text_->collapse(); // written before the fold: the page held " one" then
    // Checked before any frame has run: collapse() saves the typed text straight away, and the
    // folded state is written only once the animation is over.
    ASSERT_FALSE(record()->isDirty());
    ASSERT_EQ(storedText(), QStringLiteral("first one"));

    QWidget *page = nullptr;
    {
        // Starts after the text has been saved, so just the later write of the folded state fails.
        FailingWrites full(folder);
        run(); // the folded state cannot be written
        EXPECT_FALSE(record()->isExpanded());
        EXPECT_TRUE(record()->isDirty());
        EXPECT_FALSE(text_->contentWindow());
        // The content window is gone but the page stays loaded while the record is dirty, so the
        // text is still there for the next save.
        page = text_->loadedContentView();
        ASSERT_TRUE(page);
        EXPECT_TRUE(text_->textView());
        // The file still describes the last write that succeeded, made while the note was open.
        EXPECT_TRUE(stored().value(QStringLiteral("expanded")).toBool());

        // Opened again on the same page, never the file's text.
        ASSERT_TRUE(writeFile(path, noteFile(QStringLiteral("first"), BottomMiddle)));
        // The file was just replaced with a version lacking " one", so a page reloaded from disk
        // would show "first" and fail the comparison below. That write succeeds because the test
        // helper is not affected by the failing hook.
        open();
        EXPECT_EQ(text_->loadedContentView(), page);
        ASSERT_TRUE(text_->textView());
        EXPECT_EQ(text_->textView()->textStorage()->string(), QStringLiteral("first one"));
        type(QStringLiteral(" two"));
        text_->collapse(); // cannot be written: stays open
        run();
        // Folding would put away a page whose " two" exists nowhere on disk, so the failed save
        // keeps the note open.
        EXPECT_TRUE(record()->isExpanded());
    }

    // The failing hook ended with the block above, so the next fold can write everything typed
    // since the last good save.
    type(QStringLiteral(" three"));
    fold();
    EXPECT_FALSE(record()->isDirty());
    EXPECT_EQ(storedText(), QStringLiteral("first one two three"));
    EXPECT_FALSE(stored().value(QStringLiteral("expanded")).toBool());
    // With the save done the page may be dropped. From then on the record's own text has to be
    // complete, which the next check confirms.
    EXPECT_FALSE(text_->loadedContentView());
    EXPECT_EQ(record()->attributedString()->string(), QStringLiteral("first one two three"));
}

TEST_F(NoteStoredState, ClosingAnOpenNoteWritesWhatWasTyped)
{
    openNote(QStringLiteral("kept"));
    open();
    type(QStringLiteral(" and typed"));
    // Closing is the only thing that can save here, as the note is neither folded nor told of a
    // quit beforehand.
    note->close();
    EXPECT_EQ(storedText(), QStringLiteral("kept and typed"));
}

} // namespace
