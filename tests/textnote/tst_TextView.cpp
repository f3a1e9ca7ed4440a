// The note text views: zoom, coordinates, checkboxes, pictures, pasteboard routes and links.
#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/GraphicResizableTextView.h"
#include "app/textnote/RBGraphicAttachmentCell.h"
#include "app/textnote/RBNoteScrollView.h"
#include "app/textnote/RBNoteTextView.h"
#include "app/textnote/RBTextViewPreviewController.h"
#include "app/textnote/TextViewCoordinates.h"
#include "app/textnote/ZoomTextView.h"
#include "app/windows/ColorScroller.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

using platform::AttributedString;
using platform::TextAttributes;
using platform::TextRange;
namespace Coords = TextViewCoordinates;

namespace {

// Stands in for the views' delegate: it gives one fixed answer to each request for consent and
// records what it was asked, so a test can check the route an edit took as well as its result.
class FakeDelegate : public TextViewDelegate {
public:
    // Set this to false to refuse edits; the tests then expect the text to stay as it was.
    bool answer = true;
    int asked = 0;
    int pasteFixes = 0;
    // Overwritten at each question, so the range and the replacement describe the latest edit
    // only, while asked keeps the total.
    TextRange lastRange;
    QString lastReplacement;
    bool textViewShouldChangeTextInRange(TextRange range, const QString &replacement) override
    {
        ++asked;
        lastRange = range;
        lastReplacement = replacement;
        return answer;
    }
    void iOS7_PasteFix() override { ++pasteFixes; }
};

// Tests compare this font name to tell body text from the emoji font of the checkboxes, and the
// default size of 14 is the size an inserted checkbox is expected to take over.
TextAttributes plainAttributes(double size = 14)
{
    TextAttributes attributes;
    platform::TextFont font;
    font.postScriptName = QStringLiteral("DejaVuSans");
    font.pointSize = size;
    attributes.setFont(font);
    return attributes;
}

// The standard defaults are shared by the tests of a process, so a zoom or spelling choice saved
// by one test would change the views that the next one creates. Call this before making the views.
void clearZoomDefaults()
{
    platform::UserDefaults::standard().removeObject(ZoomTextView::DefaultZoomFactorKey);
    platform::UserDefaults::standard().removeObject(ZoomTextView::ContinuousSpellCheckingKey);
}

// The view is sized and shown before its text is set, so that measurements are made on a view with
// real geometry. An empty text leaves the storage untouched. The caller owns the view, and in
// chains such as makeView()->effectiveScale() it lives until the end of the full expression.
template <typename View>
std::unique_ptr<View> makeView(const QString &text = {}, QSize size = {400, 300})
{
    auto view = std::make_unique<View>();
    view->resize(size);
    view->show();
    if (!text.isEmpty())
        view->textStorage()->setAttributedString(AttributedString(text, plainAttributes()));
    // Lets queued resize, show and layout work run before the test takes any measurements.
    QCoreApplication::processEvents();
    return view;
}

// The centre of a character in viewport coordinates.
QPointF centreOf(const ZoomTextView &view, qsizetype index)
{
    return view.viewportRectFromDocument(Coords::rectForCharRange(view, {index, 1})).center();
}

// The colour does not matter; tests use the width, for instance to expect a zoom of the fitted
// width divided by 800.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

// Compares the data stored on the action and not its title, so it works in any language and also
// finds a separator carrying the marker.
QList<QAction *> markedItems(QMenu *menu, const QString &marker)
{
    QList<QAction *> found;
    for (QAction *action : menu->actions())
        if (action->data().toString() == marker)
            found.append(action);
    return found;
}

// The separator above the zoom item carries the same marker, so only an action that also has a
// submenu qualifies. Returns null when there is none, and several callers use the result
// unchecked.
QAction *zoomItem(QMenu *menu)
{
    for (QAction *action : menu->actions())
        if (action->menu() && action->data().toString() == ZoomTextView::MenuMarker)
            return action;
    return nullptr;
}

// An empty list means that no step is checked or that the menu has no zoom item.
QStringList checkedZoomSteps(QMenu *menu)
{
    QStringList checked;
    if (QAction *zoom = zoomItem(menu))
        for (QAction *item : zoom->menu()->actions())
            if (item->isChecked())
                checked.append(item->text());
    return checked;
}

} // namespace

// Zoom

