/*
 * Shows and edits a rich text in a scroll area, drawing the storage's QTextDocument itself at a
 * zoom. Typed, deleted and committed input meets in insertText, which asks the delegate, and
 * replaceSelectionByTyping then edits the document, moves the caret and tells the delegate. Two
 * scales are kept: scale_ for drawing, scrolling and hit tests, layoutScale_ for the width the
 * text wraps at; they part while zooming by gesture and meet again in reload. The document is laid
 * out lazily from the top, so code that jumps to a place first has that place laid out, then calls
 * updateScrollBars, then scrolls.
 */
#include "app/textnote/ZoomTextView.h"

#include "app/textnote/TextViewCoordinates.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/text/TextStorage.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

using platform::TextRange;

namespace {

// Percentages; each divided by 100 is exact in binary, which the comparison for the check mark
// relies on.
constexpr int ZoomSteps[] = {25, 50, 75, 100, 125, 150, 200};
constexpr int ReloadDelayMs = 750;

// The pair is replaced first: "a\r\nb" becomes "a\nb", while replacing the single "\r" first would
// leave two line breaks.
QString normalizedNewlines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

// Wires the document's and layout's signals to repainting and scroll bars before the first zoom is
// applied, so that the first layout already reports its size.
ZoomTextView::ZoomTextView(QWidget *parent)
    : QAbstractScrollArea(parent), storage_(std::make_unique<platform::TextStorage>())
{
    QTextDocument *doc = storage_->document();
    // Our own inset takes the place of the document margin; the text starts at (0, 0).
    doc->setDocumentMargin(0);
    // Leaves nothing of the set-up for the user to undo.
    doc->clearUndoRedoStacks();
    cursor_ = QTextCursor(doc);

    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFrameShape(QFrame::NoFrame);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    viewport()->grabGesture(Qt::PinchGesture);

    connect(doc, &QTextDocument::contentsChange, this, &ZoomTextView::onContentsChange);
    connect(storage_.get(), &platform::TextStorage::textReplaced, this, &ZoomTextView::onTextReplaced);
    // Names are filed by undo step count. When a new edit follows an undo, names at or above the
    // new count belong to steps that can no longer be redone, so they go. A name for the new edit
    // itself is set afterwards.
    connect(doc, &QTextDocument::undoCommandAdded, this, [this] {
        const int steps = document()->availableUndoSteps();
        for (auto it = undoNames_.begin(); it != undoNames_.end();)
            it = it.key() >= steps ? undoNames_.erase(it) : std::next(it);
    });
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ZoomTextView::onDocumentSizeChanged);
    // The layout also reports areas it has just finished, so the scroll range is refreshed with
    // the picture.
    connect(doc->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this](const QRectF &) {
        updateScrollBars();
        viewport()->update();
    });
    documentSize_ = doc->documentLayout()->documentSize();   // empty document: no cost

    reloadTimer_.setSingleShot(true);
    reloadTimer_.setInterval(ReloadDelayMs);
    connect(&reloadTimer_, &QTimer::timeout, this, &ZoomTextView::reload);
    // The flash time covers one on and one off phase, so 1000 ms gives a tick every 500 ms. When
    // the system gives no positive time, 500 ms is used.
    blinkTimer_.setInterval(QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2 : 500);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        caretShown_ = !caretShown_;
        // Repaints just the caret's surroundings; the two extra pixels cover rounding at
        // fractional zooms.
        viewport()->update(viewportRectFromDocument(caretRect()).toAlignedRect().adjusted(-2, -2, 2, 2));
    });

    // The same set-up for every new view: the default zoom and the spell-checking choice.
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    zoomFactor_ = defaults.floatForKey(DefaultZoomFactorKey);
    // Zero would make the text vanish and divide by zero in the coordinate conversions, so it
    // counts as 100%.
    if (zoomFactor_ == 0)
        zoomFactor_ = 1.0;
    setZoom(zoomFactor_);
    setContinuousSpellCheckingEnabled(defaults.boolForKey(ContinuousSpellCheckingKey));
}

ZoomTextView::~ZoomTextView()
{
    // The menu is created without a parent, so the view has to delete it. If none was made,
    // deleting null does nothing.
    delete contextMenu_.data();
}

QTextDocument *ZoomTextView::document() const
{
    return storage_->document();
}

// The start is the smaller end whichever way the selection was made; the direction is lost here
// and lives on in cursor_.
TextRange ZoomTextView::selectedRange() const
{
    const int a = cursor_.selectionStart();
    return {a, cursor_.selectionEnd() - a};
}

// Out-of-range input is cut to the text: with ten characters, {8, 5} selects 8 to 10 and {12, 3}
// puts the caret at 10. The caret ends up at the end of the range.
void ZoomTextView::setSelectedRange(TextRange range)
{
    const int length = int(storage_->length());
    const int start = std::clamp(int(range.location), 0, length);
    const int end = std::clamp(int(range.end()), start, length);
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(end, QTextCursor::KeepAnchor);
    setCursorAndNotify(c);
}

