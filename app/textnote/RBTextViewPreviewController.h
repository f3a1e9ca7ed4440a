#pragma once

// The content of the hover preview beside a closed note's tab: a read-only text view showing
// a converted copy of the note's text. Nothing done in the preview reaches the note.

#include "platform/text/AttributedString.h"

#include <QWidget>

class RBNoteTextView;

class RBTextViewPreviewController : public QWidget {
    Q_OBJECT
public:
    explicit RBTextViewPreviewController(QWidget *parent = nullptr);

    // Set before the view is loaded.
    const platform::AttributedString &attributedString() const { return attributedString_; }
    void setAttributedString(const platform::AttributedString &text) { attributedString_ = text; }

    // Builds the text view (once) and shows the converted text in it.
    void loadView();
    bool isViewLoaded() const { return textView_ != nullptr; }
    RBNoteTextView *textView() const { return textView_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    platform::AttributedString attributedString_;
    RBNoteTextView *textView_ = nullptr;
};
