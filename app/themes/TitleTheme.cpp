/*
 * Measures, draws and masks a note's tab in two shapes chosen by type_, in a light or dark look
 * read afresh from a global on each use. sizeForAnchor derives the natural size from the widths of
 * the title and the tag dots. drawForAnchor rejects unknown anchors and types, then lets drawFull
 * or drawMini paint inside a saved graphics state. Both painters and the mask path take their
 * geometry from the same DrawnTab layout functions, so a change of shape belongs there.
 */
#include "app/themes/TitleTheme.h"

#include "app/settings/AppGlobals.h"
#include "app/settings/RimletsExtension.h"
#include "app/settings/Xattr.h"
#include "app/themes/DrawnTab_p.h"
#include "app/themes/ThemeImageDecoding.h"
#include "framework/DrawUtils.h"
#include "platform/bundle/Bundle.h"
#include "platform/xattr/FileLabels.h"

#include <QGuiApplication>
#include <QIcon>

#include <cmath>

namespace {

bool validAnchor(long anchor)
{
    return anchor >= 0 && anchor < 4;
}

bool lightLook()
{
    return vltSelectedThemeTag == 1;
}

void removeShadow(GraphicsContext &context)
{
    // A shadow without a colour is no shadow, so later strokes and text cast none until a restore
    // brings the caller's shadow back.
    context.setShadowWithColor(QSizeF(0, 0), 0, std::nullopt);
}

// Fills the outline in white 0.98 at 90 %, then again replacing what lies beneath, so the body
// ends up exactly in that colour.
void fillLightBody(GraphicsContext &context, const QRectF &body, double radius)
{
    context.setFillColor(Color::calibratedWhite(0.98, 0.9));
    DrawUtils::addRoundedRectToPath(context, body, radius, radius);
    context.fillPath();
    removeShadow(context);
    context.saveGState();
    // Blending the 0.9 fill a second time would raise the coverage to 0.9 + 0.1 x 0.9 = 0.99. Copy
    // overwrites instead and leaves it at 0.9. The surrounding save and restore keep this mode
    // from reaching the title and icon.
    context.setBlendMode(GraphicsContext::BlendMode::Copy);
    DrawUtils::addRoundedRectToPath(context, body, radius, radius);
    context.fillPath();
    context.restoreGState();
}

// The device pixels per user unit of the context.
double deviceScale(const GraphicsContext &context)
{
    // The determinant is the factor by which areas grow: doubling both axes gives 4, whose root is
    // 2. A flipped axis makes it negative, hence the absolute value, and a degenerate matrix falls
    // back to 1.
    const double scale = std::sqrt(std::abs(context.ctm().determinant()));
    return scale > 0 ? scale : 1.0;
}

// "MiniTitleHeader" (20 x 19 points) rendered at scale pixels per point; kept for the last
// scale asked for.
QImage miniTitleHeader(double scale)
{
    static double renderedScale = 0;
    static QImage rendered;
    // The initial 0 never equals a scale from deviceScale, so the first call renders. Alternating
    // between two scales renders again at each change.
    if (scale != renderedScale) {
        rendered = ThemeImageDecoding::resourceImage(QStringLiteral("MiniTitleHeader"), scale);
        // With a ratio of 1 the image counts in pixels, as the slicing in drawMini expects.
        rendered.setDevicePixelRatio(1);
        renderedScale = scale;
    }
    return rendered;
}

// Answers a null image for a missing icon or one of another type.
QImage iconImage(const QVariant &icon, double scale)
{
    if (icon.metaType().id() == QMetaType::QImage)
        return icon.value<QImage>();
    if (icon.metaType().id() == QMetaType::QIcon) {
        // The size is in points: at scale 2 the icon is asked for up to 40 x 40 pixels.
        return icon.value<QIcon>().pixmap(QSize(20, 20), scale).toImage();
    }
    return {};
}

} // namespace

TitleTheme::TitleTheme(int type)
    : type_(type)
{
    setTitle(platform::localized(QStringLiteral("Untitled")));
}

std::unique_ptr<Theme> TitleTheme::copy() const
{
    auto theme = std::make_unique<TitleTheme>(type_);
    theme->setScale(scale());
    theme->setTitle(title());
    theme->setUserInfo(userInfo());
    return theme;
}

