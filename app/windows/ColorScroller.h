#pragma once

// The scroll bar of note windows: the slot takes the note's paper colour (white when none is
// set) and the knob is a translucent dark bar with fully rounded ends, so that scroll bars
// blend into coloured notes. Only the slot and the knob are drawn; there are no arrows.

#include <QColor>
#include <QRectF>
#include <QScrollBar>

class QPainter;

class ColorScroller : public QScrollBar {
    Q_OBJECT
public:
    enum class ScrollerStyle { Legacy, Overlay };

    // vertical starts as orientation == Horizontal: the knob's thickness then runs along y.
    explicit ColorScroller(Qt::Orientation orientation, QWidget *parent = nullptr);

    // YES: the knob is adjusted in y and height (a horizontal bar); NO: in x and width.
    bool isVertical() const { return vertical_; }
    void setVertical(bool vertical);

    // An invalid colour means none, drawn as white.
    QColor color() const { return color_; }
    void setColor(const QColor &color);

    // Only this class itself draws in the overlay style; a subclass always gets the legacy one.
    virtual bool isCompatibleWithOverlayScrollers() const;
    // Overlay when the widget style uses transient scroll bars and the class is compatible.
    ScrollerStyle scrollerStyle() const;

    // The knob's rectangle as the style lays it out, in widget coordinates.
    QRectF rectForKnob() const;
    // The rectangle the knob is filled in, and its opacity of black, for the current style.
    QRectF adjustedKnobRect() const;
    double knobAlpha() const;

    void drawKnob(QPainter &painter) const;
    void drawKnobSlotInRect(QPainter &painter, const QRectF &slotRect, bool highlight) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool vertical_;
    QColor color_;
};
