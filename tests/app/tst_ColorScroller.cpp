/*
 * Checks how the scroller places and paints its knob by rendering it into an image and reading
 * single pixels back. A substitute style supplies the raw knob rectangle and says whether bars are
 * transient, so what is measured is the scroller's own insets, opacity and rounding. Tests that
 * look at geometry or colour first install the style and give the scroller a size that fits the
 * rectangle, then ask for the adjusted knob or the picture.
 */
#include "app/windows/ColorScroller.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include <cmath>
#include <memory>

namespace {

// A style that lays the knob where the test wants it and answers the transient question.
class KnobStyle : public QProxyStyle {
public:
    // Fusion does not depend on the platform's native look, so the parts not overridden here stay
    // comparable between systems.
    KnobStyle(bool transient, QRect knob) : QProxyStyle(QStringLiteral("Fusion")), transient_(transient), knob_(knob) {}

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *ret) const override
    {
        if (hint == SH_ScrollBar_Transient)
            return transient_;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
    QRect subControlRect(ComplexControl cc, const QStyleOptionComplex *option, SubControl sc, const QWidget *widget) const override
    {
        // The rectangle is returned whatever the bar's range and value are, so the tests need no
        // scroll range. Groove and buttons still come from Fusion.
        if (cc == CC_ScrollBar && sc == SC_ScrollBarSlider)
            return knob_;
        return QProxyStyle::subControlRect(cc, option, sc, widget);
    }

private:
    bool transient_;
    QRect knob_;
};

// Adds nothing but a different dynamic type, so any difference from ColorScroller must come from
// being a subclass.
class ScrollerSubclass : public ColorScroller {
public:
    using ColorScroller::ColorScroller;
};

QImage render(ColorScroller &scroller)
{
    QImage image(scroller.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined memory. Clearing it makes a pixel that the scroller left
    // unpainted read as 0 instead of chance data.
    image.fill(Qt::transparent);
    scroller.render(&image);
    return image;
}

int grey(const QImage &image, int x, int y)
{
    // One channel is enough for black over white, where red, green and blue are equal.
    return qRed(image.pixel(x, y));
}

} // namespace

// Pixels across the middle of the knob: which ones are dark, and how dark.
TEST(ColorScroller, KnobAcrossTheBar)
{
    struct Row {
        const char *name;
        Qt::Orientation orientation;
        bool transient;
        int thickness;    // of the bar and of the style's knob
        int firstDark;    // first pixel across the bar inside the drawn knob (widget coordinates)
        int lastDark;
        // 204 is 255 * (1 - 0.2) and 128 is about 255 * (1 - 0.5). In the overlay rows the change
        // falls between 10 and 11 thick.
        int darkGrey;     // black at the knob's opacity over the white slot
    };
    const Row rows[] = {
        // A vertical bar adjusts x: legacy 15 wide is 9 wide from 4.
        {"legacy vertical bar, 15", Qt::Vertical, false, 15, 4, 12, 204},
        {"overlay vertical bar, 10", Qt::Vertical, true, 10, 2, 8, 204},
        {"overlay vertical bar, 11", Qt::Vertical, true, 11, 2, 8, 128},
        {"overlay vertical bar, 16", Qt::Vertical, true, 16, 2, 13, 128},
        // A horizontal bar adjusts y, counted from its bottom side: 4 below, 2 above.
        {"legacy horizontal bar, 15", Qt::Horizontal, false, 15, 2, 10, 204},
        {"overlay horizontal bar, 10", Qt::Horizontal, true, 10, 1, 7, 204},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const bool vertical = row.orientation == Qt::Vertical;
        // The knob runs from 20 to 80 along the bar, so the scan at 50 crosses its straight
        // middle, away from the rounded ends.
        const QRect knob = vertical ? QRect(0, 20, row.thickness, 60) : QRect(20, 0, 60, row.thickness);
        // QWidget::setStyle does not take ownership, so the style is declared before the scroller
        // and outlives it.
        KnobStyle style(row.transient, knob);
        ColorScroller scroller(row.orientation);
        scroller.setStyle(&style);
        scroller.resize(vertical ? QSize(row.thickness, 100) : QSize(100, row.thickness));
        EXPECT_EQ(scroller.scrollerStyle(), row.transient ? ColorScroller::ScrollerStyle::Overlay : ColorScroller::ScrollerStyle::Legacy);

        const QImage image = render(scroller);
        for (int across = 0; across < row.thickness; ++across) {
            const int x = vertical ? across : 50;
            const int y = vertical ? 50 : across;
            const bool inside = across >= row.firstDark && across <= row.lastDark;
            SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ") is " << grey(image, x, y));
            if (inside)
                EXPECT_NEAR(grey(image, x, y), row.darkGrey, 2);
            else
                EXPECT_EQ(grey(image, x, y), 255);
        }
    }
}

