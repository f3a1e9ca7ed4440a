#pragma once

// The frame that holds a note's text view. The text view scrolls itself; this owner is what
// the controller positions, and it hands the controller's scroll bars to the text view.

#include "app/windows/ColorScroller.h"

#include <QFrame>
#include <QPointer>

class RBNoteTextView;

class RBNoteScrollView : public QFrame {
    Q_OBJECT
public:
    explicit RBNoteScrollView(QWidget *parent = nullptr);

    RBNoteTextView *documentView() const { return textView_; }

    // The scroll bars become the text view's; none gives it plain ones again.
    void setVerticalScroller(ColorScroller *scroller);
    void setHorizontalScroller(ColorScroller *scroller);
    ColorScroller *verticalScroller() const { return vertical_; }
    ColorScroller *horizontalScroller() const { return horizontal_; }
    // Lays the text view out over the whole frame again.
    void tile();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    RBNoteTextView *textView_;
    QPointer<ColorScroller> vertical_;
    QPointer<ColorScroller> horizontal_;
};