TEST(ZoomTextView, SetZoomTableScalesTheViewAndLaysOutAtWidthOverZoom)
{
    clearZoomDefaults();
    // Values out of range are not moved to the nearest limit: 0.005 and 250 both leave the view at
    // 1.0, while 200 is still accepted as it is.
    struct Row {
        double given;
        double scale;
    } rows[] = {{0.005, 1.0}, {250, 1.0}, {1.5, 1.5}, {0.25, 0.25}, {2.0, 2.0}, {200, 200}};
    auto view = makeView<ZoomTextView>(QStringLiteral("some text"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.given);
        view->setZoom(row.given);
        EXPECT_DOUBLE_EQ(view->effectiveScale(), row.scale);
        // Layout width times scale fills the viewport: with a viewport of 400, zoom 2.0 gives a
        // text width of 200 and zoom 0.25 gives 1600. The lower bound of 1 matters at zoom 200,
        // where a viewport narrower than 200 would otherwise give a width below one.
        EXPECT_NEAR(view->document()->textWidth(), std::max(1.0, view->viewport()->width() / row.scale), 1e-6);
    }
    // The text itself is unchanged by any zoom.
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("some text"));
}

TEST(ZoomTextView, NewViewsStartAtTheDefaultZoom)
{
    clearZoomDefaults();
    EXPECT_DOUBLE_EQ(makeView<ZoomTextView>()->effectiveScale(), 1.0);
    // A stored zero counts as no choice: the view must open at 1.0 and not scale its text to
    // nothing.
    platform::UserDefaults::standard().setFloat(ZoomTextView::DefaultZoomFactorKey, 0);
    EXPECT_DOUBLE_EQ(makeView<ZoomTextView>()->effectiveScale(), 1.0);

    // "150%" then "Set as Default": the next view opens at 150 % and its menu checks "150%".
    auto first = makeView<ZoomTextView>();
    QMenu *menu = first->menuForEvent({});
    // Triggers the real menu item, so the path from the item to the zoom factor is tested and not
    // just the setter.
    for (QAction *item : zoomItem(menu)->menu()->actions())
        if (item->text() == QLatin1String("150%"))
            item->trigger();
    EXPECT_DOUBLE_EQ(first->zoomFactor(), 1.5);
    // The menu is requested again after the zoom change. The item is found by its tag of -1
    // because its title is localized.
    for (QAction *item : zoomItem(first->menuForEvent({}))->menu()->actions())
        if (item->property("tag").toInt() == -1)
            item->trigger();
    // The factor is stored as a float. 1.5 has an exact float form, so the comparisons as double
    // further down hold as well.
    EXPECT_FLOAT_EQ(platform::UserDefaults::standard().floatForKey(ZoomTextView::DefaultZoomFactorKey), 1.5f);

    auto next = makeView<ZoomTextView>();
    EXPECT_DOUBLE_EQ(next->zoomFactor(), 1.5);
    EXPECT_DOUBLE_EQ(next->effectiveScale(), 1.5);
    EXPECT_EQ(checkedZoomSteps(next->menuForEvent({})), QStringList{QStringLiteral("150%")});
    // Without this the saved 150 % would become the opening zoom of views in later tests.
    clearZoomDefaults();
}