TEST(ColorScroller, KnobEndsAreFullyRounded)
{
    KnobStyle style(false, QRect(0, 20, 15, 60));
    ColorScroller scroller(Qt::Vertical);
    scroller.setStyle(&style);
    scroller.resize(15, 100);
    const QRectF knob = scroller.adjustedKnobRect();
    // The insets act across the bar only: 15 - 4 - 2 leaves 9, while start 20 and length 60 stay
    // as the style gave them.
    EXPECT_EQ(knob, QRectF(4, 20, 9, 60));
    const QImage image = render(scroller);
    // The end is a half circle of radius 4.5 around (8.5, 24.5): its corners stay white,
    // its apex is dark.
    EXPECT_EQ(grey(image, 4, 20), 255);
    EXPECT_EQ(grey(image, 12, 20), 255);
    EXPECT_EQ(grey(image, 4, 79), 255);
    // Antialiasing may lighten the pixel at the apex, so the bound is looser than the 204 of the
    // solid part.
    EXPECT_LT(grey(image, 8, 20), 235);
    EXPECT_NEAR(grey(image, 8, 24), 204, 2);
}

TEST(ColorScroller, SlotColour)
{
    // This knob ends at 30, so row 90 shows bare slot. At row 25, x 0 lies beside the knob, which
    // starts at 4.
    KnobStyle style(false, QRect(0, 20, 15, 10));
    ColorScroller scroller(Qt::Vertical);
    scroller.setStyle(&style);
    scroller.resize(15, 100);
    EXPECT_EQ(render(scroller).pixel(7, 90), qRgb(255, 255, 255));
    scroller.setColor(QColor(250, 220, 120));
    EXPECT_EQ(render(scroller).pixel(7, 90), qRgb(250, 220, 120));
    EXPECT_EQ(render(scroller).pixel(0, 25), qRgb(250, 220, 120));
    // An invalid colour goes back to the white slot rather than keeping the last colour.
    scroller.setColor(QColor());
    EXPECT_EQ(render(scroller).pixel(7, 90), qRgb(255, 255, 255));
}

TEST(ColorScroller, SubclassesDrawTheLegacyKnob)
{
    // The style asks for transient bars, so a legacy result for the subclass can't come from the
    // style.
    KnobStyle style(true, QRect(0, 20, 10, 60));
    ColorScroller plain(Qt::Vertical);
    ScrollerSubclass subclass(Qt::Vertical);
    // The casts give both list entries the same pointer type, without which the loop's list could
    // not be deduced.
    for (ColorScroller *s : {static_cast<ColorScroller *>(&plain), static_cast<ColorScroller *>(&subclass)}) {
        s->setStyle(&style);
        s->resize(10, 100);
    }
    EXPECT_TRUE(plain.isCompatibleWithOverlayScrollers());
    EXPECT_FALSE(subclass.isCompatibleWithOverlayScrollers());
    EXPECT_EQ(subclass.scrollerStyle(), ColorScroller::ScrollerStyle::Legacy);
    // From 10 wide, the overlay insets leave 10 - 2 - 1 = 7 and the legacy ones 10 - 4 - 2 = 4.
    EXPECT_EQ(plain.adjustedKnobRect(), QRectF(2, 20, 7, 60));
    EXPECT_EQ(subclass.adjustedKnobRect(), QRectF(4, 20, 4, 60));
}

TEST(ColorScroller, VerticalFlagFollowsOrientationUntilSet)
{
    ColorScroller horizontal(Qt::Horizontal);
    ColorScroller vertical(Qt::Vertical);
    // The flag is the reverse of the bar's own orientation: a horizontal bar reports true until
    // setVertical overrides it.
    EXPECT_TRUE(horizontal.isVertical());
    EXPECT_FALSE(vertical.isVertical());
    vertical.setVertical(true);
    EXPECT_TRUE(vertical.isVertical());
}