void ZoomTextView::selectAll()
{
    setSelectedRange(TextViewCoordinates::fullRange(*this));
}

// The caret is painted just for an editable view, so a change needs a repaint.
void ZoomTextView::setEditable(bool editable)
{
    editable_ = editable;
    viewport()->update();
}

void ZoomTextView::setBackgroundColor(const QColor &color)
{
    background_ = color;
    viewport()->update();
}

void ZoomTextView::setTextContainerInset(const QSizeF &inset)
{
    inset_ = inset;
    // The inset is taken off the wrap width, so the text has to be laid out again even though the
    // scale stays.
    applyScale(scale_, true);
}

// Zoom

void ZoomTextView::setZoom(double factor)
{
    // Takes a factor, 1.5 for 150%. Values below 0.01 or above 200 are shown at 100%; zoomFactor_
    // is not touched here.
    if (factor < 0.01)
        factor = 1.0;
    const double divisor = factor > 200 ? 1.0 : factor;
    applyScale(divisor, true);
}

double ZoomTextView::layoutWidth() const
{
    // The viewport's width in unzoomed units less both insets: 600 pixels at 1.5 with an inset of
    // 10 gives 380. It follows layoutScale_, so it does not change during a pinch. The floor of 1
    // keeps a very narrow view from asking for a negative width.
    return std::max(1.0, viewport()->width() / layoutScale_ - 2 * inset_.width());
}

// Ends a pinch: runs when the timer has had no new gesture for its interval, and wraps the text
// for the zoom reached.
void ZoomTextView::reload()
{
    setZoom(zoomFactor_);
}

void ZoomTextView::magnifyWithEvent(double magnification)
{
    // Each step restarts the timer, so the costly layout waits until the gesture rests.
    reloadTimer_.start();
    // The factor stays between 25% and 200%: 1.9 plus 0.3 gives 2.0.
    zoomFactor_ = std::min(2.0, std::max(0.25, zoomFactor_ + magnification));
    // Only the scale changes while pinching; the text is laid out again by reload().
    applyScale(zoomFactor_, false);
}

void ZoomTextView::applyScale(double scale, bool relayout)
{
    // Read before the scale changes, because the hit test behind it uses the current scale and
    // scroll position. The same character is brought back to the top afterwards.
    const int keep = visibleStartPosition();
    scale_ = scale;
    if (relayout) {
        layoutScale_ = scale;
        document()->setTextWidth(layoutWidth());
    }
    updateScrollBars();
    // Zero means the view was at its start, or began with the first character; it then needs no
    // scrolling back.
    if (keep > 0)
        scrollToDocumentY(TextViewCoordinates::rectForCharRange(document(), {keep, 0}).top());
    viewport()->update();
}

int ZoomTextView::visibleStartPosition() const
{
    // At the very top the answer is known without a hit test.
    if (verticalScrollBar()->value() == 0)
        return 0;
    return cursorPositionAt(QPointF(0, 0));
}

void ZoomTextView::scrollToDocumentY(double y)
{
    // Asking for y laid the text out up to there; the range may not know yet.
    updateScrollBars();
    // The reverse of the conversion in documentPointFromViewport: y 200 with an inset of 10 at 1.5
    // scrolls to 315. The scroll bar cuts the value to its range.
    verticalScrollBar()->setValue(int(std::lround((y + inset_.height()) * scale_)));
}

void ZoomTextView::onDocumentSizeChanged(const QSizeF &size)
{
    // Kept as a copy because asking the layout for its size would make it finish the whole text.
    documentSize_ = size;
    updateScrollBars();
}

// How far down the text has lines, in document units; zero when not even the first paragraph has
// any.
double ZoomTextView::laidOutHeight() const
{
    // The layout works from the top down, so the paragraphs with lines come first; the last of
    // them is found by halving. Reading a paragraph's own layout lays nothing out.
    QTextDocument *doc = document();
    const auto laidOut = [](const QTextBlock &block) { return block.layout() && block.layout()->lineCount() > 0; };
    int low = 0;
    int high = doc->blockCount() - 1;
    if (high < 0 || !laidOut(doc->firstBlock()))
        return 0;
    // The paragraph at low has lines and those after high have none. The middle is rounded up so
    // that low always advances: between 4 and 5 it is 5, whereas 4 would repeat for ever.
    while (low < high) {
        const int middle = low + (high - low + 1) / 2;
        if (laidOut(doc->findBlockByNumber(middle)))
            low = middle;
        else
            high = middle - 1;
    }
    const QTextLayout *layout = doc->findBlockByNumber(low).layout();
    return layout->position().y() + layout->boundingRect().bottom();
}

