/*
 * Lets the text be edited only while the owner wants it and the storage is not filling, and moves
 * the scroll bar when the storage reports moved text. The storage's signals drive both, and new
 * text also clears the scroll remainder.
 */
#include "app/textnote/RBNoteTextView.h"

#include "platform/text/TextStorage.h"

#include <QScrollBar>

#include <cmath>

RBNoteTextView::RBNoteTextView(QWidget *parent) : GraphicResizableTextView(parent)
{
    platform::TextStorage *storage = textStorage();
    connect(storage, &platform::TextStorage::textReplaced, this, [this] {
        scrollRemainder_ = 0;
        updateEditable();
    });
    connect(storage, &platform::TextStorage::fillFinished, this, &RBNoteTextView::updateEditable);
    connect(storage, &platform::TextStorage::textMoved, this, &RBNoteTextView::keepPlace);
}

void RBNoteTextView::changeDocumentBackgroundColor()
{
}

void RBNoteTextView::paste()
{
    GraphicResizableTextView::paste();
    if (delegate())
        delegate()->iOS7_PasteFix();
}

void RBNoteTextView::setEditable(bool editable)
{
    editableWanted_ = editable;
    updateEditable();
}

void RBNoteTextView::updateEditable()
{
    // An edit before the rest is in would make the storage put all of it in at once.
    GraphicResizableTextView::setEditable(editableWanted_ && !textStorage()->isFilling());
}

void RBNoteTextView::keepPlace(double delta)
{
    // The bar takes whole pixels, so fractions are carried over: at scale 1, two moves of 0.4 give
    // no step, then 0.8 gives a step of 1 and leaves -0.2.
    scrollRemainder_ += delta * effectiveScale();
    const double step = std::round(scrollRemainder_);
    if (step == 0)
        return;
    scrollRemainder_ -= step;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->value() + int(step));
}