TEST(ZoomTextView, PinchClampsAndReloadsAfterItStops)
{
    clearZoomDefaults();
    auto view = makeView<ZoomTextView>(QStringLiteral("pinch me"));
    // Kept to show that pinching alone leaves the layout as it was.
    const double widthBefore = view->document()->textWidth();
    // The magnification is added to the current zoom and the sum is limited: 1.0 + 5 is 6, which
    // ends at the upper limit of 2.0. These limits are narrower than those of setZoom, which takes
    // 200.
    view->magnifyWithEvent(5);
    EXPECT_DOUBLE_EQ(view->zoomFactor(), 2.0);
    EXPECT_DOUBLE_EQ(view->effectiveScale(), 2.0);
    // While pinching only the scale changes; the text is laid out again by the reload timer.
    EXPECT_DOUBLE_EQ(view->document()->textWidth(), widthBefore);
    EXPECT_TRUE(view->isReloadPending());
    // From 2.0 this asks for -8, which ends at the lower limit of 0.25. The next step starts from
    // there, so adding 1.12 gives 1.37.
    view->magnifyWithEvent(-10);
    EXPECT_DOUBLE_EQ(view->zoomFactor(), 0.25);

    view->magnifyWithEvent(1.12);   // 1.37: not a menu step
    EXPECT_TRUE(checkedZoomSteps(view->menuForEvent({})).isEmpty());
    // The reload timer fires only while events are processed, so the test spins the event loop for
    // up to two seconds and stops as soon as the reload is done.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->isReloadPending(); }, 2000));
    EXPECT_NEAR(view->document()->textWidth(), view->viewport()->width() / 1.37, 1e-6);

    // Ctrl + wheel pinches too.
    const double before = view->zoomFactor();
    // The angle delta of 120 is one notch of an ordinary wheel in Qt's units of an eighth of a
    // degree. It is expected to add 0.1, so 1.37 becomes 1.47. The event goes to the viewport,
    // where a scroll area receives its mouse and wheel input.
    QWheelEvent wheel(QPointF(10, 10), view->viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_NEAR(view->zoomFactor(), before + 0.1, 1e-9);
}

TEST(ZoomTextView, ContextMenuHandedBackTwiceHasOneZoomAndOneCheckboxItem)
{
    clearZoomDefaults();
    auto view = makeView<GraphicResizableTextView>(QStringLiteral("menu"));
    QMenu *menu = view->menuForEvent({});
    QMenu *again = view->menuForEvent({});
    // Both calls must return the same menu object. Items added without first looking for the
    // earlier ones would therefore pile up in it, which the counts below would show.
    ASSERT_EQ(menu, again);
    int zoomItems = 0;
    for (QAction *action : again->actions())
        if (action->text() == platform::localized(QStringLiteral("Zoom")))
            ++zoomItems;
    EXPECT_EQ(zoomItems, 1);
    EXPECT_EQ(markedItems(again, ZoomTextView::MenuMarker).size(), 2);   // separator and "Zoom"
    ASSERT_EQ(markedItems(again, GraphicResizableTextView::CheckboxMenuMarker).size(), 1);
    // The checkbox item must come after the zoom items, also when the menu is handed back a second
    // time.
    EXPECT_EQ(again->actions().last()->data().toString(), GraphicResizableTextView::CheckboxMenuMarker);

    QStringList titles;
    QList<int> tags;
    // The tags carry the percentage of each step, and -1 marks the item that saves the default.
    // Separators have no title to compare and are skipped.
    for (QAction *item : zoomItem(again)->menu()->actions()) {
        if (item->isSeparator())
            continue;
        titles << item->text();
        tags << item->property("tag").toInt();
    }
    EXPECT_EQ(titles, (QStringList{"25%", "50%", "75%", "100%", "125%", "150%", "200%",
                                   platform::localized(QStringLiteral("Set as Default"))}));
    EXPECT_EQ(tags, (QList<int>{25, 50, 75, 100, 125, 150, 200, -1}));
    EXPECT_EQ(checkedZoomSteps(again), QStringList{QStringLiteral("100%")});
}

TEST(ZoomTextView, ContinuousSpellCheckingIsRememberedForNewViews)
{
    clearZoomDefaults();
    auto view = makeView<ZoomTextView>();
    EXPECT_FALSE(view->isContinuousSpellCheckingEnabled());
    // The choice must be kept outside this view, since the view created next shares nothing else
    // with it.
    view->setContinuousSpellCheckingEnabled(true);
    EXPECT_TRUE(makeView<ZoomTextView>()->isContinuousSpellCheckingEnabled());
    clearZoomDefaults();
}

// Coordinates

TEST(TextViewCoordinates, EmptyTextFindsNothing)
{
    auto view = makeView<ZoomTextView>();
    // With no characters both lookups return no value instead of 0, so an index of 0 always stands
    // for a real character here.
    EXPECT_FALSE(Coords::charIndexAtPoint(*view, {5, 5}));
    EXPECT_FALSE(Coords::charIndexOn(*view, {5, 5}));
}

TEST(TextViewCoordinates, PointsOnCharactersAndBelowTheLastLine)
{
    // The second zoom and the uneven inset show that the lookups undo both the scaling and the
    // offset; an error in either would move the points to another character.
    for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        // Indices used below: W 0, M 1, W 2, line break 3, a 4, b 5, c 6.
        auto view = makeView<ZoomTextView>(QStringLiteral("WMW\nabc"));
        view->setTextContainerInset({3, 6});
        view->setZoom(zoom);
        const QRectF m = view->viewportRectFromDocument(Coords::rectForCharRange(*view, {1, 1}));
        // The quarter points need a glyph of some width, otherwise left and right would fall
        // together and the checks would mean nothing.
        ASSERT_GT(m.width(), 2);
        const QPointF left(m.left() + m.width() * 0.25, m.center().y());
        const QPointF right(m.left() + m.width() * 0.75, m.center().y());
        // charIndexAtPoint gives the nearest gap between characters, so the right half of the M
        // already yields 2. charIndexOn gives the character under the point, so both halves yield
        // 1.
        EXPECT_EQ(Coords::charIndexAtPoint(*view, left), 1);
        EXPECT_EQ(Coords::charIndexAtPoint(*view, right), 2);
        EXPECT_EQ(Coords::charIndexOn(*view, left), 1);
        EXPECT_EQ(Coords::charIndexOn(*view, right), 1);

        // Below the last line: the nearest character is the last one, but nothing is under the point.
        const QRectF c = view->viewportRectFromDocument(Coords::rectForCharRange(*view, {6, 1}));
        // Taken from the left quarter of the c, so that the nearest gap is the one before it, 6,
        // and not the end of the text, 7.
        const QPointF below(c.left() + c.width() * 0.25, c.bottom() + 40);
        EXPECT_EQ(Coords::charIndexAtPoint(*view, below), 6);
        EXPECT_FALSE(Coords::charIndexOn(*view, below));
    }
}