void ZoomTextView::updateScrollBars()
{
    const QSize vp = viewport()->size();
    // The wrap width counts even when the text is narrower; a picture or word wider than it makes
    // the document wider and the horizontal bar useful.
    const double width = (std::max(documentSize_.width(), double(document()->textWidth())) + 2 * inset_.width()) * scale_;
    // The size the layout last told grows a step at a time; whatever was laid out since (to
    // show or to reach a position) counts as well.
    const double textHeight = std::max(documentSize_.height(), laidOutHeight());
    const double height = (textHeight + 2 * inset_.height()) * scale_;
    verticalScrollBar()->setPageStep(vp.height());
    verticalScrollBar()->setSingleStep(20);
    // The last value shows the last page: a content height of 1000.2 in a 400 pixel viewport gives
    // a range up to 601. Content that fits gives zero and no scrolling.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(height)) - vp.height()));
    horizontalScrollBar()->setPageStep(vp.width());
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(width)) - vp.width()));
}

// The editing items are made once and kept, with their enabled state set anew at each call. The
// zoom items are taken out and rebuilt each time, so their check mark follows the present zoom.
// The view keeps the menu; callers must not delete it as their own.
QMenu *ZoomTextView::menuForEvent(const QPoint &)
{
    if (!contextMenu_) {
        contextMenu_ = new QMenu;
        // The translation context is the one of Qt's own text widgets, so Qt's translations supply
        // the titles.
        QAction *cutAction = contextMenu_->addAction(QApplication::translate("QWidgetTextControl", "Cu&t"));
        connect(cutAction, &QAction::triggered, this, &ZoomTextView::cut);
        cutAction->setObjectName(QStringLiteral("cut"));
        QAction *copyAction = contextMenu_->addAction(QApplication::translate("QWidgetTextControl", "&Copy"));
        connect(copyAction, &QAction::triggered, this, &ZoomTextView::copy);
        copyAction->setObjectName(QStringLiteral("copy"));
        QAction *pasteAction = contextMenu_->addAction(QApplication::translate("QWidgetTextControl", "&Paste"));
        connect(pasteAction, &QAction::triggered, this, &ZoomTextView::paste);
        pasteAction->setObjectName(QStringLiteral("paste"));
        contextMenu_->addSeparator();
        QAction *all = contextMenu_->addAction(QApplication::translate("QWidgetTextControl", "Select All"));
        connect(all, &QAction::triggered, this, &ZoomTextView::selectAll);
    }
    QMenu *menu = contextMenu_;
    const bool hasSelection = cursor_.hasSelection();
    // Items are recognised by object name, since their titles change with the language. Select All
    // has no name here and stays enabled.
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QLatin1String("cut"))
            action->setEnabled(hasSelection && editable_);
        else if (action->objectName() == QLatin1String("copy"))
            action->setEnabled(hasSelection);
        else if (action->objectName() == QLatin1String("paste"))
            action->setEnabled(editable_);
    }

    // A menu handed back again keeps no stale zoom items.
    const QList<QAction *> actions = menu->actions();
    // Walks a copy of the action list, as the menu's own list shrinks inside the loop.
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        QAction *action = *it;
        if (action->data().toString() != MenuMarker)
            continue;
        menu->removeAction(action);
        // A submenu owns its menu action, so deleting the submenu removes both; deleting the
        // action as well would free it twice.
        if (QMenu *submenu = action->menu())
            delete submenu;
        else
            delete action;
    }

    QAction *separator = menu->addSeparator();
    // The marker is what lets the next call find and remove this separator.
    separator->setData(MenuMarker);

    auto *zoomMenu = new QMenu(platform::localized(QStringLiteral("Zoom")), menu);
    auto addItem = [this, zoomMenu](const QString &title, int tag) {
        QAction *item = zoomMenu->addAction(title);
        // The tag carries the choice to menu_selectedZoomTextView: a percentage above zero, or -1
        // for storing the default.
        item->setProperty("tag", tag);
        connect(item, &QAction::triggered, this, [this, item] { menu_selectedZoomTextView(item); });
        return item;
    };
    for (int step : ZoomSteps) {
        QAction *item = addItem(QStringLiteral("%1%").arg(step), step);
        item->setCheckable(true);
        // A zoom reached by pinching, such as 1.1, matches no step, and then no item is checked.
        item->setChecked(zoomFactor_ * 100 == step);
    }
    zoomMenu->addSeparator();
    addItem(platform::localized(QStringLiteral("Set as Default")), -1);

    QAction *zoomItem = zoomMenu->menuAction();
    // Zero is a tag that the zoom handler ignores.
    zoomItem->setProperty("tag", 0);
    zoomItem->setData(MenuMarker);
    menu->addAction(zoomItem);
    return menu;
}

