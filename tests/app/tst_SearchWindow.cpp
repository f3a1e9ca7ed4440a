/*
 * Tests typing into the search window and finding text in notes. The window tests swap the real
 * search for one that notes its text, and set a fake compositor, which decides between fading out
 * and closing at once. The others do without that fixture: the coalescer gets its own callbacks,
 * and the note tests write RTF files and go through the shared document controller. Windows are
 * deleted later than they close, so the tests watch them through QPointer and deliver the pending
 * deletions before expecting null.
 */
#include <gtest/gtest.h>

#include "app/shell/RBSearchWindow.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/storage/RBFoldedText.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "platform/text/TextStorage.h"
#include "platform/text/RtfWriter.h"
#include "platform/windows/Window.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QTest>

namespace {

// ends is the answer to give, calls counts how often the field asked.
class CountingDelegate : public RBSearchFieldDelegate {
public:
    bool ends = true;
    int calls = 0;
    bool searchShouldEnd(MySearchField *) override
    {
        ++calls;
        return ends;
    }
};

class SearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RBSearchWindow::setSearchForTesting([this](const QString &text) { searches << text; });
        platform::Window::setFakeCompositor(false);
    }
    void TearDown() override
    {
        // The installed function captured this fixture, so leaving it in place would let a later
        // search write into a destroyed list.
        RBSearchWindow::setSearchForTesting({});
        // nullopt removes the fake; false would still be one.
        platform::Window::setFakeCompositor(std::nullopt);
    }
    QStringList searches;
};