TitleAttributes TitleTheme::titleAttributes() const
{
    // Measuring and drawing both take their font from here, so the bold of the dark look counts in
    // the tab's width, and a change of look can change its natural size.
    QFont font = QGuiApplication::font();
    font.setPointSizeF(type_ == 1 ? 11 : 13);
    if (lightLook())
        return {Color::calibratedWhite(0.3, 1), font};
    font.setBold(true);
    return {Color::calibratedWhite(1, 1), font};
}

QVariantList TitleTheme::labelColors() const
{
    // A missing entry gives an empty list, for which the painters skip the dots.
    return userInfo().value(QStringLiteral("labelColors")).toList();
}

QSizeF TitleTheme::sizeForAnchor(long anchor)
{
    // With a title of 100 x 16 and dots 20 wide, the full tab asks for 100 + 54 + 20 + 5 = 179 by
    // 31 and the mini one for 100 + 30 + 20 + 4 = 154 by 21.
    const double dots = Xattr::widthForTags(labelColors());
    const QFont font = titleAttributes().font;
    switch (type_) {
    case 0: {
        const QSizeF text = DrawnTab::titleSize(title(), font);
        return DrawnTab::tabSize(anchor, text.width() + 54 + dots + 5, text.height() + 15);
    }
    case 1: {
        // Measures the same "?" that drawMini shows for an empty title; the two must stay alike.
        const QSizeF text = DrawnTab::titleSize(title().isEmpty() ? QStringLiteral("?") : title(), font);
        return DrawnTab::tabSize(anchor, text.width() + 30 + dots + 4, text.height() + 5);
    }
    default:
        return QSizeF(10, 10);
    }
}

QImage TitleTheme::createScaledImageForAnchor(long anchor, double width)
{
    return DrawnTab::createScaledImageForAnchor(*this, anchor, width);
}

QImage TitleTheme::createImageForAnchor(long anchor, const QSizeF &size)
{
    return DrawnTab::createImageForAnchor(*this, anchor, size);
}

void TitleTheme::drawForAnchor(long anchor, const QRectF &rect, GraphicsContext &context)
{
    if (!validAnchor(anchor) || (type_ != 0 && type_ != 1))
        return;
    context.saveGState();
    if (type_ == 0)
        drawFull(anchor, rect.size(), context, lightLook());
    else
        drawMini(anchor, rect.size(), context, lightLook());
    context.restoreGState();
}

void TitleTheme::drawFull(long anchor, const QSizeF &size, GraphicsContext &context, bool light)
{
    const QVariantList colors = labelColors();
    const DrawnTab::Layout layout = DrawnTab::fullTitleLayout(anchor, size, Xattr::widthForTags(colors));
    const TitleAttributes attributes = titleAttributes();
    const QString text = DrawnTab::truncatedTitle(title(), attributes.font, layout.titleWidth);

    // Everything from here on, including title, icon and dots, is placed in the layout's own
    // coordinates. The save in drawForAnchor undoes it.
    context.concatCTM(layout.frame);
    if (light) {
        fillLightBody(context, layout.body, layout.cornerRadius);
    } else {
        context.setFillColor(Color::calibratedWhite(0, 0.6));
        DrawUtils::addRoundedRectToPath(context, layout.body, layout.cornerRadius, layout.cornerRadius);
        context.fillPath();
        removeShadow(context);
        context.setLineWidth(4);
        context.setStrokeColor(Color::calibratedWhite(0, 0.3));
        DrawUtils::addRoundedRectToPath(context, layout.body, layout.cornerRadius, layout.cornerRadius);
        context.strokePath();
        context.setLineWidth(2);
        context.setStrokeColor(Color::calibratedWhite(1, 0.8));
        DrawUtils::addRoundedRectToPath(context, layout.body, layout.cornerRadius, layout.cornerRadius);
        context.strokePath();
    }

    DrawnTab::drawTitle(context, text, attributes.font, attributes.color, layout.titleOrigin);

    // The scale is read after the frame is applied, so a QIcon is rendered for the resolution at
    // which it lands.
    const QImage icon = iconImage(userInfo().value(QStringLiteral("icon")), deviceScale(context));
    context.drawImage(QRectF(15, anchor == 1 ? 13 : 0, 20, 20), icon);

    if (!colors.isEmpty())
        Xattr::drawTags(context, colors, layout.tagsOrigin);
}