// A missing sender counts as tag 0 and does nothing. A tag of 150 gives the factor 1.5, laid out
// at once.
void ZoomTextView::menu_selectedZoomTextView(QAction *sender)
{
    const int tag = sender ? sender->property("tag").toInt() : 0;
    if (tag > 0) {
        zoomFactor_ = tag / 100.0;
        setZoom(zoomFactor_);
    } else if (tag == -1) {
        // Other views already open keep their zoom; the constructor reads this value for new ones.
        platform::UserDefaults::standard().setFloat(DefaultZoomFactorKey, float(zoomFactor_));
    }
}

void ZoomTextView::setContinuousSpellCheckingEnabled(bool enabled)
{
    // The choice is shared: the constructor of each later view reads the same key.
    platform::UserDefaults::standard().setBool(ContinuousSpellCheckingKey, enabled);
    continuousSpellChecking_ = enabled;
}

// Editing

platform::TextAttributes ZoomTextView::attributesForTypingAt(qsizetype position) const
{
    // A cursor reports the format of the character before it, so typing after a bold word goes on
    // in bold.
    QTextCursor at(document());
    at.setPosition(int(position));
    platform::TextAttributes attributes = storage_->attributesOfFormat(at.charFormat());
    // Typing next to a picture does not repeat the picture.
    attributes.remove(platform::TextAttribute::Attachment);
    return attributes;
}

QTextCharFormat ZoomTextView::typingFormat() const
{
    // An empty text has no neighbouring character to take a format from, so the separately kept
    // attributes are used.
    if (storage_->length() == 0)
        return storage_->charFormat(typingAttributes_);
    return storage_->charFormat(attributesForTypingAt(cursor_.selectionStart()));
}

// The one place where typing changes the document. Empty text means delete the selection.
// insertText has already checked editability, newlines and the delegate.
void ZoomTextView::replaceSelectionByTyping(const QString &text)
{
    QTextCursor c = cursor_;
    // Typing on from where the last typing stopped, with no other edit in between, joins its
    // undo step; anything else (a paste, a checkbox, a selection replaced) starts a new one.
    const bool deletes = text.isEmpty();
    const bool continues = !c.hasSelection() || deletes;
    // A backspace run moves left: after deleting 9 to 10 the run ends at 9, and the next
    // selection, 8 to 9, ends there too and joins. For typing it is the caret: "a" typed at 4 ends
    // the run at 5, where the next letter joins.
    const int runPoint = deletes ? std::max(c.selectionStart(), c.selectionEnd()) : c.position();
    // The undo step count is compared as well, because a paste or an undo in between changes it
    // even if the caret is back in the same place.
    const bool join = continues && typingRunEnd_ == runPoint && typingRunDeletes_ == deletes
                      && typingRunUndoSteps_ == document()->availableUndoSteps();
    // Either call opens an edit block that the endEditBlock below closes, so no return may come
    // between them.
    if (join)
        c.joinPreviousEditBlock();
    else
        c.beginEditBlock();
    if (deletes)
        c.removeSelectedText();
    else
        c.insertText(text, typingFormat());
    c.endEditBlock();
    // Noted after the block is closed, so that the next call compares with the finished state.
    typingRunEnd_ = c.position();
    typingRunDeletes_ = deletes;
    typingRunUndoSteps_ = document()->availableUndoSteps();
    setCursorAndNotify(c);
    ensureCursorVisible();
    // Told last, when text, caret and scroll position already agree.
    if (delegate_)
        delegate_->textDidChange();
}

// The gate for typed input, deletions and plain pastes. Empty text deletes the selection and does
// nothing without one. The delegate sees the text with its line breaks already made "\n" and can
// refuse the change.
void ZoomTextView::insertText(const QString &typed)
{
    if (!editable_)
        return;
    const QString text = normalizedNewlines(typed);
    const TextRange range = selectedRange();
    if (text.isEmpty() && range.length == 0)
        return;
    if (delegate_ && !delegate_->textViewShouldChangeTextInRange(range, text))
        return;
    replaceSelectionByTyping(text);
}

void ZoomTextView::deleteBackward()
{
    deleteCharacter(QTextCursor::PreviousCharacter);
}

void ZoomTextView::deleteForward()
{
    deleteCharacter(QTextCursor::NextCharacter);
}

void ZoomTextView::deleteCharacter(QTextCursor::MoveOperation direction)
{
    if (!editable_)
        return;
    // The selection goes; without one, the character on that side of the caret.
    if (!cursor_.hasSelection()) {
        QTextCursor c = cursor_;
        c.movePosition(direction, QTextCursor::KeepAnchor);
        // At the start or end of the text there is nothing to take on that side.
        if (!c.hasSelection())
            return;
        // The character becomes the selection, so the deletion takes the same path, delegate
        // included, as deleting selected text.
        cursor_ = c;
    }
    insertText(QString());
}

