#include "app/textnote/RBNoteTextView.h"

RBNoteTextView::RBNoteTextView(QWidget *parent) : GraphicResizableTextView(parent) {}

void RBNoteTextView::changeDocumentBackgroundColor()
{
}

void RBNoteTextView::paste()
{
    GraphicResizableTextView::paste();
    if (delegate())
        delegate()->iOS7_PasteFix();
}
