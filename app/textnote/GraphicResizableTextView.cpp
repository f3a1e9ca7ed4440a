/*
 * Shows note text in which pictures are attachment characters drawn by cells and checkboxes are
 * ordinary characters. Text enters through setText or a paste, where the shared converter binds
 * picture cells to this view, and the selection leaves through the same converter. Bound cells are
 * fitted to the viewport, and a changed zoom on text already shown must be followed by a new
 * layout. A left press on a bound picture selects it and arms a drag, which a later move starts or
 * the release drops; elsewhere the press may toggle a checkbox. Checkbox edits need an editable
 * view and the delegate's consent.
 */
#include "app/textnote/GraphicResizableTextView.h"

#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/RBGraphicAttachmentCell.h"
#include "app/textnote/TextViewCoordinates.h"
#include "platform/bundle/Bundle.h"
#include "platform/pasteboard/Pasteboard.h"
#include "platform/text/TextStorage.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QTextBoundaryFinder>
#include <QTextDocument>

using platform::TextRange;

namespace {

// The store keeps the emoji font's PostScript name, so notes read elsewhere keep it; the
// storage shows it with the local colour emoji font.
const QString EmojiPostScriptName = QStringLiteral("AppleColorEmoji");
// Only looked up among the installed families; the name written into the text is
// EmojiPostScriptName.
const QString EmojiDisplayFamily = QStringLiteral("Noto Color Emoji");

// Both checkbox states show in one font, so ticking a box moves no text: this family has the
// glyphs of both (the emoji font lacks the empty box). Characters it lacks keep their font.
const QString CheckboxDisplayFamily = QStringLiteral("DejaVu Sans");

const QString &checkboxDisplayCharacters()
{
    // Built once, on the first construction of a view, when the application object that
    // QFontDatabase needs exists. A font installed later goes unnoticed until restart.
    static const QString characters = [] {
        QString shown;
        // Without this test QFont would quietly resolve to a substitute family, and the glyph
        // check below would describe the wrong font.
        if (!QFontDatabase::hasFamily(CheckboxDisplayFamily))
            return shown;
        const QRawFont font = QRawFont::fromFont(QFont(CheckboxDisplayFamily));
        const QString all = platform::localized(QStringLiteral("CheckboxOff")) + platform::localized(QStringLiteral("CheckboxOn"))
            + platform::localized(QStringLiteral("CheckboxOffs")) + platform::localized(QStringLiteral("CheckboxOns"));
        // Whole code points are tested, so a surrogate pair counts as one character. The variation
        // selectors U+FE0E and U+FE0F are left out: U+2611 U+FE0F would add U+2611 alone.
        for (char32_t c : all.toUcs4()) {
            if (c != 0xFE0E && c != 0xFE0F && font.supportsCharacter(c))
                shown += QString::fromUcs4(&c, 1);
        }
        return shown;
    }();
    return characters;
}

// Null when the attachment has no cell or one of another class, so callers must test the result.
// The pointer shares no ownership and is good only while the attachment keeps its cell.
RBGraphicAttachmentCell *pictureCell(const platform::TextAttachment &attachment)
{
    return dynamic_cast<RBGraphicAttachmentCell *>(attachment.cell().get());
}

} // namespace

GraphicResizableTextView::GraphicResizableTextView(QWidget *parent) : ZoomTextView(parent)
{
    textStorage()->setDisplayFamily(CheckboxDisplayFamily, checkboxDisplayCharacters());
}

void GraphicResizableTextView::setText(const platform::AttributedString &text)
{
    // Fitting happens before the text reaches the storage, so its first layout already has the
    // final picture sizes. The cells are changed in place although text is const. With no width
    // yet there is nothing to fit to, and resizeEvent does it later.
    if (viewport()->width() > 0) {
        const QSizeF fit = pictureFitSize();
        for (const platform::AttributedString::Run &run : text.runs()) {
            const std::optional<platform::TextAttachment> &attachment = run.attributes.attachment();
            if (RBGraphicAttachmentCell *cell = attachment ? pictureCell(*attachment) : nullptr; cell && cell->textView() == this)
                cell->fitToSize(fit);
        }
    }
    textStorage()->setAttributedString(text);
}

QSizeF GraphicResizableTextView::pictureFitSize() const
{
    // Cells measure in points; the view in device-independent pixels. The picture fits inside
    // the text's margins, so it is never cut off at the right.
    const double perPoint = textStorage()->pixelsPerPoint();
    // A viewport of 800 by 600 pixels with an inset of 10 and 2 pixels per point gives (800 - 20)
    // / 2 = 390 by 300 points. A viewport narrower than its margins gives width 0, not a negative
    // one.
    const QSizeF inside(std::max(0.0, viewport()->width() - 2 * textContainerInset().width()), viewport()->height());
    return perPoint > 0 ? inside / perPoint : inside;
}

