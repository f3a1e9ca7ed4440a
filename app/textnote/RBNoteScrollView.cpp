/*
 * Keeps one text view stretched over the frame's contents and passes the owner's scroll bars into
 * it. A change of bar or of size ends in tile(), so the text view follows the frame.
 */
#include "app/textnote/RBNoteScrollView.h"

#include "app/textnote/RBNoteTextView.h"
#include "app/windows/ColorScroller.h"

#include <QScrollBar>

RBNoteScrollView::RBNoteScrollView(QWidget *parent) : QFrame(parent), textView_(new RBNoteTextView(this))
{
    setFrameShape(QFrame::NoFrame);
    tile();
}

void RBNoteScrollView::setVerticalScroller(ColorScroller *scroller)
{
    // Held weakly: it becomes null by itself when the text view deletes this bar.
    vertical_ = scroller;
    // The text view takes ownership of a given bar and deletes the one it replaces.
    textView_->setVerticalScrollBar(scroller ? static_cast<QScrollBar *>(scroller) : new QScrollBar(Qt::Vertical));
    tile();
}

void RBNoteScrollView::setHorizontalScroller(ColorScroller *scroller)
{
    horizontal_ = scroller;
    textView_->setHorizontalScrollBar(scroller ? static_cast<QScrollBar *>(scroller) : new QScrollBar(Qt::Horizontal));
    tile();
}

void RBNoteScrollView::tile()
{
    textView_->setGeometry(contentsRect());
}

void RBNoteScrollView::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    tile();
}
