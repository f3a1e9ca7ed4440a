/*
 * Draws a row of colour dots inside a menu and turns mouse events into a dot index. Mouse
 * positions are flipped to y-up coordinates and tested against the same rectangles that the
 * drawing uses; the result is kept in selectedLabel_ and trackEntered_, which painting reads for
 * the ring and the caption. A release on a dot stores its index, triggers the enclosing action,
 * closes the open menus and then sets selectedLabel_ to NotFound. Handlers of the action therefore
 * have to read the index while the trigger runs.
 */
#include "app/controls/HLWColorLabelMenuItemView.h"

#include "app/controls/ContextPainting.h"
#include "app/themes/TitleText.h"

#include "framework/MacAddition.h"
#include "framework/UIFont.h"
#include "platform/app/SystemVersion.h"
#include "platform/bundle/Bundle.h"
#include "platform/xattr/FileLabels.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Finder colour numbers in the order the Finder shows them: none, red, orange, yellow, green,
// blue, purple, grey.
constexpr std::array<int, 8> FinderOrder = {0, 6, 7, 5, 2, 4, 3, 1};

// A negative amount shrinks the rectangle: a 16-point dot grown by -2 is 12 points wide.
QRectF grown(const QRectF &rect, double by)
{
    return rect.adjusted(-by, -by, by, by);
}

// From the first colour at the top of the rectangle to the last at its bottom (y-up).
void fillTopToBottom(GraphicsContext &context, const GraphicsContext::Gradient &gradient, const QRectF &rect)
{
    // QRectF gives its larger y as bottom(), which is the upper edge in y-up coordinates, so the
    // gradient starts there.
    context.drawLinearGradient(gradient, QPointF(rect.center().x(), rect.bottom()), QPointF(rect.center().x(), rect.top()),
                               0);
}


QFont captionFont()
{
    QFont font = UIFont::systemFontOfSize(11);
    font.setBold(true);
    return font;
}

} // namespace

HLWColorLabelMenuItemView::HLWColorLabelMenuItemView(const QRectF &frame, QWidget *parent)
    : QWidget(parent)
    , frameSize_(frame.size().toSize())
{
    setGeometry(frame.toRect());
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    const QStringList names = platform::FileLabels::labelNames();
    // Colours and titles are appended in step, so one index serves both lists; position 1, for
    // example, holds label number 6.
    for (int number : FinderOrder) {
        colors_.append(platform::FileLabels::labelColor(number));
        labelTitles_.append(platform::localized(names.value(number)));
    }
    labelTitle_ = platform::localized(QStringLiteral("Label:"));
}

void HLWColorLabelMenuItemView::setShowMavericksTagHelp(bool show)
{
    showMavericksTagHelp_ = show;
    auto *button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(QIcon(platform::Bundle::main().pathForResource(QStringLiteral("Info"), QStringLiteral("svg"))));
    button->setIconSize(QSize(15, 15));
    button->setFixedSize(15, 15);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    connect(button, &QToolButton::clicked, this, &HLWColorLabelMenuItemView::infoButtonClicked);
    infoButtons_.append(button);
    placeInfoButtons();
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    button->show();
}

QRectF HLWColorLabelMenuItemView::rectForColorViewAtIndex(long index)
{
    // Dot 0 spans x 20 to 36, dot 1 starts at 25 + 19 = 44 and dot 2 at 63, which leaves 8 points
    // after the first dot and 3 between the others.
    return QRectF(index == 0 ? 20 : 25 + 19 * double(index), 18, 16, 16);
}

long HLWColorLabelMenuItemView::indexOfColorAtPoint(const QPointF &point) const
{
    // A point in a gap belongs to no dot: x 61 lies past dot 1 (44 to 60) and before dot 2 (63).
    for (long i = 0; i < long(colors_.size()); ++i) {
        const QRectF r = rectForColorViewAtIndex(i);
        // Minimum edges inside, maximum edges outside.
        if (point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom())
            return i;
    }
    return -1;
}

QString HLWColorLabelMenuItemView::colorNameForIndex(long index) const
{
    // Turns away -1 and NotFound as well, so the value of selectedLabel() can be passed in at any
    // time.
    if (index < 0 || index >= long(labelTitles_.size()))
        return {};
    return labelTitles_.at(index);
}

QString HLWColorLabelMenuItemView::captionForIndex(long index) const
{
    if (index < 0 || index >= long(labelTitles_.size()))
        return {};
    return QStringLiteral("\u201C%1\u201D").arg(colorNameForIndex(index));
}

double HLWColorLabelMenuItemView::captionX(double captionWidth, qsizetype count)
{
    // Centres the caption on a width of 19 * count + 45 but keeps it from starting left of 10.
    // Eight dots give 197, so a caption 60 wide starts at 68.5, rounded to 69, and one 190 wide
    // starts at 10 instead of 3.5.
    return std::round(std::max((19 * double(count) + 45 - captionWidth) / 2, 10.0));
}