TEST(TextViewCoordinates, PasteOverSelectionIsTwoUndoStepsAndRedoes)
{
    auto view = makeView<ZoomTextView>(QStringLiteral("hello world"));
    FakeDelegate delegate;
    view->setDelegate(&delegate);
    // Selects "world", which the paste has to replace.
    view->setSelectedRange({6, 5});
    TextAttributes bold = plainAttributes();
    platform::TextFont font = *bold.font();
    // Bold sets the pasted text apart from the plain text around it. Index 7, checked below, is
    // the Y of "XYZ".
    font.bold = true;
    bold.setFont(font);
    // The paste first deletes the selection like typing and then inserts, which makes two separate
    // undo steps with "hello " in between.
    Coords::pasteText(*view, AttributedString(QStringLiteral("XYZ"), bold));
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("hello XYZ"));
    EXPECT_TRUE(view->textStorage()->attributesAt(7).font()->bold);
    EXPECT_EQ(view->undoActionName(), platform::localized(QStringLiteral("Paste")));
    EXPECT_EQ(delegate.pasteFixes, 1);
    EXPECT_GE(delegate.asked, 1);   // removing the selection went through the typing path

    // Takes back only the insertion. The undo after it restores the deleted "world".
    view->undo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("hello "));
    view->undo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("hello world"));
    view->redo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("hello "));
    view->redo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("hello XYZ"));
    // Redo has to bring back the attributes of the pasted text and not only its characters.
    EXPECT_TRUE(view->textStorage()->attributesAt(7).font()->bold);
}

TEST(TextViewCoordinates, InsertingNothingDeletesAndUndoRestoresAttributes)
{
    auto view = makeView<ZoomTextView>();
    // Two font sizes make the comparison after undo strict: restoring the right letters with the
    // attributes of the neighbouring text would fail.
    AttributedString text(QStringLiteral("ab"), plainAttributes(20));
    text.append(QStringLiteral("cd"), plainAttributes(10));
    view->textStorage()->setAttributedString(text);
    // With no replacement the range is simply removed: {0, 2} takes out "ab" and leaves "cd".
    Coords::insertAttributedString(*view, std::nullopt, {0, 2});
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("cd"));
    view->undo();
    EXPECT_EQ(view->textStorage()->attributedString(), text);
    view->redo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("cd"));
}

// Checkboxes

TEST(GraphicResizableTextView, InsertCheckboxGoesInFrontOfTheSelectionAsOneUndoStep)
{
    auto view = makeView<GraphicResizableTextView>(QStringLiteral("ab cde fg"));
    FakeDelegate delegate;
    view->setDelegate(&delegate);
    const QString off = platform::localized(QStringLiteral("CheckboxOff"));
    // Selects "cde". The box goes in at index 3 and the selected text is kept, so the delegate is
    // asked about the empty range {3, 0} and not about {3, 3}.
    view->setSelectedRange({3, 3});
    view->insertCheckbox();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("ab ") + off + QStringLiteral("cde fg"));
    EXPECT_EQ(delegate.lastRange, (TextRange{3, 0}));
    EXPECT_EQ(delegate.lastReplacement, off);
    const auto font = view->textStorage()->attributesAt(3).font();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->postScriptName, QStringLiteral("AppleColorEmoji"));
    // The box gets the emoji font but takes its point size from the text around it.
    EXPECT_DOUBLE_EQ(font->pointSize, 14);
    // The box takes one UTF-16 unit at index 3, so index 4 is the c, whose font must not have
    // changed.
    EXPECT_EQ(view->textStorage()->attributesAt(4).font()->postScriptName, QStringLiteral("DejaVuSans"));

    view->undo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("ab cde fg"));

    // The shortcut Ctrl+Shift+I reaches the same action.
    view->setSelectedRange({0, 0});
    // The caret is at 0, so the new box is expected at the very front.
    QTest::keyClick(view.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->textStorage()->string(), off + QStringLiteral("ab cde fg"));
}

TEST(GraphicResizableTextView, TypingAroundACheckboxUndoesStepByStepAndKeepsTheTextFont)
{
    auto view = makeView<GraphicResizableTextView>(QStringLiteral("x"));
    FakeDelegate delegate;
    view->setDelegate(&delegate);
    const QString off = platform::localized(QStringLiteral("CheckboxOff"));
    view->setSelectedRange({1, 0});
    // Letters typed in a row are joined into one undo step. Inserting the checkbox ends that run,
    // so "ab", the box and " cd" are three steps.
    QTest::keyClicks(view.get(), QStringLiteral("ab"));
    view->insertCheckbox();
    QTest::keyClicks(view.get(), QStringLiteral(" cd"));
    ASSERT_EQ(view->textStorage()->string(), QStringLiteral("xab") + off + QStringLiteral(" cd"));
    // What is typed after the checkbox is in the text's font.
    EXPECT_EQ(view->textStorage()->attributesAt(5).font()->postScriptName, QStringLiteral("DejaVuSans"));

    view->undo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("xab") + off);
    view->undo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("xab"));
    view->undo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("x"));
    // One redo returns both letters together, as they were undone together.
    view->redo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("xab"));

    // A run of backspaces is one step too.
    view->setSelectedRange({3, 0});
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    QTest::keyClick(view.get(), Qt::Key_Backspace);
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("x"));
    view->undo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("xab"));
}

