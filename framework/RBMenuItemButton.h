#pragma once

#include "framework/OrvikGlobal.h"

#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>

class GraphicsContext;
class RBMenuItem;
class RBMenuView;

// A segment of the row: draws its item and runs the item's action when a press ends on it
// (or within 20 points of it). Its coordinates are flipped: y grows downward.
class ORVIK_EXPORT RBMenuItemButton : public std::enable_shared_from_this<RBMenuItemButton> {
public:
    static constexpr qreal kPressSlop = 20;
    static constexpr int kActionDelayMilliseconds = 200;

    explicit RBMenuItemButton(std::shared_ptr<RBMenuItem> item, RBMenuView *menu = nullptr);

    std::shared_ptr<RBMenuItem> menuItem() const { return m_item; }
    void setMenuItem(std::shared_ptr<RBMenuItem> item) { m_item = std::move(item); }
    // In the menu's content, flipped.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame) { m_frame = frame; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_frame.size()); }
    bool isLeft() const { return m_isLeft; }
    void setIsLeft(bool left) { m_isLeft = left; }
    bool isRight() const { return m_isRight; }
    void setIsRight(bool right) { m_isRight = right; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isTapped() const { return m_tapped; }

    // Called whenever the segment wants to be drawn again.
    void setNeedsDisplayHandler(std::function<void()> handler) { m_needsDisplay = std::move(handler); }

    // Draws into `rect` of the context's user space, which is flipped and has the segment's
    // origin at (0, 0).
    void drawRect(GraphicsContext &context, const QRectF &rect) const;

    void mouseDown();
    // `location` in the segment's coordinates.
    void mouseUp(const QPointF &location);
    void mouseExited();
    // Hides the menu (or ends the highlight) and runs the item's action.
    void action();

private:
    void needsDisplay() const;

    std::shared_ptr<RBMenuItem> m_item;
    QPointer<RBMenuView> m_menu;
    QRectF m_frame;
    bool m_isLeft = false;
    bool m_isRight = false;
    bool m_tapped = false;
    bool m_selected = false;
    bool m_highlighted = false;
    std::function<void()> m_needsDisplay;
};
