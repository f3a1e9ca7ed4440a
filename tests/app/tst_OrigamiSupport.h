#pragma once

// Shared pieces of the origami and animation window tests: a snapshot with smooth but
// everywhere different colours, a theme with plain coloured tabs of known sizes, notes on
// each edge and a fake screen.

#include "app/settings/RimletsExtension.h"
#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"
#include "framework/UIImage.h"
#include "platform/screens/ScreenList.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <memory>

namespace origamitest {

inline const long Edges[] = {AnchorBottom, AnchorTop, AnchorLeft, AnchorRight};

inline const char *edgeName(long anchor)
{
    switch (anchor) {
    case AnchorBottom: return "bottom";
    case AnchorTop: return "top";
    case AnchorLeft: return "left";
    case AnchorRight: return "right";
    default: return "none";
    }
}

inline bool acrossWidth(long anchor)
{
    return anchor == AnchorLeft || anchor == AnchorRight;
}

// Colour changes by about one level per point in each direction, plus a gentle wave, so any
// misplaced band or panel shows while a half-pixel difference stays below one level.
inline QImage snapshot(QSizeF points, double dpr)
{
    const int w = int(std::lround(points.width() * dpr)), h = int(std::lround(points.height() * dpr));
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double px = (x + 0.5) / dpr, py = (y + 0.5) / dpr;
            const int r = int(20 + 0.6 * px);
            const int g = int(20 + 0.6 * py);
            const int b = int(128 + 60 * std::sin(px / 23) * std::cos(py / 31));
            line[x] = qRgb(std::min(r, 255), std::min(g, 255), b);
        }
    }
    image.setDevicePixelRatio(dpr);
    return image;
}

inline UIImage uiImage(const QImage &image)
{
    UIImage wrapped;
    wrapped.setImage(image);
    return wrapped;
}

inline const QColor TabColour(200, 40, 90);

// Tabs 120 x 30 on horizontal edges and 30 x 120 on vertical ones (or another length), drawn
// as solid rounded rectangles at the densest screen's factor; descenders 6, 5, 4 and 3.
class TabTheme : public Theme {
public:
    explicit TabTheme(double length = 120)
        : length_(length)
    {
        setScale(1.0);
        for (long a = 0; a < 4; ++a)
            setImage(QImage(), 6 - a, a);
    }
    std::unique_ptr<Theme> copy() const override { return std::unique_ptr<Theme>(new TabTheme(*this)); }
    QSizeF sizeForAnchor(long anchor) override
    {
        return isHorizontalAnchor(anchor) ? QSizeF(length_, 30) : QSizeF(30, length_);
    }
    QImage createScaledImageForAnchor(long anchor, double length) override
    {
        const double dpr = RimletsExtension::maximumScaleFactor();
        const QSizeF size = isHorizontalAnchor(anchor) ? QSizeF(length, 30) : QSizeF(30, length);
        QImage image(int(std::lround(size.width() * dpr)), int(std::lround(size.height() * dpr)),
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(TabColour);
        p.drawRoundedRect(QRectF(QPointF(0, 0), image.size()), 8 * dpr, 8 * dpr);
        p.end();
        image.setDevicePixelRatio(dpr);
        return image;
    }

private:
    TabTheme(const TabTheme &) = default;
    double length_;
};

// The edge's location: the middle of the edge.
inline QPointF locationOnEdge(long anchor)
{
    switch (anchor) {
    case AnchorTop: return {0.5, 1};
    case AnchorLeft: return {0, 0.5};
    case AnchorRight: return {1, 0.5};
    default: return {0.5, 0};
    }
}

inline std::unique_ptr<DataModel> noteOnEdge(long anchor, QSizeF windowSize, const QString &type = RTFDocumentType)
{
    auto model = DataModel::defaultModelForType(type);
    TabTheme theme;
    model->setTheme(&theme);
    model->setWindowSize(windowSize);
    model->setLocation(locationOnEdge(anchor));
    return model;
}

// One screen of 1440 x 900 points at the given factor, with a 22-point bar at the top.
struct FakeScreen {
    explicit FakeScreen(double factor = 1.0)
    {
        platform::Screen s;
        s.id = 1;
        s.name = QStringLiteral("fake");
        s.frame = QRectF(0, 0, 1440, 900);
        s.visibleFrame = QRectF(0, 0, 1440, 878);
        s.backingScaleFactor = factor;
        platform::ScreenList::setFake({s});
    }
    ~FakeScreen() { platform::ScreenList::clearFake(); }
    FakeScreen(const FakeScreen &) = delete;
    FakeScreen &operator=(const FakeScreen &) = delete;
};

} // namespace origamitest