std::optional<GraphicsContext::Gradient> HLWColorLabelMenuItemView::gradientForLabel(long index) const
{
    if (index <= 0 || index >= long(colors_.size()))
        return std::nullopt;
    const QColor c = colors_.at(index).toHsv();
    // Qt reports a hue of -1 for colours without one, such as greys; 0 keeps the value in the
    // range fromHsvF() accepts.
    const float hue = std::max(0.0f, c.hsvHueF());
    const float saturation = c.hsvSaturationF();
    const float brightness = c.valueF();
    // For black the lighter and darker variants would be black too; the dot is filled with plain
    // white instead.
    if (brightness == 0)
        return GraphicsContext::Gradient{{Color::calibratedWhite(1, 1), Color::calibratedWhite(1, 1)}, {0, 1}};
    const QColor lighter = QColor::fromHsvF(hue, saturation * 0.8f, brightness);
    const QColor darker = QColor::fromHsvF(hue, saturation, brightness * 0.9f);
    // fromHsvF() yields opaque colours, so the middle stop is made opaque too and the three blend
    // without a change in transparency.
    QColor opaque = colors_.at(index);
    opaque.setAlphaF(1);
    return GraphicsContext::Gradient{{Color::fromQColor(lighter), Color::fromQColor(opaque), Color::fromQColor(darker)},
                                     {0, 0.5, 1}};
}

bool HLWColorLabelMenuItemView::drawsHeader() const
{
    // The header can be switched off only above version number 999.9; up to that number
    // disableHeader_ has no effect.
    return platform::SystemVersion::foundationVersionNumber() <= 999.9 || !disableHeader_;
}

HLWColorLabelMenuItemView *HLWColorLabelMenuItemView::fromAction(QAction *action)
{
    auto *widgetAction = qobject_cast<QWidgetAction *>(action);
    return widgetAction ? qobject_cast<HLWColorLabelMenuItemView *>(widgetAction->defaultWidget()) : nullptr;
}

QAction *HLWColorLabelMenuItemView::enclosingMenuItem() const
{
    QWidget *menu = parentWidget();
    if (!menu)
        return nullptr;
    // Looks through the parent's actions for the one whose widget is this view, so it finds the
    // item only while the view is a direct child of the widget that owns the action.
    for (QAction *action : menu->actions()) {
        if (fromAction(action) == this)
            return action;
    }
    return nullptr;
}

void HLWColorLabelMenuItemView::infoButtonClicked()
{
    if (delegate_ && delegate_->answersMavericksTagHelp())
        delegate_->mavericksTagHelp();
}

QSize HLWColorLabelMenuItemView::sizeHint() const
{
    // Keeps to the size given at construction; a later resize of the view does not change the
    // hint.
    return frameSize_;
}

QPointF HLWColorLabelMenuItemView::toViewPoint(const QPointF &widgetPoint) const
{
    // In a view 60 high, a mouse position 10 below the top becomes 50 above the bottom.
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

void HLWColorLabelMenuItemView::hover(long index)
{
    // Repaints only on a change: staying on one dot, or staying off all of them, returns early.
    // After a click on a hovered dot trackEntered_ is still true, so moving off the dots replaces
    // NotFound with -1.
    if (index >= 0) {
        if (index == selectedLabel_ && trackEntered_)
            return;
        selectedLabel_ = index;
        trackEntered_ = true;
    } else {
        if (!trackEntered_)
            return;
        trackEntered_ = false;
        selectedLabel_ = -1;
    }
    update();
}

void HLWColorLabelMenuItemView::mouseMoveEvent(QMouseEvent *event)
{
    hover(indexOfColorAtPoint(toViewPoint(event->position())));
    event->accept();
}

void HLWColorLabelMenuItemView::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press keeps it from passing on to the menu; the dot is acted on at release.
    event->accept();
}

void HLWColorLabelMenuItemView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    // No move event follows once the mouse is outside, so the hover mark has to be taken off here.
    hover(-1);
}

void HLWColorLabelMenuItemView::mouseReleaseEvent(QMouseEvent *event)
{
    // Taken here either way, so that the menu does not act on the item itself.
    event->accept();
    // Left and right clicks act alike; other buttons do nothing.
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return;
    const long index = indexOfColorAtPoint(toViewPoint(event->position()));
    if (index < 0)
        return;
    // The action reads the dot of this click, whatever the last hover said.
    selectedLabel_ = index;
    // The action's handlers may delete this view, and so may closing the menus; self turns null
    // then and is tested before members are used again.
    const QPointer<HLWColorLabelMenuItemView> self(this);
    if (QAction *item = enclosingMenuItem())
        item->trigger();
    if (!self)
        return;
    // Closes the whole chain of open menus, the deepest first.
    while (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
        menu->close();
        // A menu that is still the active popup after close() would keep this loop running for
        // ever.
        if (QApplication::activePopupWidget() == menu)
            break;
    }
    if (!self)
        return;
    // Reaches ancestors that are visible menus but did not come up as the active popup.
    for (QWidget *parent = parentWidget(); parent; parent = parent->parentWidget()) {
        if (qobject_cast<QMenu *>(parent) && parent->isVisible())
            parent->close();
    }
    if (!self)
        return;
    // NotFound matches no dot, so the repaint shows neither hover ring nor caption; applied dots
    // keep their rings.
    selectedLabel_ = NotFound;
    update();
}