bool GraphicResizableTextView::writeSelectionToPasteboard(platform::Pasteboard &pasteboard)
{
    return AttachmentCellConverter::sharedAttachmentCellConverter().writeAttributedString(
        textStorage()->attributedSubstring(selectedRange()), pasteboard);
}

bool GraphicResizableTextView::readSelectionFromPasteboard(const platform::Pasteboard &pasteboard)
{
    AttachmentCellConverter &converter = AttachmentCellConverter::sharedAttachmentCellConverter();
    // No dragging information is passed, so promised files cannot be fetched on this path.
    const AttachmentCellConverter::PasteboardText text = converter.readTextFromPasteboard(pasteboard, nullptr);
    if (const auto *attributed = std::get_if<platform::AttributedString>(&text)) {
        // Binding the cells to this view matters beyond drawing: fitCells and boundCellAt pass
        // over cells that belong to no view or to another one.
        const auto converted = converter.convertFromAttributedString(*attributed, this);
        TextViewCoordinates::pasteText(*this, converted ? *converted : *attributed);
        return true;
    }
    if (const auto *plain = std::get_if<QString>(&text)) {
        TextViewCoordinates::pasteText(*this, *plain);
        return true;
    }
    return false;
}

QStringList GraphicResizableTextView::namesOfPromisedFilesDroppedAtDestination(const QString &folder)
{
    // The promises live in the shared converter, not in this view, so a later copy from another
    // view replaces the ones made here.
    return AttachmentCellConverter::sharedAttachmentCellConverter().namesOfPromisedFilesDroppedAtDestination(folder);
}

QMenu *GraphicResizableTextView::menuForEvent(const QPoint &pos)
{
    QMenu *menu = ZoomTextView::menuForEvent(pos);
    if (const auto index = TextViewCoordinates::charIndexOn(*this, pos)) {
        if (const auto attachment = textStorage()->attachmentAt(*index)) {
            if (RBGraphicAttachmentCell *cell = pictureCell(*attachment)) {
                // With the picture's own character selected,
                // graphicAttachmentCellArrayInSelectedRange answers the cell under the pointer and
                // not an earlier selection.
                setSelectedRange({*index, 1});
                cell->customizeContextualMenu(menu, this);
            }
        }
    }
    // Clears marked checkbox items already in the menu, so that exactly one remains after the new
    // one is added. The loop walks a copy of the action list, which keeps the iterators valid
    // while actions are removed and deleted.
    const QList<QAction *> actions = menu->actions();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
        if ((*it)->data().toString() == CheckboxMenuMarker) {
            menu->removeAction(*it);
            delete *it;
        }
    }
    QAction *item = menu->addAction(platform::localized(QStringLiteral("Insert Checkbox")));
    item->setToolTip(platform::localized(QStringLiteral("Insert Checkbox Tooltip")));
    item->setProperty("tag", -1);
    item->setData(CheckboxMenuMarker);
    item->setEnabled(isEditable());
    connect(item, &QAction::triggered, this, &GraphicResizableTextView::insertCheckbox);
    return menu;
}

void GraphicResizableTextView::insertCheckbox()
{
    const qsizetype at = selectedRange().location;
    const QString checkbox = platform::localized(QStringLiteral("CheckboxOff"));
    // Needs the delegate's consent; no delegate, no checkbox.
    if (!isEditable() || checkbox.isEmpty() || !delegate()
        || !delegate()->textViewShouldChangeTextInRange({at, 0}, checkbox))
        return;

    platform::TextStorage *storage = textStorage();
    // The checkbox looks like the character before it: at 5 it copies character 4, at 0 character
    // 0, and in an empty note the typing attributes.
    platform::TextAttributes attributes =
        storage->length() == 0 ? typingAttributes() : storage->attributesAt(at > 0 ? at - 1 : 0);
    // Attributes copied from a neighbouring picture or link would otherwise make the checkbox part
    // of that picture or link.
    attributes.remove(platform::TextAttribute::Attachment);
    attributes.remove(platform::TextAttribute::Link);
    platform::AttributedString text(checkbox, attributes);
    if (QFontDatabase::families().contains(EmojiDisplayFamily)) {
        platform::TextFont emoji;
        emoji.pointSize = attributes.font() ? attributes.font()->pointSize : platform::TextFont().pointSize;
        emoji.postScriptName = EmojiPostScriptName;
        platform::TextAttributes first = attributes;
        first.setFont(emoji);
        // Only the first UTF-16 unit takes the emoji font; whatever follows it in the localized
        // string keeps the surrounding font.
        text.setAttributes(first, {0, 1});
    }
    // The checkbox goes in front of a selection and is one undo step of its own.
    setSelectedRange({at, 0});
    storage->replaceCharacters({at, 0}, text);
    setSelectedRange({at + text.length(), 0});
}