TEST(GraphicResizableTextView, CheckboxEditsNeedTheDelegatesConsent)
{
    const QString off = platform::localized(QStringLiteral("CheckboxOff"));
    // A view without a delegate must refuse checkbox edits just like one whose delegate says no.
    for (bool withDelegate : {false, true}) {
        SCOPED_TRACE(withDelegate);
        auto view = makeView<GraphicResizableTextView>(off + QStringLiteral(" task"));
        FakeDelegate refusing;
        refusing.answer = false;
        view->setDelegate(withDelegate ? &refusing : nullptr);
        view->setSelectedRange({2, 0});
        view->insertCheckbox();
        // The click lands on the box at index 0, so both ways of editing, the menu action and the
        // mouse, are tried against the refusal.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(*view, 0).toPoint());
        EXPECT_EQ(view->textStorage()->string(), off + QStringLiteral(" task"));
        // One question for the insertion and one for the click. In the round without a delegate
        // this object is not attached and hears nothing.
        EXPECT_EQ(refusing.asked, withDelegate ? 2 : 0);
    }
}

TEST(GraphicResizableTextView, ClickTicksAndClearsCheckboxesEachOneUndoStep)
{
    const QString off = platform::localized(QStringLiteral("CheckboxOff"));
    const QString on = platform::localized(QStringLiteral("CheckboxOn"));
    auto view = makeView<GraphicResizableTextView>(QStringLiteral("x"));
    FakeDelegate delegate;
    view->setDelegate(&delegate);
    view->setFocus();
    // Typed text, then a ticked box: undo must take back the tick, then the typing.
    view->setSelectedRange({1, 0});
    QTest::keyClicks(view.get(), QStringLiteral("ab"));
    view->setSelectedRange({0, 0});
    // With the caret at 0 the box goes in front of the typed text, which gives the box followed by
    // "xab".
    view->insertCheckbox();
    ASSERT_EQ(view->textStorage()->string(), off + QStringLiteral("xab"));

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(*view, 0).toPoint());
    EXPECT_EQ(view->textStorage()->string(), on + QStringLiteral("xab"));
    // Toggling replaces the character, so the emoji font has to be carried over to the new one.
    EXPECT_EQ(view->textStorage()->attributesAt(0).font()->postScriptName, QStringLiteral("AppleColorEmoji"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(*view, 0).toPoint());
    EXPECT_EQ(view->textStorage()->string(), off + QStringLiteral("xab"));

    // A click on any other character only places the caret.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(*view, 2).toPoint());
    EXPECT_EQ(view->textStorage()->string(), off + QStringLiteral("xab"));
    // The click leaves a caret, and it adds no undo step, otherwise the sequence below would be
    // off by one.
    EXPECT_EQ(view->selectedRange().length, 0);

    // The steps come back in reverse order: the second click, the first click, the insertion of
    // the box, and last the typed "ab".
    view->undo();
    EXPECT_EQ(view->textStorage()->string(), on + QStringLiteral("xab"));
    view->undo();
    EXPECT_EQ(view->textStorage()->string(), off + QStringLiteral("xab"));
    view->undo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("xab"));
    view->undo();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("x"));
}

TEST(GraphicResizableTextView, EveryListedCheckboxCharacterToggles)
{
    const QString offs = platform::localized(QStringLiteral("CheckboxOffs"));
    const QString ons = platform::localized(QStringLiteral("CheckboxOns"));
    const QString off = platform::localized(QStringLiteral("CheckboxOff"));
    const QString on = platform::localized(QStringLiteral("CheckboxOn"));
    // Makes a new view for each listed character and toggles it once. The z behind it shows that
    // exactly the box was replaced, also when the box takes two units.
    auto check = [&](const QString &characters, const QString &expected) {
        for (qsizetype i = 0; i < characters.size(); ++i) {
            // The loop counts UTF-16 units. A character outside the basic plane is a surrogate
            // pair and must be taken as two units, or half a character would be put into the view.
            const QString c = characters.mid(i, characters.at(i).isHighSurrogate() ? 2 : 1);
            // Skips the low half of the pair, so the next round starts at a whole character.
            if (c.at(0).isHighSurrogate())
                ++i;
            SCOPED_TRACE(c.toStdString());
            auto view = makeView<GraphicResizableTextView>(c + QStringLiteral("z"));
            FakeDelegate delegate;
            view->setDelegate(&delegate);
            EXPECT_TRUE(view->toggleCheckboxAt(0));
            EXPECT_EQ(view->textStorage()->string(), expected + QStringLiteral("z"));
        }
    };
    // Whichever variant is clicked, the result is the one standard character of the opposite
    // state.
    check(offs, on);
    check(ons, off);
}

