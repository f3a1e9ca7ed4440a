/*
 * Draws one grid cell and works out where its parts go. The setters only store state, and some
 * also ask for a repaint; paintEvent then runs drawInContext, which paints back to front: hover,
 * selection, image, highlight, title. titleLayout and imageRectForBounds compute positions from
 * the current state without changing it, so they can be called outside painting. drawTitle also
 * records whether the title was shortened, and enterEvent later reads that flag to decide on a
 * tooltip, so the tooltip depends on a paint having happened. Sizes are read from the settings at
 * each use.
 */
#include "app/controls/WQCollectionViewCell.h"

#include "app/controls/ContextPainting.h"

#include "app/controls/WQCollectionTooltipHost.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/SettingsTable.h"
#include "app/settings/Xattr.h"
#include "app/themes/Truncate.h"
#include "framework/DrawUtils.h"
#include "framework/GraphicsContext.h"
#include "framework/MacAddition.h"
#include "framework/UIFont.h"
#include "platform/app/SystemVersion.h"
#include "platform/xattr/FileLabels.h"

#include <QEnterEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Makes the context current for the calls that draw into the current one, and puts the
// previous one back.
class CurrentContext {
public:
    // previous_ is taken in the initialiser list, before the body replaces the current context; in
    // the other order the destructor would put back this context instead of the earlier one. Each
    // instance keeps its own predecessor, so nested scopes unwind correctly.
    explicit CurrentContext(GraphicsContext &context) : previous_(GraphicsContext::current())
    {
        GraphicsContext::setCurrent(&context);
    }
    ~CurrentContext() { GraphicsContext::setCurrent(previous_); }
    // A copy would restore the previous context a second time, at the end of its own lifetime.
    CurrentContext(const CurrentContext &) = delete;
    CurrentContext &operator=(const CurrentContext &) = delete;

private:
    GraphicsContext *previous_;
};

void fillRoundedRect(GraphicsContext &context, const QRectF &rect, const Color &color)
{
    context.setFillColor(color);
    DrawUtils::addRoundedRectToPath(context, rect, 4, 4);
    context.fillPath();
}

} // namespace

// Tag mode starts from the system version rather than from the header's false; setTagMode can
// still change it afterwards.
WQCollectionViewCell::WQCollectionViewCell(const QString &identifier, QWidget *parent)
    : WQCollectionViewCellBase(identifier, parent)
    , tagMode_(platform::SystemVersion::foundationVersionNumber() > 999.9)
{
}

double WQCollectionViewCell::viewHeight()
{
    return double(SettingsTable::checkedInteger(SettingsTable::KeyIconSize));
}

double WQCollectionViewCell::viewWidth()
{
    return viewHeight() + double(SettingsTable::checkedInteger(SettingsTable::KeyIconSpacing));
}

double WQCollectionViewCell::iconWidth()
{
    // Of the 25 points taken off, iconFrameForBounds puts 20 below the icon for the title, which
    // leaves 5 above it. With a height of 100 the icon is 75 and spans y 20 to 95.
    return viewHeight() - 25;
}

QRectF WQCollectionViewCell::iconFrameForBounds(const QRectF &bounds, bool listMode)
{
    if (listMode)
        return QRectF(bounds.x() + 10, bounds.y() + 2, 16, 16);
    const double icon = iconWidth();
    // Rounding up keeps the left edge on a whole point when bounds.x() is whole. For a width of
    // 120 and an icon of 75, half the rest is 22.5, the inset becomes 23 and x is 24.
    const float inset = std::ceil(float(bounds.width() - icon) / 2.0f);
    return QRectF(bounds.x() + double(inset) + 1, bounds.y() + 20, icon, icon);
}

int WQCollectionViewCell::gridFontSize()
{
    return int(SettingsTable::checkedInteger(SettingsTable::KeyGridFontSize));
}

int WQCollectionViewCell::listFontSize()
{
    return int(SettingsTable::checkedInteger(SettingsTable::KeyListFontSize));
}

void WQCollectionViewCell::setImage(const QImage &image)
{
    image_ = image;
    update();
}

void WQCollectionViewCell::setSelected(bool selected)
{
    selected_ = selected;
    update();
}

void WQCollectionViewCell::setHovering(bool hovering)
{
    hovering_ = hovering;
    update();
}

void WQCollectionViewCell::setHighlighted(bool highlighted)
{
    highlighted_ = highlighted;
    update();
}

void WQCollectionViewCell::prepareForReuse()
{
    selected_ = false;
    // Goes back to its default, since a false left over from the former item would hide the
    // selection of the next one.
    drawSelection_ = true;
    hovering_ = false;
    image_ = QImage();
    labelColors_.clear();
}