// Keeps text typed after a checkbox from inheriting the emoji font. Only the font is exchanged;
// the other attributes stay as the base class chose them.
platform::TextAttributes GraphicResizableTextView::attributesForTypingAt(qsizetype position) const
{
    platform::TextAttributes attributes = ZoomTextView::attributesForTypingAt(position);
    const std::optional<platform::TextFont> &font = attributes.font();
    if (!font || font->postScriptName != EmojiPostScriptName)
        return attributes;
    // The nearest character before that is not in the emoji font gives the font; the default
    // font when there is none.
    const QString text = textStorage()->string();
    // The search stays in the paragraph. For "a" and a checkbox with position 2, index 1 has the
    // emoji font and index 0 gives its own. A line break ends the search only after its own font
    // has been tried.
    for (qsizetype i = std::min(position, text.size()) - 1; i >= 0; --i) {
        const std::optional<platform::TextFont> before = textStorage()->attributesAt(i).font();
        if (before && before->postScriptName != EmojiPostScriptName) {
            attributes.setFont(before);
            return attributes;
        }
        if (text.at(i) == QLatin1Char('\n'))
            break;
    }
    attributes.setFont(typingAttributes().font());
    return attributes;
}

bool GraphicResizableTextView::toggleCheckboxAt(qsizetype index)
{
    platform::TextStorage *storage = textStorage();
    if (!isEditable() || index < 0 || index >= storage->length())
        return false;
    const QString string = storage->string();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    // The index may point into the middle of a character, so the range is widened to the whole
    // grapheme. For U+2611 U+FE0F at 4, a click on index 5 steps back to 4, the next boundary is
    // 6, and the range is {4, 2}.
    finder.setPosition(int(index));
    if (!finder.isAtBoundary())
        finder.toPreviousBoundary();
    const qsizetype start = finder.position();
    const qsizetype end = finder.toNextBoundary();
    if (start < 0 || end <= start)
        return false;
    const TextRange range{start, end - start};
    const QString sequence = string.mid(range.location, range.length);

    QString replacement;
    // CheckboxOffs and CheckboxOns list the recognised forms of each state. Whichever form is
    // found, the replacement is the one standard form of the opposite state.
    if (platform::localized(QStringLiteral("CheckboxOffs")).contains(sequence))
        replacement = platform::localized(QStringLiteral("CheckboxOn"));
    else if (platform::localized(QStringLiteral("CheckboxOns")).contains(sequence))
        replacement = platform::localized(QStringLiteral("CheckboxOff"));
    else
        return false;
    // The delegate is asked last, with the final range and text, so clicks on ordinary characters
    // never reach it.
    if (replacement.isEmpty() || !delegate() || !delegate()->textViewShouldChangeTextInRange(range, replacement))
        return false;
    setSelectedRange(range);
    // The replacement takes over the replaced character's attributes (the emoji font stays).
    storage->replaceCharacters(range, replacement);
    return true;
}

RBGraphicAttachmentCell *GraphicResizableTextView::boundCellAt(qsizetype index) const
{
    const auto attachment = textStorage()->attachmentAt(index);
    if (!attachment)
        return nullptr;
    RBGraphicAttachmentCell *cell = pictureCell(*attachment);
    // A picture not bound to this view gives null, so mousePressEvent leaves it to the ordinary
    // text handling.
    return cell && cell->textView() == this ? cell : nullptr;
}

void GraphicResizableTextView::graphicAttachmentCellUpdated(RBGraphicAttachmentCell *)
{
    // A resized cell can move all the text after it, so the whole layout is dropped whichever cell
    // changed.
    textStorage()->invalidateLayout();
    viewport()->update();
}

// Unlike fitCells, this also answers cells that are not bound to this view.
QList<RBGraphicAttachmentCell *> GraphicResizableTextView::graphicAttachmentCellArrayInRange(TextRange range) const
{
    QList<RBGraphicAttachmentCell *> cells;
    if (range.length == 0)
        return cells;
    for (const auto &[index, attachment] : textStorage()->attachmentsInRange(range)) {
        if (RBGraphicAttachmentCell *cell = pictureCell(attachment))
            cells.append(cell);
    }
    return cells;
}