void HLWColorLabelMenuItemView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeInfoButtons();
}

void HLWColorLabelMenuItemView::placeInfoButtons()
{
    // 15 x 15 points at (width - 20, height - 15) y-up: against the top edge.
    for (QToolButton *button : std::as_const(infoButtons_))
        button->setGeometry(width() - 20, 0, 15, 15);
}

void HLWColorLabelMenuItemView::drawDot(GraphicsContext &context, long i)
{
    const QRectF r = rectForColorViewAtIndex(i);

    const bool applied = selectedLabels_ && selectedLabels_->contains(int(i));
    // An applied dot has its ring without the mouse, and its darker fill wins over the hover fill
    // when both hold.
    if (applied || (i == selectedLabel_ && trackEntered_)) {
        context.saveGState();
        context.setFillColor(applied ? Color::calibratedRGB(0.76, 0.78, 0.82, 1) : Color::calibratedWhite(0.94, 1));
        // Growing by 1.5 makes the disc 19 points wide, equal to the dot spacing, so from dot 1 on
        // neighbouring discs just touch.
        context.addEllipseInRect(grown(r, 1.5));
        context.fillPath();
        context.setStrokeColor(Color::calibratedWhite(0.6, 1));
        context.setLineWidth(1);
        context.addEllipseInRect(grown(r, 1.5));
        context.strokePath();
        context.restoreGState();
    }

    if (i == selectedLabel_) {
        const QString caption = captionForIndex(i);
        if (!caption.isEmpty()) {
            const QFont font = captionFont();
            // Measured in the same font that draws it, since captionX() centres by this width.
            const double width = MacAddition::metricsInPoints(font).horizontalAdvance(caption);
            DrawnTab::drawTitle(context, caption, font, Color::calibratedWhite(0.5, 1),
                     QPointF(captionX(width, colors_.size()), 2));
        }
    }

    const QRectF r2 = grown(r, -2);
    // Index 0 has no gradient, so that dot shows just the gloss and the edge over the background.
    if (const std::optional<GraphicsContext::Gradient> gradient = gradientForLabel(i)) {
        context.saveGState();
        context.addEllipseInRect(r2);
        context.clip();
        fillTopToBottom(context, *gradient, r2);
        context.restoreGState();
    }

    // Gloss: a crescent along the top.
    {
        context.saveGState();
        const QRectF inner = grown(r2, -1);
        // Even-odd clipping keeps what lies in exactly one of the two ellipses: a thin crescent at
        // the top and another at the bottom. Their union is 13 points high and the white has faded
        // out after 0.6 of it, 7.8 points, so the lower crescent stays invisible.
        const QRectF lowered(r2.x() + 1, r2.y() - 2, r2.width() - 2, r2.height());
        context.addEllipseInRect(inner);
        context.addEllipseInRect(lowered);
        context.eoClip();
        fillTopToBottom(context, {{Color::calibratedWhite(1, 0.18), Color::calibratedWhite(1, 0)}, {0, 0.6}},
                        inner.united(lowered));
        context.restoreGState();
    }

    // In y-up coordinates y + height is the top edge, so the highlight is centred 2 points below
    // it and fades to nothing 4 points out.
    const QPointF spot(r2.center().x(), r2.y() + r2.height() - 2);
    context.drawRadialGradient({{Color::calibratedWhite(1, 0.18), Color::calibratedWhite(1, 0)}, {0, 1}}, spot, 0, spot, 4,
                               0);

    // Edge: a one-point ring, darker toward the bottom.
    context.saveGState();
    // The circles are 12 and 10 points wide; even-odd clipping leaves the band between them.
    context.addEllipseInRect(r2);
    context.addEllipseInRect(grown(r2, -1));
    context.eoClip();
    fillTopToBottom(context, {{Color::calibratedWhite(0, 0.12), Color::calibratedWhite(0, 0.46)}, {0, 1}}, r2);
    context.restoreGState();
}

void HLWColorLabelMenuItemView::drawInContext(GraphicsContext &context)
{
    if (delegate_) {
        // An empty answer counts as none; the first one that names a dot stays.
        const std::optional<QList<int>> answer = delegate_->currentlySelectedLabels(this);
        const QList<int> labels = answer.value_or(QList<int>());
        if (!selectedLabels_ && !labels.isEmpty())
            selectedLabels_ = labels;
    }

    context.saveGState();
    for (long i = 0; i < long(colors_.size()); ++i)
        drawDot(context, i);

    if (drawsHeader()) {
        QFont font = QApplication::font("QMenu");
        font.setPointSizeF(14);
        // The header at y 37 sits above the dots, whose rectangles end at 34, as the caption at y
        // 2 sits below their start at 18.
        DrawnTab::drawTitle(context, labelTitle_, font, Color::fromQColor(palette().color(QPalette::WindowText)), QPointF(20, 37));
    }
    context.restoreGState();
}

void HLWColorLabelMenuItemView::paintEvent(QPaintEvent *)
{
    paintThroughContext(this, buffer_, [this](GraphicsContext &context) { drawInContext(context); });
}
