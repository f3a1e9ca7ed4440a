/*
 * Fills a read-only text view with a converted copy of the text when the widget is first shown. A
 * later loadView() keeps that view and only puts the current text in again.
 */
#include "app/textnote/RBTextViewPreviewController.h"

#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/RBNoteTextView.h"
#include "platform/text/TextStorage.h"

#include <QVBoxLayout>

RBTextViewPreviewController::RBTextViewPreviewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RBTextViewPreviewController"));
    resize(300, 200);
}

void RBTextViewPreviewController::loadView()
{
    if (!textView_) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        textView_ = new RBNoteTextView(this);
        // The view remembers this wish, so the end of a later fill does not make it editable.
        textView_->setEditable(false);
        textView_->setTextContainerInset(QSizeF(3, 6));
        layout->addWidget(textView_);
    }
    const auto converted =
        AttachmentCellConverter::sharedAttachmentCellConverter().convertFromAttributedString(attributedString_, textView_);
    textView_->setText(converted ? *converted : attributedString_);
}

void RBTextViewPreviewController::showEvent(QShowEvent *event)
{
    if (!textView_)
        loadView();
    QWidget::showEvent(event);
}
