#pragma once

// A note's tab shown on its screen edge until the real tab window takes over: a borderless,
// transparent window above normal windows that shows the theme's bitmap for the note's edge.

#include <QImage>
#include <QRectF>
#include <QWidget>

class TabStandInWindow : public QWidget {
    Q_OBJECT
public:
    TabStandInWindow();

    // The bitmap (its device pixel ratio gives its size in points).
    void setImage(const QImage &image);
    QImage image() const { return image_; }

    // Places the window at a frame in screen space (points, origin at the bottom left of the
    // primary screen, y up).
    void setScreenFrame(const QRectF &frame);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage image_;
};
