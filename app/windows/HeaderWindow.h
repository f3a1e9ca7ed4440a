#pragma once

// The tab of a note on its screen edge: a borderless, transparent window above normal
// windows that shows the theme's bitmap for the note's edge.
//
// Only showing the tab is here so far; tracking, dragging and the fold come with the note
// windows.

#include <QImage>
#include <QRectF>
#include <QWidget>

class HeaderWindow : public QWidget {
    Q_OBJECT
public:
    HeaderWindow();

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
