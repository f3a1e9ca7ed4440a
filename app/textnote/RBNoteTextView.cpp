#include "app/textnote/RBNoteTextView.h"

#include <QDebug>

RBNoteTextView::RBNoteTextView(QWidget *parent) : GraphicResizableTextView(parent) {}

void RBNoteTextView::changeDocumentBackgroundColor()
{
    qInfo("%s %s %d", "RBNoteTextView", "changeDocumentBackgroundColor:", __LINE__);
}

void RBNoteTextView::paste()
{
    GraphicResizableTextView::paste();
    if (delegate())
        delegate()->iOS7_PasteFix();
}