// Picks colour and font by mode, fits the title into the width left over, then places title and
// colours. Exactly one kind of colour mark is set when there are colours: tagsOrigin in tag mode,
// pillClip in label mode. drawTitle branches on these optionals. Grid positions use only the width
// of the bounds, so they expect bounds that start at x 0.
WQCollectionViewCell::TitleLayout WQCollectionViewCell::titleLayout(const QRectF &bounds) const
{
    TitleLayout layout;
    const bool hasColors = !labelColors_.isEmpty();
    if (tagMode_)
        layout.color = yosemiteMode_ ? Color::calibratedWhite(0.1, 1) : Color::calibratedWhite(1, 1);
    else
        layout.color = hasColors ? Color::calibratedWhite(0, 1) : Color::calibratedWhite(1, 1);

    double width = bounds.width();
    if (listMode_) {
        layout.font = UIFont::systemFontOfSize(listFontSize());
        // The title starts at x 37, past the 16 point icon at x 10. With colours another 20 go to
        // the marks: a list cell 200 wide leaves 143, so the title ends by x 180, just where the
        // tags begin.
        width -= 37;
    } else {
        layout.font = UIFont::systemFontOfSize(gridFontSize());
        // Grid titles are bold except in tag mode with theme tag 1. The global is read at each
        // layout, so a change shows at the next paint.
        layout.font.setBold(!(tagMode_ && vltSelectedThemeTag == 1));
    }
    if (hasColors)
        width -= 20;

    // Most titles fit: measured once, and shortened in the middle only when they do not.
    const QFontMetricsF metrics = MacAddition::metricsInPoints(layout.font);
    double titleWidth = metrics.horizontalAdvance(text_);
    // The comparison is strict: a title exactly as wide as the space also goes through truncation.
    if (width > titleWidth) {
        layout.title = text_;
    } else {
        layout.title = Truncate::truncateWithAttributes(text_, layout.font, width, Truncate::TruncatingMiddle);
        titleWidth = metrics.horizontalAdvance(layout.title);
    }
    layout.size = QSizeF(titleWidth, metrics.height());
    const double tw = layout.size.width();
    const double th = layout.size.height();

    if (tagMode_) {
        if (listMode_) {
            layout.origin = QPointF(bounds.x() + 37, 3);
            if (hasColors)
                layout.tagsOrigin = QPointF(bounds.right() - 20, 3);
        } else {
            // Dots and title are centred as one group, dots first. With a width of 120, a title of
            // 60 and dots of 20, the dots start at x 20 and the title at x 40, ending at 100.
            const double dots = Xattr::widthForTags(labelColors_);
            const double x = (bounds.width() - (tw + dots)) / 2;
            layout.origin = QPointF(x + dots, 5);
            if (hasColors)
                layout.tagsOrigin = QPointF(x, 5);
        }
        return layout;
    }

    layout.origin = listMode_ ? QPointF(bounds.x() + 37, 3) : QPointF((bounds.width() - tw) / 2, 5);
    if (hasColors) {
        // The pill reaches 10 points past the title on both sides. The gradient rectangle starts
        // at the same y but is 20 points taller than the clip, so the clip cuts off that much of
        // the gradient and its far end does not show.
        layout.pillClip = QRectF(layout.origin.x() - 10, layout.origin.y(), tw + 20, th - 1);
        layout.pillGradient = QRectF(layout.origin.x(), layout.origin.y(), tw, th + 19);
    }
    return layout;
}

QRectF WQCollectionViewCell::imageRectForBounds(const QRectF &bounds) const
{
    if (image_.isNull())
        return {};
    if (listMode_)
        return iconFrameForBounds(bounds, true);
    // Only a null text frees the whole cell for the image; an empty but non-null one still keeps
    // the title strip.
    const QRectF target = text_.isNull() ? bounds : iconFrameForBounds(bounds, false);
    const QSizeF size = image_.deviceIndependentSize();
    // The smaller ratio keeps the proportions and lets the image fit both ways; small images are
    // enlarged too. An image of 200 by 100 in a 75 by 75 target gets scale 0.375 and is drawn 75
    // by 37.5. List mode returned earlier and fills its 16 by 16 frame whatever the proportions.
    const double scale = std::min(target.width() / size.width(), target.height() / size.height());
    const QSizeF drawn = size * scale;
    return QRectF(std::round((bounds.width() - drawn.width()) / 2), target.y(), drawn.width(), drawn.height());
}

