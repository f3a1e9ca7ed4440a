#pragma once

// A small window that opens beside a note's tab: a rounded panel in the window colour with an
// arrow pointing back at its anchor. Two kinds: one that never takes the keyboard or the mouse
// away from anyone (the preview shown while the pointer rests on a tab) and one that becomes the
// active window so that typing goes into it (renaming). Geometry is in the program's screen
// space (points, y up).

#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>

class NotePopover : public QWidget {
    Q_OBJECT
public:
    // Where the popover opens relative to its anchor; the arrow points back at the anchor.
    enum class Side { Above, Below, Right, Left };
    // The side that faces into the screen from a tab on edge `anchor` (0 bottom, 1 top, 2 left,
    // 3 right): bottom -> Above, top -> Below, left -> Right, right -> Left.
    static Side inwardSide(long anchor);

    // Transient: closes on a click outside it or when the application stops being active.
    // ApplicationDefined: only close() closes it.
    enum class Behavior { ApplicationDefined, Transient };

    // takesFocus false: never activates, never takes keyboard focus, never grabs the mouse.
    // takesFocus true: becomes the active window when shown.
    explicit NotePopover(bool takesFocus, QWidget *parent = nullptr);
    ~NotePopover() override;

    bool takesFocus() const { return takesFocus_; }

    // The popover owns its content; a new content deletes the old one.
    void setContent(std::unique_ptr<QWidget> content);
    QWidget *content() const { return content_; }

    // The size of the content area in points; until set, the content's size hint.
    void setContentSize(const QSizeF &points);
    QSizeF contentSize() const;

    void setBehavior(Behavior behavior);
    Behavior behavior() const { return behavior_; }

    // Shows the popover beside anchorInScreen on `side`, kept on the anchor's screen, and emits
    // didShow. Shown again while shown, it only moves.
    void showRelativeToRect(const QRectF &anchorInScreen, Side side);
    // Hides it and emits didClose; nothing when it is not shown. A transient popover closes from
    // the event loop; a slot of didClose that drops the popover should use deleteLater().
    void close();
    bool isShown() const { return shown_; }

    // Where it was last placed, in screen space: the panel with its arrow (without the shadow
    // margin), the tip of the arrow and the side it opened on.
    QRectF frame() const { return body_; }
    QPointF arrowTip() const { return tip_; }
    Side side() const { return side_; }

    // Points between the panel and the tip of the arrow.
    static constexpr double arrowLength = 11.0;

Q_SIGNALS:
    void didShow();
    void didClose();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void layoutContent();
    QPainterPath bodyPath() const;
    void watchOutside(bool watch);

    bool takesFocus_;
    bool translucent_;
    bool shown_ = false;
    bool watching_ = false;
    Behavior behavior_ = Behavior::ApplicationDefined;
    QWidget *content_ = nullptr;
    std::optional<QSizeF> contentSize_;
    QRectF anchor_;
    Side side_ = Side::Above;
    QRectF body_;
    QPointF tip_;
    QMetaObject::Connection stateConnection_;
};