TEST_F(SearchWindowTest, EscapeRules)
{
    struct Row {
        const char *name;
        QString text;
        bool hasDelegate;
        bool delegateEnds;
        int delegateCalls;
        bool handled;
    };
    // On an empty field Escape is consumed whatever the delegate answers, and also without one.
    // With text the delegate is not asked and the key is not consumed, so it goes on to normal key
    // handling, which empties the field in the next test.
    const Row rows[] = {
        {"empty, delegate ends", {}, true, true, 1, true},
        {"empty, delegate does not answer", {}, true, false, 1, true},
        {"empty, no delegate", {}, false, false, 0, true},
        {"with text", QStringLiteral("abc"), true, true, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        MySearchField field;
        field.setText(row.text);
        CountingDelegate delegate;
        delegate.ends = row.delegateEnds;
        if (row.hasDelegate)
            field.setDelegate(&delegate);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        EXPECT_EQ(field.performKeyEquivalent(&escape), row.handled);
        EXPECT_EQ(delegate.calls, row.delegateCalls);
        // Other keys must pass through in all four rows, or typing would not reach the field.
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        EXPECT_FALSE(field.performKeyEquivalent(&other));
    }
}

TEST_F(SearchWindowTest, EveryChangeSearchesOnceAndEscapeEndsOnlyWhenEmpty)
{
    MySearchField *field = RBSearchMenuItemView::openSearchWindow(true, QRect(0, 0, 300, 30));
    QPointer<QWidget> window = field->window();
    CountingDelegate delegate;
    field->setDelegate(&delegate);

    QTest::keyClicks(field, QStringLiteral("Abc"));
    // One search per keystroke, with no delay or merging at this level.
    EXPECT_EQ(searches, (QStringList{QStringLiteral("A"), QStringLiteral("Ab"), QStringLiteral("Abc")}));
    EXPECT_EQ(qobject_cast<RBSearchWindow *>(window.data())->stringValue(), QStringLiteral("Abc"));

    // Escape with text empties the field (a search for nothing) and does not end the search.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(delegate.calls, 0);
    // Three typed texts plus the empty one.
    EXPECT_EQ(searches.size(), 4);
    EXPECT_EQ(searches.last(), QString());
    EXPECT_TRUE(window);

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(delegate.calls, 1);
    // The second Escape ends the search without running another.
    EXPECT_EQ(searches.size(), 4);
    // The delegate is a local that the field refers to by pointer, so it is detached before the
    // window closes.
    field->setDelegate(nullptr);
    window->close();
    // Deferred deletion only posts an event. Delivering it here lets the next line check the
    // result straight away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

TEST_F(SearchWindowTest, MenuItemViewEndsItsWindowAndMenusCloseIt)
{
    for (bool compositor : {false, true}) {
        SCOPED_TRACE(compositor ? "with compositor" : "flat");
        platform::Window::setFakeCompositor(compositor);
        QMenu menu;
        RBSearchMenuItemView view;
        view.resize(100, 30);
        view.focus();
        QPointer<RBSearchWindow> window = view.searchWindow();
        ASSERT_TRUE(window);
        EXPECT_FALSE(window->isIndependent());
        // 4 points above and below the item.
        EXPECT_EQ(window->geometry().height(), 38);
        EXPECT_EQ(window->searchBox()->delegate(), &view);

        // The field is empty, so Escape asks its delegate, the view, which closes the window.
        QTest::keyClick(window->searchBox(), Qt::Key_Escape);
        EXPECT_TRUE(window->isClosing());
        // The view lets go at once, even while the window is still fading out.
        EXPECT_FALSE(view.searchWindow());
        // Fades, then closes 0.2 s later; at once without a compositor.
        QTest::qWait(compositor ? 20 : 0);
        // Without a compositor the window may already be deleted, hence the null check. With one,
        // 20 ms is well inside the fade.
        EXPECT_EQ(window && window->isVisible(), compositor);
        QTest::qWait(RBSearchWindow::CloseMilliseconds + 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);

        // Opening any menu closes an open search.
        MySearchField *field = RBSearchMenuItemView::openSearchWindow(false, QRect(10, 10, 100, 30));
        QPointer<QWidget> second = field->window();
        menu.addAction(QStringLiteral("x"));
        // popup returns at once, where exec would hold the test until the menu closed.
        menu.popup(QPoint(0, 0));
        QTest::qWait(RBSearchWindow::CloseMilliseconds + 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(second);
        menu.hide();
    }
}

TEST(SearchCoalescer, KeystrokesDuringAnimationsSearchTheLatestOnce)
{
    QStringList searches;
    bool busy = false;
    // The second function tells whether an animation is running. While it returns true, requests
    // are held back and polled for.
    RBSearchCoalescer coalescer([&searches](const QString &t) { searches << t; }, [&busy] { return busy; });
    coalescer.request(QStringLiteral("a"));
    // With nothing running the search happens inside request itself, with no wait.
    EXPECT_EQ(searches, QStringList{QStringLiteral("a")});
    busy = true;
    for (const char *t : {"ab", "abc", "abcd"})
        coalescer.request(QString::fromLatin1(t));
    EXPECT_EQ(searches.size(), 1);
    // Several polls pass while busy, and none of them may start the search.
    QTest::qWait(RBSearchCoalescer::PollInterval * 3);
    EXPECT_EQ(searches.size(), 1);
    EXPECT_TRUE(coalescer.isWaiting());
    busy = false;
    QTest::qWait(RBSearchCoalescer::PollInterval * 3);
    // "ab" and "abc" were each replaced by the next request, so just the last text is searched.
    EXPECT_EQ(searches, (QStringList{QStringLiteral("a"), QStringLiteral("abcd")}));
    EXPECT_FALSE(coalescer.isWaiting());
}

TEST(FoldedText, FoldsOnlyWhenTheTextChanges)
{
    RBFoldedText folded;
    folded.setSource(QStringLiteral("Crème brûlée"));
    ASSERT_TRUE(folded.find(QStringLiteral("BRULEE")));
    // Positions refer to the source text: "Crème " takes 6 characters, accents included.
    EXPECT_EQ(folded.find(QStringLiteral("BRULEE"))->location, 6);
    // Setting equal text again must not fold a second time, so the count stays at 1.
    folded.setSource(QStringLiteral("Crème brûlée"));
    EXPECT_EQ(folded.foldCount(), 1);
    folded.setSource(QStringLiteral("Crème caramel"));
    EXPECT_EQ(folded.foldCount(), 2);
    EXPECT_FALSE(folded.find(QStringLiteral("brulee")));
    EXPECT_TRUE(folded.find(QStringLiteral("CARAMEL")));
    // Full-width letters and the ASCII fast path agree.
    folded.setSource(QStringLiteral("ＡＢＣ and abc"));
    // The full-width letters start at 0 and the plain "abc" at 8, so 0 means the full-width ones
    // matched.
    EXPECT_EQ(folded.find(QStringLiteral("abc"))->location, 0);
}

TEST(FoldedText, NoteSearchSeesEveryEdit)
{
    // The test expects exactly one note, so both folders start out empty.
    for (const QString &folder : {RBDocumentController::applicationSupportFolderPath(), RBDocumentController::folderStacksFolderPath()}) {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    ASSERT_TRUE(testsupport::writeFile(RBDocumentController::applicationSupportFolderPath() + QStringLiteral("/Note.rtf"),
                                       platform::RtfWriter::write(platform::AttributedString(QStringLiteral("first words")), {})));
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    ASSERT_TRUE(controller);
    ASSERT_EQ(controller->noteDocuments().size(), 1);
    RBDocument *note = controller->noteDocuments().first();
    EXPECT_TRUE(note->findNotes(QStringLiteral("FIRST")));
    EXPECT_FALSE(note->findNotes(QStringLiteral("second")));
    // Typed into the page the search opened.
    auto *window = dynamic_cast<RBTextViewWindowController *>(note->windowController());
    ASSERT_TRUE(window && window->textView());
    // Edits the page's storage directly, turning "first words" into "second words". The file on
    // disk is not rewritten here.
    window->textView()->textStorage()->replaceCharacters(platform::TextRange{0, 5}, QStringLiteral("second"));
    // Puts the caret at the start, so the selection checked below must come from the search.
    window->textView()->setSelectedRange(platform::TextRange{0, 0});
    EXPECT_TRUE(note->findNotes(QStringLiteral("WORDS")));
    // The match is selected in the page.
    EXPECT_EQ(window->textView()->selectedRange(), (platform::TextRange{7, 5}));
    EXPECT_TRUE(note->findNotes(QStringLiteral("second")));
    // The replaced word is gone from the search too, so no stale folded text is used.
    EXPECT_FALSE(note->findNotes(QStringLiteral("first")));
}

// A match beyond what a long note's page holds yet is selected once the page has all of it.
TEST(FoldedText, AMatchInALongNoteIsShownOnceThePageHoldsIt)
{
    for (const QString &folder : {RBDocumentController::applicationSupportFolderPath(), RBDocumentController::folderStacksFolderPath()}) {
        QDir(folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    QString text;
    // Long enough that the page is still being filled when the search runs.
    while (text.size() < 3 * 1024 * 1024)
        text += QStringLiteral("Words of a long note, paragraph after paragraph, on and on.\n");
    // Taken before the word is added, so it is the offset of "zebra" at the very end, the last
    // part to reach the page.
    const qsizetype at = text.size();
    text += QStringLiteral("zebra");
    ASSERT_TRUE(testsupport::writeFile(RBDocumentController::applicationSupportFolderPath() + QStringLiteral("/Long.rtf"),
                                       platform::RtfWriter::write(platform::AttributedString(text), {})));
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    ASSERT_TRUE(controller);
    ASSERT_EQ(controller->noteDocuments().size(), 1);
    RBDocument *note = controller->noteDocuments().first();
    // Succeeds straight away; the selection may follow later.
    ASSERT_TRUE(note->findNotes(QStringLiteral("ZEBRA")));
    auto *window = dynamic_cast<RBTextViewWindowController *>(note->windowController());
    ASSERT_TRUE(window && window->textView());
    // Runs the event loop while it waits, which lets the filling go on, and gives up after 20
    // seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->textView()->selectedRange() == platform::TextRange{at, 5}; }, 20000));
    EXPECT_FALSE(window->textView()->textStorage()->isFilling());
}

} // namespace