void TitleTheme::drawMini(long anchor, const QSizeF &size, GraphicsContext &context, bool light)
{
    const QVariantList colors = labelColors();
    const DrawnTab::Layout layout = DrawnTab::miniTitleLayout(anchor, size, Xattr::widthForTags(colors), light);
    const TitleAttributes attributes = titleAttributes();
    const QString text = title().isEmpty()
                             ? QStringLiteral("?")
                             : DrawnTab::truncatedTitle(title(), attributes.font, layout.titleWidth);

    // Exactly one of the two restores below ends this state: before the title when titleInView is
    // set, after the dots otherwise. A path that skips both would leave the outer restore in
    // drawForAnchor unbalanced.
    context.saveGState();
    context.concatCTM(layout.frame);
    if (light) {
        fillLightBody(context, layout.body, layout.cornerRadius);
    } else {
        const QImage header = miniTitleHeader(deviceScale(context));
        if (!header.isNull()) {
            // The slices 0-9, 9-11 and 11-20 of the image's 20 points.
            const double perPoint = header.width() / 20.0;
            // Neighbouring slices share a rounded edge, so no pixel column is lost or used twice.
            // An image 30 pixels wide has 1.5 per point and is cut at 0, 14, 17 and 30.
            const auto column = [perPoint](double points) { return int(std::lround(points * perPoint)); };
            const std::array<QRectF, 3> targets = DrawnTab::miniHeaderSlices(layout.length);
            const double sources[4] = {0, 9, 11, 20};
            for (int i = 0; i < 3; ++i) {
                const int left = column(sources[i]);
                const QImage slice = header.copy(QRect(left, 0, column(sources[i + 1]) - left, header.height()));
                context.drawImage(targets[size_t(i)], slice);
            }
        }
    }

    // On the top edge the title is set upright in the view's own coordinates.
    if (layout.titleInView)
        context.restoreGState();
    DrawnTab::drawTitle(context, text, attributes.font, attributes.color, layout.titleOrigin);
    if (!colors.isEmpty())
        Xattr::drawTags(context, colors, layout.tagsOrigin);
    if (!layout.titleInView)
        context.restoreGState();
}

QPainterPath TitleTheme::createMaskPathForAnchor(long anchor, const QRectF &rect) const
{
    QPainterPath path;
    if (!validAnchor(anchor))
        return path;
    if (type_ == 0) {
        // Only frame, body and corner radius are used, so the tag width is passed as 0. Of rect
        // only the size counts, as in drawing.
        const DrawnTab::Layout layout = DrawnTab::fullTitleLayout(anchor, rect.size(), 0);
        DrawUtils::addRoundedRectToCGPath(path, layout.frame, layout.body, layout.cornerRadius, layout.cornerRadius);
    } else if (type_ == 1 && lightLook()) {
        const DrawnTab::Layout layout = DrawnTab::miniTitleLayout(anchor, rect.size(), 0, true);
        DrawUtils::addRoundedRectToCGPath(path, layout.frame, layout.body, layout.cornerRadius, layout.cornerRadius);
    }
    return path;
}

GraphicsContext::Gradient TitleTheme::gradientForLabel(long number)
{
    const QColor c = platform::FileLabels::labelColor(number);
    // Qt reports a hue of -1 for greys, which fromHsvF does not accept. With no saturation the 0
    // put in its place does not show.
    const double hue = std::max(0.0, double(c.hsvHueF()));
    const double saturation = c.hsvSaturationF();
    const double brightness = c.valueF();
    // A colour of saturation 0.5 and brightness 0.8 gets a lighter end of 0.4 and 0.8 and a darker
    // end of 0.5 and 0.72.
    const QColor lighter = QColor::fromHsvF(float(hue), float(saturation * 0.8), float(brightness));
    const QColor darker = QColor::fromHsvF(float(hue), float(saturation), float(brightness * 0.9));
    return {{Color::fromQColor(lighter), Color::fromQColor(c), Color::fromQColor(darker)}, {0, 0.5, 1}};
}
