#pragma once

// The slim scroller of the browser's black look: a knob and a slot drawn from three-slice
// strips ("KnobHighlighted", "KnobSlot"; each 17 points wide: an 8-point cap, a 16-point
// stretchable middle and an 8-point cap).

#include <QRectF>
#include <QScrollBar>

#include <array>
#include <optional>

class VLTScroller : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int ScrollerWidth = 17;

    explicit VLTScroller(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Only this class itself, not a subclass.
    virtual bool isCompatibleWithOverlayScrollers() const;
    static int scrollerWidth() { return ScrollerWidth; }

    // Where the first cap, the middle and the last cap go, along the bar's length (y) for the
    // knob rectangle k in a bar boundsWidth across.
    struct Slices {
        QRectF first;
        std::optional<QRectF> middle;
        QRectF last;
    };
    static Slices knobSlices(const QRectF &knob, double boundsWidth, bool overlay);
    // The slot: the middle only when it is taller than 0.
    static Slices slotSlices(const QRectF &slot);

    // The knob's rectangle as the style lays it out, along y, in bar coordinates.
    QRectF knobRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
