#include <gtest/gtest.h>

#include "app/settings/RimletsExtension.h"
#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"

namespace {

// A theme with artwork of a known size: 100 x 30 on horizontal edges, 30 x 100 on vertical ones.
class SizedTheme : public Theme {
public:
    SizedTheme()
    {
        setScale(1.0);
        setImage(QImage(), 5, AnchorBottom);
        setImage(QImage(), 3, AnchorTop);
        setImage(QImage(), 4, AnchorLeft);
        setImage(QImage(), 6, AnchorRight);
    }
    std::unique_ptr<Theme> copy() const override { return std::unique_ptr<Theme>(new SizedTheme(*this)); }
    QSizeF sizeForAnchor(long anchor) override { return isHorizontalAnchor(anchor) ? QSizeF(100, 30) : QSizeF(30, 100); }

private:
    SizedTheme(const SizedTheme &) = default;
};

platform::Screen makeScreen(int id, QRectF frame, QRectF visible)
{
    platform::Screen s;
    s.id = id;
    s.frame = frame;
    s.visibleFrame = visible;
    return s;
}

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The main screen with a menu bar and a dock at the bottom; a second screen to the right.
        platform::ScreenList::setFake({makeScreen(1, QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 877)),
                                       makeScreen(2, QRectF(1440, 100, 1280, 800), QRectF(1440, 170, 1280, 730))});
        model = DataModel::defaultModelForType(RTFDocumentType);
        SizedTheme theme;
        model->setTheme(&theme);
        model->setWindowSize(QSizeF(250, 337));
    }
    void TearDown() override { platform::ScreenList::clearFake(); }
    std::unique_ptr<DataModel> model;
};

TEST_F(PlacementTest, CollapsedOriginOnEveryEdge)
{
    struct Row { QPointF location; quint64 screen; QPointF origin; double hh; };
    const Row rows[] = {
        {{0.5, 0}, 0, {595, -5}, 30},                       // 720 - 125, 0 - dB
        {{0.5, 1}, 0, {595, 877 - 30 + 3}, 30},             // top: y - hh + dT
        {{0, 0.5}, 0, {-4, 438.5 - 168.5}, 30},             // left: y - ch/2, x - dL
        {{1, 0.5}, 0, {1440 - 30 + 6, 270}, 30},            // right: x - hh + dR
        {{0.25, 0}, 1, {1440 + 320 - 125, 170 - 5}, 30},   // second screen's usable frame
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.location.x() << "," << row.location.y() << " screen " << row.screen);
        model->setLocation(row.location);
        model->setScreenIndex(row.screen);
        EXPECT_EQ(model->headerHeight(), row.hh);
        EXPECT_EQ(model->headerOriginWhenCollapsed(), row.origin);
        EXPECT_EQ(model->headerOrigin(), row.origin);
    }
}

TEST_F(PlacementTest, ExpandedOriginStaysInsideTheFrame)
{
    model->setLocation(QPointF(0.5, 0));
    QPointF o = model->expandedHeaderOrigin();
    EXPECT_EQ(o, QPointF(595, -5 + 337));
    EXPECT_FALSE(model->expandedHeaderOriginAdjusted());

    // Near the right end: pulled left so the content ends 10 points inside.
    model->setLocation(QPointF(0.99, 0));
    o = model->expandedHeaderOrigin();
    EXPECT_EQ(o.x(), 1440 - 250 - 10);
    EXPECT_TRUE(model->expandedHeaderOriginAdjusted());

    model->setLocation(QPointF(0, 0.02));
    o = model->expandedHeaderOrigin();
    EXPECT_EQ(o.y(), 10);
    EXPECT_EQ(o.x(), -4 + 250);
    EXPECT_TRUE(model->expandedHeaderOriginAdjusted());

    model->setLocation(QPointF(0.3, 0.3));
    EXPECT_EQ(model->expandedHeaderOrigin(), QPointF(0, 0));
}

TEST_F(PlacementTest, FloatingOriginAndItsInverse)
{
    for (QPointF location : {QPointF(0.5, 0), QPointF(0.5, 1), QPointF(0, 0.5), QPointF(1, 0.5)}) {
        SCOPED_TRACE(testing::Message() << location.x() << "," << location.y());
        model->setLocation(location);
        model->setHeaderPosition(QPointF(700.5, 400.25));
        model->setDetached(true);
        const QPointF origin = model->floatingHeaderOriginFromHeaderPosition();
        EXPECT_EQ(model->headerOrigin(), origin);
        const QPointF back = model->headerPositionFromHeaderOrigin(origin);
        EXPECT_NEAR(back.x(), 700.5, 1.0);
        EXPECT_NEAR(back.y(), 400.25, 1.0);
    }
}

TEST_F(PlacementTest, AnimationInsetsFollowTheEdge)
{
    struct Row { QPointF location; QMarginsF inset; };
    const Row rows[] = {
        {{0.5, 0}, QMarginsF(20, 30, 20, 70)},
        {{0.5, 1}, QMarginsF(20, 70, 20, 30)},
        {{0, 0.5}, QMarginsF(70, 20, 30, 20)},
        {{1, 0.5}, QMarginsF(30, 20, 70, 20)},
    };
    for (const Row &row : rows) {
        model->setLocation(row.location);
        EXPECT_EQ(model->windowContentInsetForAnimationWindow(), row.inset) << row.location.x() << "," << row.location.y();
    }
}

TEST_F(PlacementTest, LostScreensAndStrayPlacesStayReachable)
{
    // The second monitor was unplugged: its notes come to the main screen.
    model->setLocation(QPointF(0.5, 0));
    model->setScreenIndex(5);
    EXPECT_EQ(model->screen().id, 1);
    EXPECT_EQ(model->headerOriginWhenCollapsed(), QPointF(595, -5));

    // A fraction beyond the edge from a foreign file lands at the end of the edge.
    model->setScreenIndex(0);
    model->setLocation(QPointF(7, 0));
    const QPointF o = model->headerOriginWhenCollapsed();
    EXPECT_LE(o.x(), 1440);
    EXPECT_GE(o.x() + 250, 0);

    // A floating tab left where no screen is comes back onto the note's screen.
    model->setLocation(QPointF(0.5, 0));
    model->setDetached(true);
    model->setHeaderPosition(QPointF(5000, 3000));
    const QPointF p = model->headerPositionFromHeaderOrigin(model->floatingHeaderOriginFromHeaderPosition());
    EXPECT_TRUE(QRectF(0, 0, 1440, 900).contains(p)) << p.x() << "," << p.y();
}

} // namespace