// Writes the bare characters, without their attributes. Used for copying and for the data of a
// drag.
bool ZoomTextView::writeSelectionToPasteboard(platform::Pasteboard &pasteboard)
{
    const TextRange range = selectedRange();
    pasteboard.declareTypes({platform::PasteboardType::String});
    return pasteboard.setString(storage_->string().mid(range.location, range.length), platform::PasteboardType::String);
}

bool ZoomTextView::readSelectionFromPasteboard(const platform::Pasteboard &pasteboard)
{
    // The false result matters to dropEvent, which then refuses the drop. An empty string still
    // counts as read.
    const auto string = pasteboard.stringForType(platform::PasteboardType::String);
    if (!string)
        return false;
    TextViewCoordinates::pasteText(*this, *string);
    return true;
}

void ZoomTextView::copy()
{
    // Without a selection the pasteboard keeps what it has.
    if (!cursor_.hasSelection())
        return;
    writeSelectionToPasteboard(platform::Pasteboard::generalPasteboard());
}

void ZoomTextView::cut()
{
    if (!cursor_.hasSelection() || !editable_)
        return;
    // Copied first, since the deletion empties the selection.
    copy();
    insertText(QString());
}

void ZoomTextView::paste()
{
    if (!editable_)
        return;
    platform::Pasteboard &general = platform::Pasteboard::generalPasteboard();
    // The pasteboard object is brought up to date from the clipboard before anything is read from
    // it.
    general.readFromClipboard();
    readSelectionFromPasteboard(general);
}

void ZoomTextView::undo()
{
    if (!editable_)
        return;
    QTextCursor c = cursor_;
    // The document moves the given cursor to where the undone change was, and the view's caret
    // follows it.
    document()->undo(&c);
    setCursorAndNotify(c);
    ensureCursorVisible();
    // Undo does not pass through insertText, so the delegate is told here.
    if (delegate_)
        delegate_->textDidChange();
}

void ZoomTextView::redo()
{
    if (!editable_)
        return;
    QTextCursor c = cursor_;
    // Works as undo does, with the cursor put at the change made again.
    document()->redo(&c);
    setCursorAndNotify(c);
    ensureCursorVisible();
    if (delegate_)
        delegate_->textDidChange();
}

QString ZoomTextView::undoActionName() const
{
    // The count of steps identifies the step that the next undo would take back. After a paste is
    // undone the lower count no longer finds "Paste"; redoing it finds the name again. Unnamed
    // steps give an empty string.
    return undoNames_.value(document()->availableUndoSteps());
}

void ZoomTextView::setUndoActionName(const QString &name)
{
    // Call right after the edit, while the count still stands for it.
    undoNames_.insert(document()->availableUndoSteps(), name);
}

// Web and mail addresses pass, in upper or lower case; every other scheme, such as file, is
// refused.
bool ZoomTextView::shouldOpenLinkDirectly(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// False also when there is no link or its scheme is refused; the mouse press then goes on to place
// the caret.
bool ZoomTextView::openLinkAt(qsizetype index)
{
    if (index < 0 || index >= storage_->length())
        return false;
    const QString link = storage_->attributesAt(index).link();
    if (link.isEmpty())
        return false;
    const QUrl url(link);
    if (!shouldOpenLinkDirectly(url))
        return false;
    return QDesktopServices::openUrl(url);
}

// Geometry

QPointF ZoomTextView::documentPointFromViewport(const QPointF &viewportPoint) const
{
    // Scrolling is in pixels and the inset in document units, so the order counts: y 30 scrolled
    // by 90 at 1.5 with an inset of 10 is (30 + 90) / 1.5 - 10 = 70.
    const QPointF scrolled = viewportPoint + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return scrolled / scale_ - QPointF(inset_.width(), inset_.height());
}

QRectF ZoomTextView::viewportRectFromDocument(const QRectF &documentRect) const
{
    // The steps above in reverse: (70 + 10) * 1.5 - 90 = 30. Keep both in step with the painter's
    // transformations in paintEvent.
    const QRectF content = documentRect.translated(inset_.width(), inset_.height());
    return QRectF(content.topLeft() * scale_ - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()),
                  content.size() * scale_);
}

QRectF ZoomTextView::caretRect() const
{
    QRectF r = TextViewCoordinates::rectForCharRange(document(), {cursor_.position(), 0});
    // A paragraph without lines yields an empty rectangle; the font's height keeps the caret
    // visible.
    if (r.height() <= 0)
        r.setHeight(QFontMetricsF(font()).height());
    r.setWidth(1);
    return r;
}

int ZoomTextView::cursorPositionAt(const QPointF &viewportPoint) const
{
    const int hit = document()->documentLayout()->hitTest(documentPointFromViewport(viewportPoint), Qt::FuzzyHit);
    const int length = int(storage_->length());
    // No hit means the end of the text; other hits are kept within the characters of the storage.
    return hit < 0 ? length : std::clamp(hit, 0, length);
}

