/*
 * Shows a row of menu segments in a borderless window beside a target rectangle, with an arrow
 * pointing at it. updateUI() fits the current page into a row and rebuilds the buttons,
 * updateLocation() places the window, and render() paints both into an image for paintEvent().
 * Placement works in screen coordinates with y up, while buttons and mouse positions use y down.
 * Mouse events go to the button under the press, whose delayed action may hide the menu or switch
 * pages.
 */
#include "framework/RBMenuView.h"

#include "framework/GraphicsContext.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSurfaceFormat>

#include <algorithm>
#include <cmath>

namespace {

// Screen space has y up from the primary screen's bottom; Qt's has y down from its top.
qreal primaryHeight()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().height() : 0;
}

QRectF fromQt(const QRectF &rect)
{
    // On a primary screen 1080 high, a Qt rectangle at y 100 and 50 tall gets y 930; toQt() turns
    // 930 back into 100.
    return QRectF(rect.x(), primaryHeight() - rect.bottom(), rect.width(), rect.height());
}

QRectF toQt(const QRectF &rect)
{
    return QRectF(rect.x(), primaryHeight() - rect.y() - rect.height(), rect.width(), rect.height());
}

QRectF integral(const QRectF &rect)
{
    if (rect.isEmpty())
        return QRectF(rect.topLeft(), QSizeF(0, 0));
    // Rounds outward, so nothing is cut off: 10.4 to 20.2 becomes 10 to 21.
    const qreal left = std::floor(rect.left());
    const qreal top = std::floor(rect.top());
    return QRectF(left, top, std::ceil(rect.right()) - left, std::ceil(rect.bottom()) - top);
}

} // namespace

// Fits a page into a row by narrowing its items step by step. The items are shared, so their
// display widths and truncate levels change for the caller too; the page list itself stays as it
// was.
RBMenuView::Row RBMenuView::layoutRow(const ItemList &page, int pageIndex, bool hasSecondPage,
                                      double widestRow, const std::function<void()> &switchPage)
{
    Row row;
    row.items = page;
    const auto total = [&] {
        double sum = 0;
        for (const auto &item : row.items)
            sum += item->displayWidth();
        return sum;
    };
    for (const auto &item : row.items) {
        // Starts again from the full width, since level 1 can only reduce the width an earlier
        // layout left.
        item->setDisplayWidth(item->standardWidth());
        item->setTruncateLevel(0);
    }
    double sum = total();
    // Stops at the first level that fits. Three titles of 250 need 750; for a limit of 640, level
    // 1 gives 600 and ends the loop, while a limit of 500 goes on to level 2, at most 100 each.
    // The row may still be too wide after that.
    for (unsigned level = 1; level <= 2 && sum > widestRow; ++level) {
        for (const auto &item : row.items)
            item->setTruncateLevel(level);
        sum = total();
        row.truncateLevel = level;
    }
    // Added after the narrowing, so the switch keeps its 36 points. It stands first on the second
    // page, leading back, and last on the first page.
    if (hasSecondPage) {
        std::shared_ptr<RBMenuItem> pageSwitch;
        if (pageIndex != 0) {
            pageSwitch = RBMenuItem::showPrimaryItem();
            row.items.prepend(pageSwitch);
        } else {
            pageSwitch = RBMenuItem::showSecondaryItem();
            row.items.append(pageSwitch);
        }
        pageSwitch->setAction(switchPage);
        pageSwitch->setDisplayWidth(36);
        sum += 36;
    }
    // Leaves 20 points around the row: segments adding up to 636 within a limit of 640 give a
    // window of 676 by 80.
    row.windowSize = QSizeF(std::round(float(std::min(widestRow, sum) + 40)), 80);
    qreal x = 20;
    for (const auto &item : row.items) {
        row.segments.append(QRectF(x, 20, item->displayWidth(), 40));
        x += item->displayWidth();
    }
    return row;
}