// Pictures

TEST(GraphicResizableTextView, ANewTextFitsItsPicturesToAViewThatHasItsSize)
{
    auto view = makeView<GraphicResizableTextView>({}, {400, 300});
    // Passing the view binds the picture to it, and only bound pictures are fitted. The picture is
    // wider than the view, so it has to shrink: a fit width of 380, for example, would give 380 /
    // 800 = 0.475.
    view->setText(RBGraphicAttachmentCell::graphicAttachmentCellAttributedStringWithImage(picture(800, 40), view.get()));
    auto *cell = dynamic_cast<RBGraphicAttachmentCell *>(view->textStorage()->attachmentAt(0)->cell().get());
    ASSERT_TRUE(cell);
    EXPECT_FLOAT_EQ(cell->zoomScale(), float(view->pictureFitSize().width() / 800));
}

TEST(GraphicResizableTextView, BoundPicturesShrinkWhenNarrowedAndNeverGrowBack)
{
    // Starts wide, so that the narrowing below is what makes the 800 wide picture shrink.
    auto view = makeView<GraphicResizableTextView>({}, {900, 300});
    AttributedString text = RBGraphicAttachmentCell::graphicAttachmentCellAttributedStringWithImage(picture(800, 40), view.get());
    // Made without a view, so resizing must leave its zoom at 1.0.
    auto unbound = RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(800, 40));
    text.append(RBGraphicAttachmentCell::attributedStringWithCell(unbound));
    view->textStorage()->setAttributedString(text);
    auto *bound = dynamic_cast<RBGraphicAttachmentCell *>(view->textStorage()->attachmentAt(0)->cell().get());
    ASSERT_TRUE(bound);

    // Adds what the view loses to its frame, so that the viewport and not the whole widget ends up
    // about 400 wide.
    view->resize(400 + view->width() - view->viewport()->width(), 300);
    QCoreApplication::processEvents();
    // Fitted in points to the text's width inside its margins.
    EXPECT_FLOAT_EQ(bound->zoomScale(), float(view->pictureFitSize().width() / 800));
    // The cell measures in points and the viewport in pixels, so the width has to be converted
    // before the two are compared.
    EXPECT_LE(bound->cellSize().width() * view->textStorage()->pixelsPerPoint(), view->viewport()->width());
    EXPECT_FLOAT_EQ(unbound->zoomScale(), 1.0f);
    const float shrunk = bound->zoomScale();
    // Wider than the picture itself: it keeps its shrunk zoom.
    view->resize(1300, 300);
    // Makes sure that there is room for the full picture; otherwise an unchanged zoom would prove
    // nothing.
    ASSERT_GT(view->pictureFitSize().width(), 800);
    QCoreApplication::processEvents();
    EXPECT_FLOAT_EQ(bound->zoomScale(), shrunk);
}

class DragRecordingView : public GraphicResizableTextView {
public:
    int drags = 0;
    TextRange draggedRange;

protected:
    // Records the call without passing it on to the base class, so no real drag starts. The
    // selection noted here shows that the picture was already selected when the drag began.
    void startDragOfSelection() override
    {
        ++drags;
        draggedRange = selectedRange();
    }
};

