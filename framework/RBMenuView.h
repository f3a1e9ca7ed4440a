#pragma once

#include "framework/OrvikGlobal.h"
#include "framework/RBMenuArrow.h"
#include "framework/RBMenuItem.h"
#include "framework/RBMenuItemButton.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QRasterWindow>
#include <QRectF>

#include <functional>
#include <memory>

// A popup menu of one row of segments with an arrow that points at a rectangle of another
// window, an optional second page behind a page-switch segment, and three levels of
// truncation for rows wider than the screen. A borderless window; rectangles are in screen
// space (points, origin at the bottom left of the primary screen, y up), the segments and
// the arrow in flipped content coordinates. Hidden, the window is not shown at all, so it
// takes no clicks.
class ORVIK_EXPORT RBMenuView : public QRasterWindow {
    Q_OBJECT
public:
    using ItemList = QList<std::shared_ptr<RBMenuItem>>;

    // The row of a page for the widest row allowed.
    struct Row {
        ItemList items;         // the page's items, with the page switch when there is one
        QList<QRectF> segments; // one per item, in the content (flipped)
        QSizeF windowSize;
        unsigned truncateLevel = 0;
    };
    // Sets the items' display widths and truncate levels.
    static Row layoutRow(const ItemList &page, int pageIndex, bool hasSecondPage, double widestRow,
                         const std::function<void()> &switchPage);

    struct Placement {
        QRectF frame;          // the menu window
        QPointF arrowPoint;    // where the arrow points, rounded
        bool below = false;    // the menu sits below the target, its arrow pointing up
        bool arrowPlaced = false;
        QRectF arrowFrame;     // in the content, y up
    };
    // `target`, `targetWindow` and `screen` in screen space.
    static Placement placement(const QRectF &target, const QRectF &targetWindow, const QRectF &screen,
                               const QSizeF &menuSize, const QSizeF &arrowSize);

    static RBMenuView &sharedMenuView();

    explicit RBMenuView(const QRectF &frame);
    ~RBMenuView() override;

    // In the target window's coordinates (y up from its bottom-left corner).
    QRectF targetRect() const { return m_targetRect; }
    void setTargetRect(const QRectF &rect);
    // The menu follows this window and stays above it; without it the menu is not placed.
    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);

    ItemList items() const { return m_items; }
    void setItems(const ItemList &items);
    void setItems(const ItemList &items, const ItemList &secondaryItems);
    ItemList secondaryItems() const { return m_secondaryItems; }
    void setSecondaryItems(const ItemList &items) { m_secondaryItems = items; }
    ItemList truncatedItems() const { return m_truncatedItems; }
    void setTruncatedItems(const ItemList &items) { m_truncatedItems = items; }
    std::function<void()> cancelAction() const { return m_cancelAction; }
    void setCancelAction(std::function<void()> action) { m_cancelAction = std::move(action); }

    int pageIndex() const { return m_pageIndex; }
    void showPrimaryItems();
    void showSecondaryItems();
    void setHidden(bool hidden);
    // Takes the window off the screen: on X11 a window left there at opacity 0 would still
    // take the clicks meant for what is under it.
    void hide();
    void hideWithAnimation();
    void updateUI();
    void updateLocation(bool animated = false);

    // In screen space.
    QRectF frame() const;
    void setFrame(const QRectF &frame);
    const QList<std::shared_ptr<RBMenuItemButton>> &buttons() const { return m_buttons; }
    const RBMenuArrow &arrow() const { return m_arrow; }
    bool hasShadow() const { return m_hasShadow; }
    // What the window shows, at `ratio` pixels a point.
    QImage render(qreal ratio = 1) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isOnScreen() const { return isVisible(); }

    QRectF m_targetRect;
    QPointer<QWindow> m_window;
    int m_pageIndex = 0;
    ItemList m_items;
    ItemList m_secondaryItems;
    ItemList m_truncatedItems;
    std::function<void()> m_cancelAction;
    RBMenuArrow m_arrow;
    QList<std::shared_ptr<RBMenuItemButton>> m_buttons;
    std::shared_ptr<RBMenuItemButton> m_pressed;
    bool m_hasShadow = true;
};
