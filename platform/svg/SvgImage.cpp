/*
 * Turns SVG bytes into a QImage by sending them through SvgRewrite::rewrite and giving only the
 * rewritten text to QSvgRenderer, stopping at the first step that fails.
 */
#include "platform/svg/SvgImage.h"

#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace platform {

std::optional<QImage> SvgImage::render(const QByteArray &svg, double scale, const SvgColorConversion &convert,
                                       Error *error, const SvgLimits &limits)
{
    auto fail = [error](long long code, const QString &what) -> std::optional<QImage> {
        if (error)
            *error = Error::make(QStringLiteral("SvgRewriteErrorDomain"), code, what);
        return std::nullopt;
    };
    // rewrite fills error itself, so its failure returns without going through fail.
    const std::optional<QByteArray> text = SvgRewrite::rewrite(svg, convert, error, limits);
    if (!text)
        return std::nullopt;
    QSvgRenderer renderer(*text);
    if (!renderer.isValid())
        return fail(3, QStringLiteral("not an SVG document"));
    const QSize size = renderer.defaultSize();
    const double w = std::trunc(size.width() * scale);
    const double h = std::trunc(size.height() * scale);
    // Negated so that a NaN from scale fails too. A width of 10 at scale 0.05 truncates to 0 and
    // ends here.
    if (!(w >= 1 && h >= 1))
        return fail(4, QStringLiteral("empty SVG document size"));
    // Multiplied as doubles, so the product cannot wrap, and checked before any pixels are
    // allocated.
    if (w * h > double(limits.maxPixels))
        return fail(5, QStringLiteral("SVG image too large"));
    QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return fail(5, QStringLiteral("SVG image too large"));
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, w, h));
    painter.end();
    return image;
}

} // namespace platform
