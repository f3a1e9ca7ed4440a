#pragma once

// The scroll view of a browser level: its scrollers follow the browser's colour look (a clear
// ColorScroller in the white look, a VLTScroller in the black one), swipes do nothing, and the
// first click into an inactive note already acts.

#include <QScrollArea>

class VLTScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit VLTScrollView(QWidget *parent = nullptr);
    ~VLTScrollView() override;

    // Puts scrollers of the current look in.
    void updateScroller();

protected:
    bool event(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
};