void ZoomTextView::scrollRangeToVisible(TextRange range)
{
    // Finding the rectangle lays the text out that far, so the scroll range set next can reach it.
    const QRectF r = viewportRectFromDocument(TextViewCoordinates::rectForCharRange(document(), range));
    updateScrollBars();
    const QSize vp = viewport()->size();
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    if (r.top() < 0)
        v->setValue(v->value() + int(std::floor(r.top())));
    else if (r.bottom() > vp.height())
        v->setValue(v->value() + int(std::ceil(std::min(r.bottom() - vp.height(), r.top()))));
    if (r.left() < 0)
        h->setValue(h->value() + int(std::floor(r.left())));
    else if (r.right() > vp.width())
        h->setValue(h->value() + int(std::ceil(r.right() - vp.width())));
}

void ZoomTextView::ensureCursorVisible()
{
    // An empty range stands for the caret.
    scrollRangeToVisible({cursor_.position(), 0});
}

QSize ZoomTextView::sizeHint() const
{
    return {300, 200};
}

// Painting and events

void ZoomTextView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), background_.isValid() ? background_ : QColor(Qt::white));
    // Scroll in pixels, then scale, then the inset in document units, the same order as in
    // viewportRectFromDocument. From here on the painter works in document coordinates.
    painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    painter.scale(scale_, scale_);
    painter.translate(inset_.width(), inset_.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // The visible part in document units, so the layout can skip what lies outside it.
    const QRectF clip(documentPointFromViewport(QPointF(0, 0)), QSizeF(viewport()->size()) / scale_);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = clip;
    context.palette = palette();
    // Text without a colour of its own is black whatever the desktop's palette, as the page has
    // its own background.
    context.palette.setColor(QPalette::Text, Qt::black);
    // A position of -1 draws no caret: without focus, in the off phase, in a read-only view or
    // while text is selected.
    context.cursorPosition = (hasFocus() && caretShown_ && editable_ && !cursor_.hasSelection()) ? cursor_.position() : -1;
    if (cursor_.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor_;
        selection.format.setBackground(palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
        selection.format.setForeground(palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
        context.selections.append(selection);
    }
    document()->documentLayout()->draw(&painter, context);
    drawOverlay(painter, clip);
    if (dropCaret_ >= 0) {
        // Divided by the scale, the drop mark is one pixel wide at any zoom.
        const QRectF r = TextViewCoordinates::rectForCharRange(document(), {dropCaret_, 0});
        painter.fillRect(QRectF(r.x(), r.y(), 1 / scale_, r.height()), Qt::black);
    }
}

// Draws nothing here. paintEvent calls it after the text and before the drop mark, with the
// painter in document coordinates and the visible part as the rectangle.
void ZoomTextView::drawOverlay(QPainter &, const QRectF &) {}

void ZoomTextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width lays the whole text out again; a new height does not need that.
    if (document()->textWidth() != layoutWidth())
        document()->setTextWidth(layoutWidth());
    updateScrollBars();
}

// Repaints the whole viewport from the new scroll values instead of moving pixels; the distances
// are not needed.
void ZoomTextView::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Caret and selection changes go through here so that the caret shows at once and the old
// selection is repainted. It does not scroll; callers that need that call ensureCursorVisible.
void ZoomTextView::setCursorAndNotify(const QTextCursor &cursor)
{
    cursor_ = cursor;
    restartBlink();
    viewport()->update();
}

void ZoomTextView::restartBlink()
{
    // The caret is solid right after a move, and the timer starts a full phase anew. Without focus
    // the timer stays off.
    caretShown_ = true;
    if (hasFocus())
        blinkTimer_.start();
}

void ZoomTextView::onContentsChange(int, int, int)
{
    viewport()->update();
}

void ZoomTextView::onTextReplaced()
{
    // A new text opens at its start; asking for a place further on would lay the text out up
    // to there at once.
    cursor_ = QTextCursor(document());
    // The old drop position may not exist in the new text.
    dropCaret_ = -1;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    restartBlink();
    viewport()->update();
}

void ZoomTextView::moveCursor(QTextCursor::MoveOperation op, bool keepAnchor, int count)
{
    QTextCursor c = cursor_;
    // With 3 to 8 selected, Left goes to 3 and Right to 8, not one character further. Word moves
    // and moves with Shift do not collapse it this way.
    if (!keepAnchor && c.hasSelection() && (op == QTextCursor::Left || op == QTextCursor::Right)) {
        // An arrow collapses the selection to its side.
        c.setPosition(op == QTextCursor::Left ? c.selectionStart() : c.selectionEnd());
    } else {
        c.movePosition(op, keepAnchor ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor, count);
    }
    setCursorAndNotify(c);
    ensureCursorVisible();
}

void ZoomTextView::pageMove(int direction, bool keepAnchor)
{
    // Taken before scrolling, as the caret should keep its height in the window.
    const QRectF caret = viewportRectFromDocument(caretRect());
    const QPointF target(caret.center().x(), caret.center().y() + direction * viewport()->height());
    // Lay the text out as far as the page scrolled to, so the range reaches it.
    document()->documentLayout()->hitTest(documentPointFromViewport(QPointF(0, viewport()->height() * (direction > 0 ? 2 : 0))),
                                          Qt::FuzzyHit);
    updateScrollBars();
    QScrollBar *v = verticalScrollBar();
    v->setValue(v->value() + direction * v->pageStep());
    QTextCursor c = cursor_;
    // Less the page just scrolled, the target is the caret's old place in the viewport, now over
    // other text: a caret at 120 in a 400 pixel view aims at 520 and is looked up at 120.
    c.setPosition(cursorPositionAt(target - QPointF(0, direction * v->pageStep()) + QPointF(0, 0)),
                  keepAnchor ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setCursorAndNotify(c);
}

void ZoomTextView::keyPressEvent(QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Standard shortcuts are tested before single keys, so the platform's own key bindings win
    // over the switch below.
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else {
        switch (event->key()) {
        case Qt::Key_Left:
            moveCursor(ctrl ? QTextCursor::WordLeft : QTextCursor::Left, shift);
            break;
        case Qt::Key_Right:
            moveCursor(ctrl ? QTextCursor::WordRight : QTextCursor::Right, shift);
            break;
        case Qt::Key_Up:
            moveCursor(QTextCursor::Up, shift);
            break;
        case Qt::Key_Down:
            moveCursor(QTextCursor::Down, shift);
            break;
        case Qt::Key_Home:
            moveCursor(ctrl ? QTextCursor::Start : QTextCursor::StartOfLine, shift);
            break;
        case Qt::Key_End:
            moveCursor(ctrl ? QTextCursor::End : QTextCursor::EndOfLine, shift);
            break;
        case Qt::Key_PageUp:
            pageMove(-1, shift);
            break;
        case Qt::Key_PageDown:
            pageMove(1, shift);
            break;
        case Qt::Key_Backspace:
            deleteBackward();
            break;
        case Qt::Key_Delete:
            deleteForward();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            insertText(QStringLiteral("\n"));
            break;
        case Qt::Key_Tab:
            insertText(QStringLiteral("\t"));
            break;
        default: {
            const QString text = event->text();
            // Control and Meta combinations are commands and not text, even where the event
            // carries a character.
            const bool printable = !text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
                && text.at(0).isPrint();
            if (printable) {
                insertText(text);
            } else {
                // An ignored key goes on to the parent widget; the return keeps it from being
                // accepted below.
                event->ignore();
                return;
            }
        }
        }
    }
    event->accept();
}

void ZoomTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPointF pos = event->position();
    if (event->modifiers() & Qt::ControlModifier) {
        // An opened link ends the press, leaving caret and selection alone.
        if (const auto index = TextViewCoordinates::charIndexOn(*this, pos); index && openLinkAt(*index))
            return;
    }
    const int position = cursorPositionAt(pos);
    const TextRange selection = selectedRange();
    // Strictly inside the selection: moving the caret now would lose what may be dragged, so the
    // press waits for a move or a release. With 3 to 8 selected, positions 4 to 7 count.
    if (selection.length > 0 && !(event->modifiers() & Qt::ShiftModifier) && position > selection.location
        && position < selection.end()) {
        dragPending_ = true;
        pressPoint_ = pos.toPoint();
        return;
    }
    QTextCursor c = cursor_;
    // Shift keeps the anchor, so the selection stretches to the point pressed.
    c.setPosition(position, (event->modifiers() & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setCursorAndNotify(c);
    selectingByMouse_ = true;
}

void ZoomTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (dragPending_) {
        if ((event->position().toPoint() - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared first, because the drag runs its own event loop before the call returns.
            dragPending_ = false;
            startDragOfSelection();
        }
        return;
    }
    if (selectingByMouse_) {
        QTextCursor c = cursor_;
        c.setPosition(cursorPositionAt(event->position()), QTextCursor::KeepAnchor);
        setCursorAndNotify(c);
        // Scrolls along when the pointer leaves the viewport.
        ensureCursorVisible();
    }
}

void ZoomTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragPending_) {
        // A click inside the selection that did not become a drag places the caret.
        dragPending_ = false;
        QTextCursor c = cursor_;
        c.setPosition(cursorPositionAt(event->position()));
        setCursorAndNotify(c);
    }
    selectingByMouse_ = false;
}

void ZoomTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QTextCursor c = cursor_;
    c.setPosition(cursorPositionAt(event->position()));
    // selectingByMouse_ stays off, so moving the mouse with the button still down keeps the word
    // selected.
    c.select(QTextCursor::WordUnderCursor);
    setCursorAndNotify(c);
}