void WQCollectionViewCell::drawInContext(GraphicsContext &context)
{
    const CurrentContext current(context);
    const QRectF bounds(0, 0, width(), height());
    context.saveGState();

    if (hovering_) {
        if (listMode_) {
            context.setFillColor(Color::fromQColor(palette().color(QPalette::Highlight)));
            context.fillRect(bounds);
        } else {
            fillRoundedRect(context, bounds, Color::calibratedWhite(0, 0.1));
        }
    }

    if (selected_ && drawSelection_) {
        // This fill is opaque, so it covers the hover fill wherever both are drawn.
        fillRoundedRect(context, bounds, Color::calibratedRGB(0.76, 0.78, 0.82, 1));
        context.setStrokeColor(Color::calibratedWhite(0.6, 1));
        context.setLineWidth(1);
        // A 1 point line is centred on its path; moving the path in by half a point keeps the
        // whole line inside the bounds.
        DrawUtils::addRoundedRectToPath(context, bounds.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        context.strokePath();
    }

    if (!image_.isNull()) {
        // The nested state keeps the dimming on the image; otherwise the title drawn later would
        // be half transparent too.
        context.saveGState();
        context.setAlpha(inaccessible_ ? 0.5 : 1);
        context.drawImage(imageRectForBounds(bounds), image_);
        context.restoreGState();
    }

    if (highlighted_) {
        context.saveGState();
        // Source-atop paints only where something is already drawn, so the shade follows the
        // picture instead of filling transparent parts of the frame.
        context.setBlendMode(GraphicsContext::BlendMode::SourceAtop);
        context.setFillColor(Color::calibratedWhite(0, 0.33));
        context.fillRect(text_.isNull() ? bounds : iconFrameForBounds(bounds, listMode_));
        context.restoreGState();
    }

    drawTitle(context, bounds);
    context.restoreGState();
}

void WQCollectionViewCell::drawTitle(GraphicsContext &context, const QRectF &bounds)
{
    const TitleLayout layout = titleLayout(bounds);
    // enterEvent relies on this value, so it describes the title as last painted, not a text set
    // since then.
    titleTruncated_ = layout.title != text_;

    const auto showTitle = [&] {
        if (layout.title.isEmpty())
            return;
        // The text matrix is saved and put back by hand, outside the saved graphics state, so
        // restoring it does not depend on the state stack covering it.
        const QTransform textMatrix = context.textMatrix();
        context.saveGState();
        context.setFillColor(layout.color);
        context.setTextMatrix(QTransform());
        // The origin is the bottom-left corner of the line; the text sits on its baseline.
        context.showTextAtPoint(layout.origin.x(), layout.origin.y() + MacAddition::metricsInPoints(layout.font).descent(),
                                layout.title, layout.font);
        context.restoreGState();
        context.setTextMatrix(textMatrix);
    };

    if (tagMode_) {
        if (listMode_) {
            showTitle();
            if (layout.tagsOrigin)
                Xattr::drawTags(context, labelColors_, *layout.tagsOrigin);
        } else {
            if (layout.tagsOrigin)
                Xattr::drawTags(context, labelColors_, *layout.tagsOrigin);
            showTitle();
        }
        return;
    }

    if (!layout.pillClip) {
        showTitle();
        return;
    }
    // The clip must be undone after the title, hence the enclosing save and restore. The title is
    // drawn while the clip is active, so it is confined to the pill as well.
    context.saveGState();
    const double radius = layout.pillClip->height() / 2;
    DrawUtils::addRoundedRectToPath(context, *layout.pillClip, radius, radius);
    context.clip();
    // pillClip is set only when labelColors_ has entries, so first() has something to return. The
    // pill shows just that first colour.
    const QColor label = platform::FileLabels::labelColor(labelColors_.first().toLongLong());
    // Takes no context argument and so depends on the current context that drawInContext installs.
    DrawUtils::drawGradientInRectNoClip(layout.pillGradient, Color::fromQColor(label), Color::calibratedWhite(1, 1));
    showTitle();
    context.restoreGState();
}

void WQCollectionViewCell::paintEvent(QPaintEvent *)
{
    paintThroughContext(this, buffer_, [this](GraphicsContext &context) { drawInContext(context); });
}

void WQCollectionViewCell::enterEvent(QEnterEvent *event)
{
    WQCollectionViewCellBase::enterEvent(event);
    auto *host = dynamic_cast<WQCollectionTooltipHost *>(parentWidget());
    // The cast gives null for a parent that is no tooltip host, and also for no parent at all;
    // either way there is nothing to show.
    if (!host || !(window()->windowOpacity() > 0))
        return;
    // geometry() is in the parent's coordinates, and the parent is the host. Frame and title are
    // handed over even when the title fits; only showing the tooltip depends on truncation.
    host->setTooltipTargetFrame(QRectF(geometry()));
    host->setTooltipTitle(text_);
    if (titleTruncated_)
        host->showTooltip();
}

void WQCollectionViewCell::leaveEvent(QEvent *event)
{
    WQCollectionViewCellBase::leaveEvent(event);
    if (auto *host = dynamic_cast<WQCollectionTooltipHost *>(parentWidget()))
        host->hideTooltip();
}
