#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <ostream>

// Helpers for drawing tests. Pixels are addressed in the y-up space of GraphicsContext: (x, y)
// is the pixel whose centre is (x + 0.5, y + 0.5), i.e. image row height - 1 - y.
namespace drawingtest {

inline QImage transparentImage(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

inline QRgb pixelUp(const QImage &image, int x, int y)
{
    return image.pixel(x, image.height() - 1 - y);
}

inline QString describe(QRgb p)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(p)).arg(qGreen(p)).arg(qBlue(p)).arg(qAlpha(p));
}

// Premultiplied channels of a pixel within `tolerance` of the expected ones.
inline ::testing::AssertionResult pixelNear(const QImage &image, int x, int y, QRgb expected,
                                            int tolerance = 2)
{
    const QRgb p = image.convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(x, image.height() - 1 - y);
    const bool near = std::abs(qRed(p) - qRed(expected)) <= tolerance
                      && std::abs(qGreen(p) - qGreen(expected)) <= tolerance
                      && std::abs(qBlue(p) - qBlue(expected)) <= tolerance
                      && std::abs(qAlpha(p) - qAlpha(expected)) <= tolerance;
    if (near)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel (" << x << ", " << y << ") y-up is " << describe(p).toStdString()
           << ", expected " << describe(expected).toStdString();
}

inline int alphaUp(const QImage &image, int x, int y)
{
    return qAlpha(pixelUp(image, x, y));
}

// Two paths with the same elements, each coordinate within `tolerance`.
inline ::testing::AssertionResult samePath(const QPainterPath &a, const QPainterPath &b,
                                           double tolerance = 1e-9)
{
    if (a.elementCount() != b.elementCount())
        return ::testing::AssertionFailure()
               << "element counts " << a.elementCount() << " and " << b.elementCount();
    for (int i = 0; i < a.elementCount(); ++i) {
        const auto ea = a.elementAt(i), eb = b.elementAt(i);
        if (ea.type != eb.type || std::abs(ea.x - eb.x) > tolerance || std::abs(ea.y - eb.y) > tolerance)
            return ::testing::AssertionFailure()
                   << "element " << i << ": (" << ea.x << ", " << ea.y << ") type " << ea.type
                   << " against (" << eb.x << ", " << eb.y << ") type " << eb.type;
    }
    return ::testing::AssertionSuccess();
}

} // namespace drawingtest