void ZoomTextView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // A usual wheel notch is 120 units, which makes 0.1: one notch takes 100% to 110%.
        magnifyWithEvent(event->angleDelta().y() / 1200.0);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void ZoomTextView::contextMenuEvent(QContextMenuEvent *event)
{
    // popup returns at once, so the menu has to outlive this call.
    if (QMenu *menu = menuForEvent(event->pos()))
        menu->popup(event->globalPos());
}

void ZoomTextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void ZoomTextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // An unfocused view paints no caret, so there is nothing to blink.
    blinkTimer_.stop();
    viewport()->update();
}

void ZoomTextView::inputMethodEvent(QInputMethodEvent *event)
{
    // Text still being composed is not inserted; the committed text takes the path of typing,
    // delegate included.
    if (!event->commitString().isEmpty())
        insertText(event->commitString());
    event->accept();
}

QVariant ZoomTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return editable_;
    case Qt::ImCursorRectangle:
        // The rectangle is wanted in the widget's coordinates, so the viewport's offset is added.
        return viewportRectFromDocument(caretRect()).translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return cursor_.positionInBlock();
    case Qt::ImAnchorPosition:
        // Relative to the paragraph, because the surrounding text given below is that paragraph's.
        return cursor_.anchor() - cursor_.block().position();
    case Qt::ImSurroundingText:
        return cursor_.block().text();
    case Qt::ImCurrentSelection:
        return cursor_.selectedText();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