QList<RBGraphicAttachmentCell *> GraphicResizableTextView::graphicAttachmentCellArrayInSelectedRange() const
{
    return graphicAttachmentCellArrayInRange(selectedRange());
}

void GraphicResizableTextView::graphicAttachmentCellDragged(RBGraphicAttachmentCell *, quint32)
{
    // The selection, which the click set to the cell's character, is what is dragged.
    startDragOfSelection();
}

void GraphicResizableTextView::fitCellsToSize(const QSizeF &size)
{
    if (fitCells(size))
        textStorage()->invalidateLayout();
}

// Takes points, as pictureFitSize gives them, and answers whether a zoom changed. It leaves the
// layout alone so that resizeEvent can avoid laying out twice.
bool GraphicResizableTextView::fitCells(const QSizeF &size)
{
    bool changed = false;
    for (const auto &[index, attachment] : textStorage()->attachmentsInRange(TextViewCoordinates::fullRange(*this))) {
        RBGraphicAttachmentCell *cell = pictureCell(attachment);
        if (!cell || cell->textView() != this)
            continue;
        const float before = cell->zoomScale();
        cell->fitToSize(size);
        changed |= cell->zoomScale() != before;
    }
    return changed;
}

void GraphicResizableTextView::resizeEvent(QResizeEvent *event)
{
    // Cells are fitted before the base class runs, so a layout it triggers already uses the new
    // sizes. If only the height shrinks, the text width stays equal and pictures may still change,
    // which is why the layout is then invalidated by hand.
    const bool cellsChanged = fitCells(pictureFitSize());
    const qreal widthBefore = document()->textWidth();
    ZoomTextView::resizeEvent(event);
    // A new width lays every paragraph out again, cells included.
    if (cellsChanged && document()->textWidth() == widthBefore)
        textStorage()->invalidateLayout();
    viewport()->update();
}

void GraphicResizableTextView::mousePressEvent(QMouseEvent *event)
{
    // Drops a drag left armed by a press whose release never arrived.
    pendingCellDrag_.reset();
    if (event->button() == Qt::LeftButton && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        if (const auto index = TextViewCoordinates::charIndexOn(*this, event->position())) {
            if (RBGraphicAttachmentCell *cell = boundCellAt(*index)) {
                // A bound picture selects itself; a drag right after drags it.
                setSelectedRange({*index, 1});
                pendingCellDrag_ = PendingCellDrag{cell, quint32(*index), event->position().toPoint()};
                // The base class does not see this press, so the move and release handlers keep
                // the rest of the gesture from it too.
                return;
            }
            // The result is ignored on purpose of flow: toggled or not, the press goes on to the
            // base class.
            toggleCheckboxAt(*index);
        }
    }
    ZoomTextView::mousePressEvent(event);
}

void GraphicResizableTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (pendingCellDrag_) {
        // With a start distance of 10, moving 6 right and 4 down starts the drag. Shorter moves
        // are swallowed, so they select no text.
        if ((event->buttons() & Qt::LeftButton)
            && (event->position().toPoint() - pendingCellDrag_->pressPoint).manhattanLength()
                >= QApplication::startDragDistance()) {
            // Copied and cleared before the drag starts, so that moves arriving meanwhile cannot
            // start a second one.
            const PendingCellDrag pending = *pendingCellDrag_;
            pendingCellDrag_.reset();
            graphicAttachmentCellDragged(pending.cell, pending.index);
        }
        return;
    }
    ZoomTextView::mouseMoveEvent(event);
}

void GraphicResizableTextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (pendingCellDrag_) {
        pendingCellDrag_.reset();
        return;
    }
    ZoomTextView::mouseReleaseEvent(event);
}

void GraphicResizableTextView::keyPressEvent(QKeyEvent *event)
{
    // Other modifiers, such as the keypad flag, are masked out, while an added Alt still prevents
    // the match. The key is consumed even when insertCheckbox declines.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (event->key() == Qt::Key_I && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        insertCheckbox();
        event->accept();
        return;
    }
    ZoomTextView::keyPressEvent(event);
}

void GraphicResizableTextView::drawOverlay(QPainter &painter, const QRectF &)
{
    const TextRange selection = selectedRange();
    if (selection.length == 0)
        return;
    // Half opacity lets the picture show through, and the inactive colour follows the loss of
    // focus. A bare caret, with length 0, tints nothing.
    QColor tint = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    tint.setAlphaF(0.5);
    for (const auto &[index, attachment] : textStorage()->attachmentsInRange(selection)) {
        if (pictureCell(attachment))
            painter.fillRect(TextViewCoordinates::rectForCharRange(document(), {index, 1}), tint);
    }
}