TEST(GraphicResizableTextView, ClickOnBoundPictureSelectsItAndADragDragsIt)
{
    auto view = makeView<DragRecordingView>();
    // Indices used below: a 0, b 1, the bound picture 2, c 3, d 4, the unbound picture 5.
    AttributedString text(QStringLiteral("ab"), plainAttributes());
    text.append(RBGraphicAttachmentCell::graphicAttachmentCellAttributedStringWithImage(picture(60, 40), view.get()));
    text.append(QStringLiteral("cd"), plainAttributes());
    text.append(RBGraphicAttachmentCell::attributedStringWithCell(RBGraphicAttachmentCell::graphicAttachmentCellWithImage(picture(60, 40))));
    view->textStorage()->setAttributedString(text);
    QCoreApplication::processEvents();

    const QPoint onPicture = centreOf(*view, 2).toPoint();
    // The press alone must select the picture, before any movement or release, because the drag
    // takes whatever is selected.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, onPicture);
    EXPECT_EQ(view->selectedRange(), (TextRange{2, 1}));
    // A move of 30 pixels is well past Qt's default drag distance of 10, so it counts as a drag
    // and not as a shaky click.
    QTest::mouseMove(view->viewport(), onPicture + QPoint(30, 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, onPicture + QPoint(30, 0));
    EXPECT_EQ(view->drags, 1);
    EXPECT_EQ(view->draggedRange, (TextRange{2, 1}));
    EXPECT_EQ(view->graphicAttachmentCellArrayInSelectedRange().size(), 1);

    // An unbound picture does not select itself.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(*view, 5).toPoint());
    EXPECT_EQ(view->selectedRange().length, 0);
    // The lookup by range returns bound and unbound pictures alike. An empty range finds nothing,
    // even when it sits right at a picture.
    EXPECT_EQ(view->graphicAttachmentCellArrayInRange({0, 6}).size(), 2);
    EXPECT_TRUE(view->graphicAttachmentCellArrayInRange({2, 0}).isEmpty());
}

// Pasteboard routes

TEST(GraphicResizableTextView, CopyDeclaresTheConvertersTypes)
{
    auto view = makeView<GraphicResizableTextView>();
    AttributedString text(QStringLiteral("a"), plainAttributes());
    text.append(RBGraphicAttachmentCell::graphicAttachmentCellAttributedStringWithImage(picture(30, 20), view.get()));
    text.append(QStringLiteral("b"), plainAttributes());
    view->textStorage()->setAttributedString(text);

    using namespace platform::PasteboardType;
    platform::Pasteboard single;
    // Selects the picture alone, which adds an image type and a file promise to the text types.
    view->setSelectedRange({1, 1});
    ASSERT_TRUE(view->writeSelectionToPasteboard(single));
    QStringList types = single.types();
    for (const QString &type : {TIFF, FilesPromise, SkerritTextPboardType, RTFD, RTF, String})
        EXPECT_TRUE(types.contains(type)) << type.toStdString();
    // The four text types must close the list in this order, with plain text last, since receivers
    // commonly take the first type they understand.
    EXPECT_EQ(types.mid(types.size() - 4), (QStringList{SkerritTextPboardType, RTFD, RTF, String}));

    platform::Pasteboard around;
    view->setSelectedRange({0, 3});
    view->writeSelectionToPasteboard(around);
    // As soon as text is selected along with the picture, only the text types are offered.
    EXPECT_EQ(around.types(), (QStringList{SkerritTextPboardType, RTFD, RTF, String}));
}

TEST(GraphicResizableTextView, PasteTellsTheDelegateAndModifierPasteIsTyped)
{
    auto view = makeView<RBNoteTextView>(QStringLiteral("note"));
    FakeDelegate delegate;
    view->setDelegate(&delegate);
    view->setSelectedRange({4, 0});

    platform::Pasteboard rich;
    {
        // The source view is gone before the pasteboard is read, so the pasteboard must hold the
        // content itself.
        GraphicResizableTextView source;
        source.textStorage()->setAttributedString(AttributedString(QStringLiteral(" rich"), plainAttributes(30)));
        source.selectAll();
        source.writeSelectionToPasteboard(rich);
    }
    EXPECT_TRUE(view->readSelectionFromPasteboard(rich));
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("note rich"));
    // Index 6 lies inside the pasted " rich". Its size of 30 differs from the 14 of the note,
    // which shows that the formatted version was used and not the plain string.
    EXPECT_DOUBLE_EQ(view->textStorage()->attributesAt(6).font()->pointSize, 30);
    EXPECT_EQ(delegate.pasteFixes, 1);

    // Nothing readable: no change, no paste.
    platform::Pasteboard empty;
    EXPECT_FALSE(view->readSelectionFromPasteboard(empty));
    EXPECT_EQ(delegate.pasteFixes, 1);

    // The clipboard route of the note view: the delegate hears of the paste.
    platform::Pasteboard &general = platform::Pasteboard::generalPasteboard();
    // The types are declared before the data for them is set. writeToClipboard then passes the
    // content on to the system clipboard, which paste() reads.
    general.declareTypes({platform::PasteboardType::String});
    general.setString(QStringLiteral("!"), platform::PasteboardType::String);
    general.writeToClipboard();
    view->setSelectedRange({9, 0});
    view->paste();
    EXPECT_EQ(view->textStorage()->string(), QStringLiteral("note rich!"));
    // Only a lower bound, since the note view may report a paste on this route more than once.
    EXPECT_GE(delegate.pasteFixes, 2);
}

// Links

TEST(ZoomTextView, LinksOpenDirectlyOnlyForWebAndMail)
{
    // Links are allowed by scheme: http, https and mailto, in any letter case. Everything else is
    // refused, including relative and empty addresses, which have no scheme.
    struct Row {
        const char *url;
        bool opens;
    } rows[] = {
        {"http://example.org/", true}, {"https://example.org/a?b", true}, {"HTTPS://EXAMPLE.ORG", true},
        {"mailto:someone@example.org", true}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"ftp://example.org/", false},  {"smb://server/share", false},       {"relative/path", false},
        {"", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ZoomTextView::shouldOpenLinkDirectly(QUrl(QString::fromLatin1(row.url))), row.opens) << row.url;
}