bool ZoomTextView::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            magnifyWithEvent(gesture->value());
            return true;
        }
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys belong to the view while it has focus.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) || key->matches(QKeySequence::Paste)
            || key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)
            || key->matches(QKeySequence::SelectAll)) {
            // An accepted override makes Qt deliver the key as an ordinary key press instead of
            // firing a menu shortcut with the same keys.
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool ZoomTextView::viewportEvent(QEvent *e)
{
    // Gestures over the text reach the viewport first; they are handed to the view's own handler.
    if (e->type() == QEvent::NativeGesture)
        return event(e);
    QEvent *event = e;
    return QAbstractScrollArea::viewportEvent(event);
}

void ZoomTextView::startDragOfSelection()
{
    platform::Pasteboard pasteboard;
    if (!writeSelectionToPasteboard(pasteboard))
        return;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the data, hence the release.
    drag->setMimeData(pasteboard.toMimeData().release());
    // Set before exec, which blocks until the drop is over: dropEvent reads both while it runs.
    dragRange_ = selectedRange();
    draggingOut_ = true;
    // Drops elsewhere copy; a drop into this view moves (see dropEvent).
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    draggingOut_ = false;
}

void ZoomTextView::dragEnterEvent(QDragEnterEvent *event)
{
    // Any data is let in here; whether it can be read shows at the drop.
    if (editable_ && !event->mimeData()->formats().isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void ZoomTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!editable_) {
        event->ignore();
        return;
    }
    // The mark drawn by paintEvent follows the pointer; -1 stands for none.
    dropCaret_ = cursorPositionAt(event->position());
    viewport()->update();
    event->acceptProposedAction();
}

void ZoomTextView::dragLeaveEvent(QDragLeaveEvent *)
{
    dropCaret_ = -1;
    viewport()->update();
}

void ZoomTextView::dropEvent(QDropEvent *event)
{
    dropCaret_ = -1;
    if (!editable_) {
        event->ignore();
        return;
    }
    const int position = cursorPositionAt(event->position());
    const bool internal = event->source() == this && draggingOut_;
    // Dropping the text onto itself, ends included, changes nothing.
    if (internal && position >= dragRange_.location && position <= dragRange_.end()) {
        event->ignore();
        viewport()->update();
        return;
    }
    const qsizetype before = storage_->length();
    // The empty selection makes the paste insert instead of replacing what was selected.
    setSelectedRange({position, 0});
    if (!readSelectionFromPasteboard(platform::Pasteboard::fromMimeData(*event->mimeData()))) {
        event->ignore();
        return;
    }
    if (internal && !(event->modifiers() & Qt::ControlModifier)) {
        // A move inside the note: take the dragged text away from where it was.
        TextRange source = dragRange_;
        // An insertion before the source pushes it right: 10 to 13 dropped at 4 in a text of 20
        // makes the length 23, so 13 to 16 is removed. Dropped at 15, the source stays at 10. With
        // Control held nothing is removed.
        if (position <= source.location)
            source.location += storage_->length() - before;
        storage_->replaceCharacters(source, QString());
        draggingOut_ = false;
    }
    // Reported as a copy, so that a source elsewhere keeps its text; a move inside the view is
    // already complete.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