// Finds the arrow's point and the window's frame, with y up. The row goes above the target unless
// the target's window lacks the height for it; then it goes below.
RBMenuView::Placement RBMenuView::placement(const QRectF &target, const QRectF &targetWindow,
                                            const QRectF &screen, const QSizeF &menuSize,
                                            const QSizeF &arrowSize)
{
    Placement result;
    // Keeps the arrow 35 points from the screen's sides, so it stays under the row even when the
    // target is at the edge.
    qreal x = std::max(target.center().x(), screen.left() + 35);
    x = std::min(x, screen.right() - 35);
    qreal y = target.bottom() + 15 - 30; // QRectF's bottom is the maximum y
    // A target whose upper edge is at 200 gives y 185, so the row goes below when the window's
    // upper edge is under 295.
    if (y + 50 + 60 > targetWindow.bottom()) {
        result.below = true;
        y = target.top() - 15;
    }
    x = std::round(float(x));
    y = std::round(float(y));
    result.arrowPoint = QPointF(x, y);

    qreal originX = std::max(x - menuSize.width() / 2, screen.left());
    // Applied last, so a menu wider than the screen ends at the right edge and runs out on the
    // left.
    originX = std::min(originX, screen.right() - menuSize.width());
    const qreal originY = result.below ? y - 1 - 5 - 50 : y + 5;
    result.frame = integral(QRectF(QPointF(originX, originY), menuSize));

    if (std::isfinite(x) && std::isfinite(y)) {
        // The arrow's frame is relative to the menu window and counts up from its bottom. An arrow
        // 25 wide centred on x 100 spans 87.5 to 112.5 and is widened to 87 to 113.
        const QPointF local(x - result.frame.x(), y - result.frame.y());
        result.arrowPlaced = true;
        result.arrowFrame = integral(QRectF(QPointF(local.x() - arrowSize.width() / 2,
                                                    local.y() + (result.below ? 2 : 0)),
                                            arrowSize));
    }
    return result;
}

RBMenuView &RBMenuView::sharedMenuView()
{
    // Kept for the whole run.
    static RBMenuView *menu = new RBMenuView(QRectF(0, 0, 200, 60));
    return *menu;
}

RBMenuView::RBMenuView(const QRectF &frame)
{
    // The window refuses focus, so showing the menu leaves the keyboard with the window it belongs
    // to.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
             | Qt::WindowDoesNotAcceptFocus);
    QSurfaceFormat format = requestedFormat();
    // The margins around the row are transparent, which needs an alpha channel, requested before
    // the native window is created.
    format.setAlphaBufferSize(8);
    setFormat(format);
    setFrame(frame);
}

RBMenuView::~RBMenuView() = default;

QRectF RBMenuView::frame() const
{
    return fromQt(QRectF(geometry()));
}

void RBMenuView::setFrame(const QRectF &frame)
{
    setGeometry(toQt(frame).toRect());
    update();
}

void RBMenuView::setTargetRect(const QRectF &rect)
{
    m_targetRect = rect;
    if (isOnScreen())
        updateLocation(false);
}

void RBMenuView::setWindow(QWindow *window)
{
    // The filter follows the window, so moves of a former one no longer place the menu.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    setTransientParent(window);
    if (window)
        window->installEventFilter(this);
}

void RBMenuView::setItems(const ItemList &items)
{
    m_items = items;
    m_secondaryItems.clear();
    m_cancelAction = nullptr;
    if (isOnScreen())
        updateUI();
}

void RBMenuView::setItems(const ItemList &items, const ItemList &secondaryItems)
{
    m_items = items;
    m_secondaryItems = secondaryItems;
    m_cancelAction = nullptr;
    if (isOnScreen())
        updateUI();
}

void RBMenuView::showPrimaryItems()
{
    // The page index must be set before updateUI(), which picks the item list by it.
    m_pageIndex = 0;
    updateUI();
    setHidden(false);
}

void RBMenuView::showSecondaryItems()
{
    m_pageIndex = 1;
    updateUI();
    setHidden(false);
}

void RBMenuView::setHidden(bool hidden)
{
    if (hidden) {
        // The next showing starts on the first page again, unless showSecondaryItems() asks for
        // the other.
        m_pageIndex = 0;
        hide();
        return;
    }
    updateUI();
    // updateUI() ends with a new arrow at the origin and alpha 0, so the menu is placed once more
    // to position the arrow, and only then is its alpha set to 1.
    updateLocation(false);
    m_hasShadow = true;
    m_arrow.setAlpha(1);
    QWindow::show();
    raise();
    update();
}

void RBMenuView::hide()
{
    // Forgets the press, so a release arriving after the menu is hidden runs nothing.
    m_pressed.reset();
    QWindow::hide();
}

void RBMenuView::hideWithAnimation()
{
    setHidden(true);
}

