#include "framework/MacAddition.h"

#include "framework/GraphicsContext.h"

#include <QFontMetricsF>
#include <QImage>

#include <optional>
#include <utility>

namespace MacAddition {

QSizeF CGSizeValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QSizeF:
        return value.toSizeF();
    case QMetaType::QSize:
        return QSizeF(value.toSize());
    default:
        return QSizeF(0, 0);
    }
}

QVariant valueWithCGSize(const QSizeF &size)
{
    return QVariant::fromValue(size);
}

QFontMetricsF metricsInPoints(const QFont &font)
{
    static const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Asked for the same font many times in a row (each title measured while it is shortened):
    // the last one is kept, per thread.
    thread_local std::optional<std::pair<QFont, QFontMetricsF>> last;
    if (last && last->first == font && last->first.resolveMask() == font.resolveMask())
        return last->second;
    QFont scaled(font);
    if (scaled.pointSizeF() > 0)
        scaled.setPointSizeF(scaled.pointSizeF() * 72.0 / device.logicalDpiY());
    last.emplace(font, QFontMetricsF(scaled, &device));
    return last->second;
}

QSizeF drawAtPoint(const QString &text, const QPointF &point, const QFont &font)
{
    const QFontMetricsF metrics = metricsInPoints(font);
    const QSizeF size(metrics.horizontalAdvance(text), metrics.lineSpacing());

    if (GraphicsContext *context = GraphicsContext::current()) {
        // The text has only a font: it is black, and the context's text matrix plays no part.
        const QTransform textMatrix = context->textMatrix();
        context->saveGState();
        context->setFillColor(Color::calibratedWhite(0, 1));
        context->setTextMatrix(QTransform());
        context->showTextAtPoint(point.x(), point.y() + metrics.leading() + metrics.descent(), text, font);
        context->setTextMatrix(textMatrix);
        context->restoreGState();
    }
    return size;
}

} // namespace MacAddition
