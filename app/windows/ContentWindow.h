#pragma once

// The borderless, transparent window of an open note. It holds the note's content view in a
// 10-point shadow margin and lays the resize handles into that margin. The content view
// belongs to the note's controller: closing or dropping this window never deletes it. When
// it becomes a child of the tab window it gives the tab window the level and Spaces
// behaviour of an open note. Frames are in the program's screen space (y-up).

#include "platform/screens/ScreenList.h"
#include "platform/windows/Window.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>

class DataModel;
class MovableView;
class MovableViewDelegate;

class ContentWindow : public platform::Window {
    Q_OBJECT
public:
    // An invalid screen means the record's screen. The window's size is the record's
    // contentSize; the content view fills it.
    ContentWindow(const platform::Screen &screen, DataModel *model, QWidget *contentView, platform::Window *parentWindow);
    ~ContentWindow() override;

    bool canBecomeKeyWindow() const { return true; }

    // The controller, the delegate of every handle; lays the handles out.
    void setWindowController(MovableViewDelegate *controller);
    MovableViewDelegate *windowController() const { return controller_; }

    // Re-applies the parent's level and behaviour and rebuilds every handle.
    void updateLayout();

    // A picture of the content without the shadow margin, at the screen's scale factor.
    QImage imageWithSubviews();
    QImage image() { return imageWithSubviews(); }

    QWidget *mainContentView() const { return mainContentView_; }
    void setMainContentView(QWidget *view);

    // For text notes 1 means the expanded-note opacity setting.
    void setAlphaValue(double alpha) override;
    double alphaValue() const override;

    // The handles of the current layout, in the order they were made.
    QList<MovableView *> movableViews() const;

    // The handles keep to their sides of the window as it changes size.
    void setFrame(const QRectF &frame, bool display = false) override;

protected:
    // Gives the new parent the open note's level and behaviour; none changes nothing on the
    // old one.
    void setParentWindow(platform::Window *parent) override;
    void resizeEvent(QResizeEvent *event) override;
    // The window's shadow around the content, in the margin.
    void paintEvent(QPaintEvent *event) override;

private:
    struct Handle {
        QPointer<MovableView> view;
        QRectF frame; // y-up
        int autoresizing;
    };

    void applyParentLevel(platform::Window *parent) const;
    void placeHandle(const Handle &handle);
    // Moves the content view and the handles from the last laid-out size to the current one;
    // resize events come only for shown windows.
    void followSize();
    void updateInputShape();
    QSizeF boundsSize() const;
    // Where the content view lies: the whole window but for the part of the shadow margin that
    // lies beyond the screen edge the note hangs from, so the page's own margin stays on screen.
    QRect contentGeometry() const;

    QPointer<platform::Window> movingWindow_;
    QPointer<DataModel> model_;
    QList<Handle> movableViews_;
    bool overrideAlpha_ = false;
    QPointer<QWidget> mainContentView_;
    MovableViewDelegate *controller_ = nullptr;
    platform::Screen screen_;
    QSizeF layoutSize_;
    QImage shadow_; // drawn for one size and density
};