void RBMenuView::updateUI()
{
    m_buttons.clear();
    m_pressed.reset();
    m_truncatedItems.clear();
    const QScreen *screen = m_window ? m_window->screen() : nullptr;
    // Without a window or screen the limit is -20: a row of positive width goes through both
    // truncate levels and the window becomes 20 wide.
    const double widestRow = screen ? fromQt(QRectF(screen->geometry())).width() - 20 : -20;
    const bool secondPage = !m_secondaryItems.isEmpty();
    // The page switch and repaint handlers may be called after the view is gone; the guarded
    // pointer then makes them do nothing.
    QPointer<RBMenuView> self(this);
    const Row row = layoutRow(m_pageIndex != 0 ? m_secondaryItems : m_items, m_pageIndex, secondPage,
                              widestRow, [self, secondary = m_pageIndex == 0] {
        if (!self)
            return;
        if (secondary)
            self->showSecondaryItems();
        else
            self->showPrimaryItems();
    });
    // Only the size matters here, as updateLocation() reads it to place the menu. Without a target
    // window the menu stays at the screen's lower left.
    setFrame(QRectF(QPointF(0, 0), row.windowSize));
    updateLocation(false);

    m_arrow = RBMenuArrow(QRectF(0, 0, 25, 25));
    m_arrow.setAlpha(0);
    for (qsizetype i = 0; i < row.items.size(); ++i) {
        auto button = std::make_shared<RBMenuItemButton>(row.items[i], this);
        button->setFrame(row.segments[i]);
        button->setIsLeft(i == 0);
        button->setIsRight(i == row.items.size() - 1);
        button->setNeedsDisplayHandler([self] {
            if (self)
                self->update();
        });
        m_buttons.append(std::move(button));
    }
    update();
}

void RBMenuView::updateLocation(bool)
{
    if (!m_window)
        return;
    const QRectF windowFrame = fromQt(QRectF(m_window->geometry()));
    const QScreen *screen = m_window->screen();
    const QRectF screenFrame = screen ? fromQt(QRectF(screen->geometry())) : QRectF();
    // The target is given relative to its window's lower left corner; with y up, topLeft() is the
    // corner with the smallest coordinates.
    const QRectF target = m_targetRect.translated(windowFrame.topLeft());
    const Placement place = placement(target, windowFrame, screenFrame, frame().size(), m_arrow.frame().size());
    setTransientParent(m_window);
    setFrame(place.frame);
    m_hasShadow = true;
    if (place.arrowPlaced) {
        m_arrow.setIsTop(place.below);
        m_arrow.setFrame(place.arrowFrame);
    }
    update();
}

// Paints at `ratio` pixels per point: a menu of 240 by 80 at ratio 2 gives an image of 480 by 160.
QImage RBMenuView::render(qreal ratio) const
{
    const QSizeF size = QSizeF(geometry().size());
    QImage image((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        GraphicsContext context(image);
        // Flipped content in points.
        context.scaleCTM(ratio, ratio);
        context.translateCTM(0, size.height());
        context.scaleCTM(1, -1);
        for (const auto &button : m_buttons) {
            context.saveGState();
            context.translateCTM(button->frame().x(), button->frame().y());
            // Cuts off the part of an inner segment's shape that reaches past its ends, so
            // neighbours do not paint over each other.
            context.clipToRect(button->bounds());
            button->drawRect(context, button->bounds());
            context.restoreGState();
        }
        if (m_arrow.alpha() > 0) {
            // The arrow's frame counts y up from the content's bottom.
            const QRectF arrow = m_arrow.frame();
            context.saveGState();
            // In a menu 80 high, an arrow frame from -5 to 20 starts at y 60 from the top, where
            // the row ends.
            context.translateCTM(arrow.x(), size.height() - arrow.bottom());
            m_arrow.drawRect(context, QRectF(QPointF(0, 0), arrow.size()));
            context.restoreGState();
        }
    }
    // Set after the drawing, which scaled by the ratio itself; setting it earlier could scale
    // twice.
    image.setDevicePixelRatio(ratio);
    return image;
}

void RBMenuView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Replaces the window's pixels, alpha included, so an earlier picture does not show through
    // transparent parts.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPointF(0, 0), render(devicePixelRatio()));
}

void RBMenuView::mousePressEvent(QMouseEvent *event)
{
    m_pressed.reset();
    for (const auto &button : m_buttons)
        if (button->frame().contains(event->position())) {
            m_pressed = button;
            button->mouseDown();
            break;
        }
}

void RBMenuView::mouseReleaseEvent(QMouseEvent *event)
{
    // The release goes to the segment that was pressed, wherever the pointer is now, in that
    // segment's coordinates. The press is cleared first, before the segment reacts.
    if (const std::shared_ptr<RBMenuItemButton> button = std::exchange(m_pressed, nullptr))
        button->mouseUp(event->position() - button->frame().topLeft());
}

bool RBMenuView::event(QEvent *event)
{
    // m_pressed is kept, so the segment still gets the release after losing its highlight.
    if (event->type() == QEvent::Leave && m_pressed)
        m_pressed->mouseExited();
    return QRasterWindow::event(event);
}

bool RBMenuView::eventFilter(QObject *watched, QEvent *event)
{
    // X11 child windows do not follow their parent: place the menu again when it moves.
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && isOnScreen())
        updateLocation(false);
    // The watched window still receives the event, as the menu only observes it.
    return QRasterWindow::eventFilter(watched, event);
}