// Qt calls a URL handler by the name of its slot, so this class needs Q_OBJECT and the moc include
// at the end of the file.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

TEST(ZoomTextView, CtrlClickOpensOnlyAllowedLinks)
{
    UrlRecorder recorder;
    // The handlers catch what would otherwise go to the desktop, so no browser starts. Registering
    // the refused schemes too means that a link opened by mistake would be recorded.
    for (const char *scheme : {"https", "file", "javascript"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");

    auto view = makeView<GraphicResizableTextView>();
    TextAttributes web = plainAttributes();
    web.setLink(QStringLiteral("https://example.org/"));
    TextAttributes local = plainAttributes();
    local.setLink(QStringLiteral("file:///etc/passwd"));
    // "web" takes indices 0 to 2, the space 3 and "local" 4 to 8, so the clicks at 5 and 1 hit the
    // middle of each link.
    AttributedString text(QStringLiteral("web"), web);
    text.append(QStringLiteral(" "), plainAttributes());
    text.append(QStringLiteral("local"), local);
    view->textStorage()->setAttributedString(text);

    // The refused link is clicked first, while the list is still empty, so anything recorded could
    // only come from it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(*view, 5).toPoint());
    EXPECT_TRUE(recorder.opened.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centreOf(*view, 1).toPoint());
    EXPECT_TRUE(recorder.opened.isEmpty());   // a plain click edits
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(*view, 1).toPoint());
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/"))});

    // The handlers apply to the whole process and point to the local recorder, so they must be
    // removed before it goes out of scope.
    for (const char *scheme : {"https", "file", "javascript"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

// The note views

TEST(RBNoteScrollView, HandsTheScrollersToItsTextView)
{
    RBNoteScrollView scrollView;
    scrollView.resize(300, 200);
    // Created without a parent and not deleted here, because a Qt scroll area takes over the
    // scroll bars it is given.
    auto *vertical = new ColorScroller(Qt::Vertical);
    auto *horizontal = new ColorScroller(Qt::Horizontal);
    scrollView.setVerticalScroller(vertical);
    scrollView.setHorizontalScroller(horizontal);
    EXPECT_EQ(scrollView.documentView()->verticalScrollBar(), vertical);
    EXPECT_EQ(scrollView.documentView()->horizontalScrollBar(), horizontal);
    EXPECT_EQ(scrollView.verticalScroller(), vertical);
    // The text view fills the whole inside of the scroll view, so the bars are its own and not
    // those of the outer widget.
    EXPECT_EQ(scrollView.documentView()->geometry(), scrollView.contentsRect());
    // Null takes the custom scroller away, but the text view must still have a scroll bar of some
    // kind, as code using a Qt scroll area relies on one.
    scrollView.setVerticalScroller(nullptr);
    EXPECT_EQ(scrollView.verticalScroller(), nullptr);
    EXPECT_NE(scrollView.documentView()->verticalScrollBar(), nullptr);
}

TEST(RBTextViewPreviewController, ShowsPicturesAsCellsOfItsOwnReadOnlyView)
{
    // Holds the encoded picture in memory. It has to be open for writing before the image can be
    // saved into it.
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    picture(20, 10).save(&png, "PNG");
    TextAttributes attachmentAttributes;
    // The attachment holds only a PNG file and no cell, so the cell found further down must have
    // been made by the preview.
    attachmentAttributes.setAttachment(platform::TextAttachment(platform::FileWrapper::regularFile(png.data(), QStringLiteral("p.png"))));
    AttributedString text(QStringLiteral("see "), plainAttributes());
    text.append(QString(QChar(platform::TextAttachment::Character)), attachmentAttributes);

    RBTextViewPreviewController preview;
    // The text is set before the view exists, so loadView has to pick it up when it builds the
    // view.
    preview.setAttributedString(text);
    preview.loadView();
    RBNoteTextView *view = preview.textView();
    ASSERT_TRUE(view);
    // The attachment character follows the four characters of "see ", so it is at index 4.
    const auto attachment = view->textStorage()->attachmentAt(4);
    ASSERT_TRUE(attachment);
    auto *cell = dynamic_cast<RBGraphicAttachmentCell *>(attachment->cell().get());
    ASSERT_TRUE(cell);
    // The cell must be bound to the preview's own view, because bound pictures are fitted to the
    // view they belong to.
    EXPECT_EQ(cell->textView(), view);

    view->setSelectedRange({0, 0});
    // The insertion is aimed at the very start: had the view accepted it, the first four
    // characters would read "type".
    view->insertText(QStringLiteral("typed"));
    EXPECT_EQ(view->textStorage()->string().left(4), QStringLiteral("see "));
    // Giving the view picture cells must not alter the text that the controller returns; it still
    // equals what was set.
    EXPECT_EQ(preview.attributedString(), text);
}

#include "tst_TextView.moc"
