/*
 * Paints three small overlays: the filename tooltip, the selection highlight and the label with a
 * colour pill. The setters store a value and ask for a repaint, and paintEvent works out the look
 * from the stored values and, for the tooltip, the theme tag. The tooltip and the highlight let
 * mouse events through, so the items beneath them stay clickable.
 */
#include "app/browser/VLTTooltipView.h"

#include "app/settings/AppGlobals.h"
#include "app/themes/ThemeImageDecoding.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

VLTTooltipView::VLTTooltipView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VLTTooltipView::setTitle(const QString &title)
{
    title_ = title;
    update();
}

// Static, so text can be measured in the same font that paintEvent uses without having a view.
VLTTooltipView::TitleAttributes VLTTooltipView::titleAttributes()
{
    QFont font;
    font.setPointSizeF(12);
    if (vltSelectedThemeTag == 1)
        return {font, QColor::fromRgbF(0, 0, 0, 1), std::nullopt};
    font.setBold(true);
    return {font, QColor::fromRgbF(0.07f, 0.07f, 0.07f, 1), QColor::fromRgbF(1, 1, 1, 0.7f)};
}

void VLTTooltipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF r = rect();
    const QImage strip = ThemeImageDecoding::resourceImage(
        vltSelectedThemeTag == 1 ? QStringLiteral("WhiteFilenameTooltip") : QStringLiteral("FilenameTooltip"), 1.0);
    if (!strip.isNull()) {
        // The strip is taken as 48 by 32 points: a 20-point cap, an 8-point middle and another
        // 20-point cap. A strip 96 pixels wide gives a scale of 2.
        const double scale = strip.width() / 48.0;
        const auto source = [scale](double x, double w) { return QRectF(x * scale, 0, w * scale, 32 * scale); };
        painter.drawImage(QRectF(r.x(), r.y(), 20, r.height()), strip, source(0, 20));
        painter.drawImage(QRectF(r.x() + r.width() - 20, r.y(), 20, r.height()), strip, source(28, 20));
        painter.save();
        // The middle is tiled from the left edge, under the caps, so the clip keeps the tiles off
        // them. In a tooltip 100 wide, tiles start at 0, 8 and so on up to 80, and the part from
        // 20 to 80 shows.
        painter.setClipRect(QRectF(20, r.y(), r.width() - 40, r.height()));
        for (double x = r.x(); x <= 20 + (r.width() - 40); x += 8)
            painter.drawImage(QRectF(x, r.y(), 8, r.height()), strip, source(20, 8));
        painter.restore();
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(vltSelectedThemeTag == 1 ? QColor(255, 255, 255, 235) : QColor(230, 230, 230, 235));
        painter.drawRoundedRect(r.adjusted(1, 1, -1, -1), r.height() / 2, r.height() / 2);
    }
    const TitleAttributes attributes = titleAttributes();
    painter.setFont(attributes.font);
    // The title's baseline 11 points above the bottom.
    const QPointF at(titleOffset(), r.height() - 11);
    // Drawn first and one point lower, so the title lies over its shadow.
    if (attributes.shadow) {
        painter.setPen(*attributes.shadow);
        painter.drawText(at + QPointF(0, 1), title_);
    }
    painter.setPen(attributes.color);
    painter.drawText(at, title_);
}

VLTHighlightView::VLTHighlightView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VLTHighlightView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Lets the item beneath show through.
    painter.setOpacity(0.8);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor selected = palette().color(QPalette::Highlight);
    // Full screen mode wins when both modes are set. The pen is 4 wide and centred 3 points inside
    // the edge, so the frame covers 1 to 5 points from it.
    if (fullscreenMode_) {
        painter.setPen(QPen(selected, 4));
        painter.drawRect(QRectF(rect()).adjusted(3, 3, -3, -3));
    } else if (listMode_) {
        painter.fillRect(rect(), selected);
    } else {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(path, selected);
    }
}

ItemLabelTextField::ItemLabelTextField(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

// Hides QWidget's font, so measuring and painting agree whatever font is set on the widget.
QFont ItemLabelTextField::font() const
{
    QFont font;
    font.setPointSizeF(13);
    font.setBold(true);
    return font;
}

double ItemLabelTextField::availableWidth() const
{
    // The pill reaches 10 points past the text on each side. In a label 120 wide the text gets
    // 100, and the pill still fits.
    return width() - (color_ ? 20 : 0);
}

QColor ItemLabelTextField::textColor() const
{
    return color_ ? QColor(Qt::black) : QColor(Qt::white);
}

QString ItemLabelTextField::shownText() const
{
    // Shortening in the middle keeps the start of the name and its extension.
    return QFontMetricsF(font()).elidedText(text_, Qt::ElideMiddle, availableWidth());
}

void ItemLabelTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font());
    const QString shown = shownText();
    const double tw = metrics.horizontalAdvance(shown);
    const double th = metrics.height();
    // The text is centred and sits on the bottom edge.
    const double x = (width() - tw) / 2;
    const double top = height() - th;
    if (color_) {
        QPainterPath pill;
        pill.addRoundedRect(QRectF(x - 10, top + 1, tw + 20, th - 1), height() / 2.0, height() / 2.0);
        // The gradient ends 19 points above the text, so the pill does not reach pure white. With
        // text 16 high, its top is 15/35 of the way there.
        QLinearGradient gradient(0, top + th, 0, top - 19);
        gradient.setColorAt(0, *color_);
        gradient.setColorAt(1, Qt::white);
        painter.fillPath(pill, gradient);
    }
    painter.setFont(font());
    painter.setPen(textColor());
    // drawText places the baseline, hence the ascent.
    painter.drawText(QPointF(x, top + metrics.ascent()), shown);
}
