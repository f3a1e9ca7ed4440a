#pragma once

// The transparent hit area over a note's tab and over each resize handle of an open note. It
// turns mouse events into calls to its delegate, the note's window controller: presses, drags
// and releases with the press point and the fling speed, the context-menu and delete clicks,
// the cursor entering, resting on and leaving the view, and file or text drags passing over.
//
// Keys: Command is Ctrl, Option is Alt and Control is Meta here; a right press is a
// Control-click. Points are in the program's screen space (y up) unless said otherwise.

#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class MovableView;

// Every call is optional; the view passes itself first.
class MovableViewDelegate {
public:
    virtual ~MovableViewDelegate() = default;
    // A plain left press, after the press points are recorded and the samples reset.
    virtual void windowDraggingMouseDown(MovableView *view) {}
    // Each drag step of a plain press, before and after the new sample is stored; the point
    // is the press point in the moving window's coordinates.
    virtual void windowDraggingMouseWillDrag(MovableView *view, QPointF mouseDownLocation) {}
    virtual void windowDraggingMouseDragged(MovableView *view, QPointF mouseDownLocation) {}
    virtual void windowDraggingMouseUp(MovableView *view) {}
    // A right press or a Control press, after the press points are recorded.
    virtual void windowDraggingRightMouseDown(MovableView *view) {}
    // A left press with Shift, Option and Command held.
    virtual void deleteNote(MovableView *view) {}
    // A drag of files or text enters or leaves the view.
    virtual void windowDraggingMouseEntered(MovableView *view) {}
    virtual void windowDraggingMouseExited(MovableView *view) {}
    virtual void windowCursorDidEnter(MovableView *view) {}
    // The cursor has rested on the view for the rest time.
    virtual void windowCursorDidStop(MovableView *view) {}
    virtual void windowCursorDidExit(MovableView *view) {}
};

class MovableView : public QWidget {
    Q_OBJECT
public:
    // Move types: a bit set of the sides a drag resizes; none means moving the note.
    static constexpr qint64 MoveNote = 0;
    static constexpr qint64 MoveTop = 2;
    static constexpr qint64 MoveBottom = 4;
    static constexpr qint64 MoveLeft = 8;
    static constexpr qint64 MoveRight = 16;

    static constexpr int RestTimeMs = 200;

    explicit MovableView(QWidget *parent = nullptr);

    // Not owned; clear it (or call removeFromSuperview) before the delegate goes away.
    MovableViewDelegate *delegate() const { return delegate_; }
    void setDelegate(MovableViewDelegate *delegate) { delegate_ = delegate; }
    // The window the gesture moves; the press point is converted into its coordinates.
    QWidget *movingWindow() const { return movingWindow_; }
    void setMovingWindow(QWidget *window) { movingWindow_ = window; }
    qint64 moveType() const { return moveType_; }
    void setMoveType(qint64 type) { moveType_ = type; }

    // The press point in the moving window's coordinates (y up), zero without a moving window.
    QPointF mouseDownLocation() const { return mouseDownLocation_; }
    QPointF mouseDownLocationInScreen() const { return mouseDownLocationInScreen_; }
    // The latest mouse sample.
    QPointF mouseLocation() const { return mouseLocation_; }
    // The last drag step over the time since the sample before it, in points per second;
    // zero when no time passed or more than half a second did.
    QPointF mouseSpeed() const;

    bool isRestTimerPending() const { return popoverTimer_.isActive(); }

    // Cuts the view loose before it leaves its parent, so it sends nothing more. The caller
    // owns the parentless view afterwards.
    void removeFromSuperview();

    // The cursor picture of a move type ("ResizeCursorV" ...), empty for none.
    static QString cursorNameForMoveType(qint64 type);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;

private:
    void mouseDown(QMouseEvent *event);
    void rightMouseDown(QMouseEvent *event);
    void mouseDragged(QMouseEvent *event);
    void recordPress(QMouseEvent *event);
    void setPopoverTimer();
    void showPopover();

    QPointF lastLocation_;
    double lastTime_ = 0.0;
    QPointF mouseLocation_;
    double mouseTime_ = 0.0;
    QTimer popoverTimer_;
    bool contextualMenuMode_ = false;
    bool mouseEntered_ = false;
    MovableViewDelegate *delegate_ = nullptr;
    QPointer<QWidget> movingWindow_;
    qint64 moveType_ = MoveNote;
    QPointF mouseDownLocation_;
    QPointF mouseDownLocationInScreen_;
};
