/*
 * Tests a menu item view that shows a row of colour dots, from its geometry and drawing up to
 * clicks inside real menus. Direct tests send mouse moves to the view, draw it with render() and
 * sample the image in y-up coordinates through at() and anyInk(). A fake delegate supplies the
 * labels already applied, which the view asks for as it draws. The menu tests put the view in a
 * QWidgetAction and check that a click on a dot triggers that action while the chosen index can
 * still be read, then closes the menus.
 */
#include "app/controls/HLWColorLabelMenuItemView.h"
#include "framework/GraphicsContext.h"
#include "platform/app/SystemVersion.h"
#include "platform/xattr/FileLabels.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWidgetAction>

#include <cmath>

namespace {

const QRectF Frame(0, 0, 200, 56);

// Each call is one complete drawing, and with a delegate set it also asks for the selected labels
// once, so the number of calls matters in the ring test.
QImage render(HLWColorLabelMenuItemView &view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    GraphicsContext context(image);
    view.drawInContext(context);
    return image;
}

// The pixel holding the point (x, y) of the view's y-up coordinates.
QColor at(const QImage &image, double x, double y)
{
    return image.pixelColor(int(std::floor(x)), image.height() - 1 - int(std::floor(y)));
}

// A y-up point of the view in widget coordinates.
QPoint widgetPoint(const QWidget &view, QPointF point)
{
    // Widget coordinates grow downward: the centre of dot 1, (52, 26) in a 56-point view, becomes
    // (52, 30).
    return QPoint(int(point.x()), int(view.height() - point.y()));
}

// A move without buttons, sent straight to the view, so the hovered dot is already updated when
// this returns.
void moveTo(QWidget &view, QPointF point)
{
    const QPointF local = widgetPoint(view, point);
    QMouseEvent event(QEvent::MouseMove, local, view.mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
}

QPointF centreOfDot(long index)
{
    return HLWColorLabelMenuItemView::rectForColorViewAtIndex(index).center();
}

// Samples one point per pixel, leaving out the right edge and the upper y edge. Any trace of alpha
// counts, so faint text edges are found too.
bool anyInk(const QImage &image, QRectF rect)
{
    for (double x = rect.left(); x < rect.right(); ++x) {
        for (double y = rect.top(); y < rect.bottom(); ++y) {
            if (at(image, x, y).alpha() > 0)
                return true;
        }
    }
    return false;
}

QList<QColor> greys(int count)
{
    QList<QColor> colors;
    for (int i = 0; i < count; ++i)
        colors.append(QColor(100, 120, 140));
    return colors;
}

// Plays back prepared answers in order, one for each question. When they run out it answers with
// no value, yet still counts the question.
class FakeDelegate : public HLWColorLabelMenuItemViewDelegate {
public:
    std::optional<QList<int>> currentlySelectedLabels(HLWColorLabelMenuItemView *) override
    {
        ++asked;
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }
    bool answersMavericksTagHelp() const override { return answersHelp; }
    void mavericksTagHelp() override { ++helpAsked; }

    QList<std::optional<QList<int>>> answers;
    bool answersHelp = false;
    int asked = 0;
    int helpAsked = 0;
};

// Dots are 16 wide. The second starts 24 points after the first, the others follow 19 points
// apart.
TEST(ColorLabelMenuItem, DefaultDotsAreTheFinderColoursInTheFindersOrder)
{
    HLWColorLabelMenuItemView view(Frame);
    const double xs[] = {20, 44, 63, 82, 101, 120, 139, 158};
    // The label number for each dot position, which differs from the position itself: the dot at
    // position 4, Green, takes its colour from label 2.
    const int numbers[] = {0, 6, 7, 5, 2, 4, 3, 1};
    const QStringList names = {"None", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};
    ASSERT_EQ(view.colors().size(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(HLWColorLabelMenuItemView::rectForColorViewAtIndex(i), QRectF(xs[i], 18, 16, 16));
        EXPECT_EQ(view.colors()[i], platform::FileLabels::labelColor(numbers[i]));
        EXPECT_EQ(view.colorNameForIndex(i), names[i]);
    }
    EXPECT_EQ(view.labelTitle(), QStringLiteral("Label:"));
    EXPECT_EQ(view.selectedLabel(), -1);

    // The first dot (none) is not filled: its middle shows through.
    const QImage image = render(view);
    EXPECT_LT(at(image, centreOfDot(0).x(), centreOfDot(0).y()).alpha(), 60);
    const QColor red = at(image, centreOfDot(1).x(), centreOfDot(1).y() - 2);
    EXPECT_GT(red.alpha(), 250);
    EXPECT_GT(red.red(), 180);
    EXPECT_LT(red.green(), 120);

    const QImage painted = view.grab().toImage();
    const QColor shown = painted.pixelColor(widgetPoint(view, centreOfDot(1) - QPointF(0, 2)));
    EXPECT_GT(shown.red(), 180);
    EXPECT_LT(shown.green(), 120);
}

// A dot's rectangle includes its minimum edges and excludes its maximum edges. Indexes past the
// number of colours have a rectangle too, but must not be hit.
TEST(ColorLabelMenuItem, HitTestsEveryDotShownAndNothingElse)
{
    for (int count : {6, 8, 10}) {
        HLWColorLabelMenuItemView view(Frame);
        view.setColors(greys(count));
        SCOPED_TRACE(count);
        for (long i = 0; i < 12; ++i) {
            const QRectF r = HLWColorLabelMenuItemView::rectForColorViewAtIndex(i);
            const long expected = i < count ? i : -1;
            EXPECT_EQ(view.indexOfColorAtPoint(r.center()), expected) << i;
            EXPECT_EQ(view.indexOfColorAtPoint(r.topLeft()), expected) << i;          // minimum corner inside
            EXPECT_EQ(view.indexOfColorAtPoint(QPointF(r.right(), r.center().y())), -1) << i; // maximum edge outside
            EXPECT_EQ(view.indexOfColorAtPoint(QPointF(r.center().x(), 10)), -1) << i;       // below the row
        }
        // Dot 0 ends at 36 and dot 1 starts at 44, so 40 is in the gap; dot 1 ends at 60 and dot 2
        // starts at 63, so 61.5 is as well.
        EXPECT_EQ(view.indexOfColorAtPoint(QPointF(40, 26)), -1);   // between dots 0 and 1
        EXPECT_EQ(view.indexOfColorAtPoint(QPointF(61.5, 26)), -1); // between dots 1 and 2
    }
}

TEST(ColorLabelMenuItem, CaptionPlacementAndMissingTitles)
{
    EXPECT_EQ(HLWColorLabelMenuItemView::captionX(57, 8), 70);
    EXPECT_EQ(HLWColorLabelMenuItemView::captionX(190, 8), 10);

    HLWColorLabelMenuItemView view(Frame);
    EXPECT_EQ(view.captionForIndex(6), QStringLiteral("\u201CPurple\u201D"));

    // Titles shorter than the colours: the dots past them have no caption.
    view.setLabelTitles({QStringLiteral("A"), QStringLiteral("B")});
    EXPECT_TRUE(view.captionForIndex(5).isEmpty());
    EXPECT_TRUE(view.colorNameForIndex(5).isEmpty());
    const QRectF captionArea(0, 0, 200, 16);
    // A dot without a title can still be hovered and becomes the selected one; it simply draws no
    // caption. Dot 1, which has a title, then shows that the sampled strip below the row is where
    // captions appear.
    moveTo(view, centreOfDot(5));
    EXPECT_EQ(view.selectedLabel(), 5);
    EXPECT_FALSE(anyInk(render(view), captionArea));
    moveTo(view, centreOfDot(1));
    EXPECT_TRUE(anyInk(render(view), captionArea));
}

// Two sources put a ring around a dot: labels the delegate reports as applied, and the hovered
// dot. Where both meet, the applied colour wins.
TEST(ColorLabelMenuItem, RingsFromTheDelegateAndFromHover)
{
    HLWColorLabelMenuItemView view(Frame);
    FakeDelegate delegate;
    // One answer for each of the four drawings below: no value, an empty list, label 2, then label
    // 4. The last must be ignored.
    delegate.answers = {std::nullopt, QList<int>{}, QList<int>{2}, QList<int>{4}};
    view.setDelegate(&delegate);

    // Left of each dot, inside its ring and outside the dot.
    const auto ringPixel = [](const QImage &image, long i) {
        const QRectF r = HLWColorLabelMenuItemView::rectForColorViewAtIndex(i);
        return at(image, r.x() + 0.5, r.center().y());
    };
    const QColor applied(194, 199, 209);
    const QColor hovered(240, 240, 240);

    render(view);
    EXPECT_FALSE(view.selectedLabels());
    render(view);
    EXPECT_FALSE(view.selectedLabels()) << "an empty answer counts as none";
    render(view);
    EXPECT_EQ(view.selectedLabels(), QList<int>{2});
    QImage image = render(view);
    EXPECT_EQ(view.selectedLabels(), QList<int>{2}) << "the first answer stays";
    // The view goes on asking at every drawing even after it has an answer, but keeps the first
    // list that was not empty.
    EXPECT_EQ(delegate.asked, 4);
    EXPECT_EQ(ringPixel(image, 2), applied);
    EXPECT_EQ(ringPixel(image, 3).alpha(), 0);
    EXPECT_FALSE(anyInk(image, QRectF(0, 0, 200, 16))) << "no caption without hover";

    moveTo(view, centreOfDot(2));
    image = render(view);
    EXPECT_EQ(ringPixel(image, 2), applied) << "hover keeps the applied ring";
    EXPECT_TRUE(anyInk(image, QRectF(0, 0, 200, 16)));

    moveTo(view, centreOfDot(3));
    EXPECT_TRUE(view.trackEntered());
    image = render(view);
    EXPECT_EQ(ringPixel(image, 3), hovered);
    EXPECT_EQ(ringPixel(image, 2), applied);
    EXPECT_EQ(ringPixel(image, 4).alpha(), 0);

    // The gap between two dots ends the hover, so the hover ring disappears with the next drawing.
    moveTo(view, QPointF(40, 26));
    EXPECT_EQ(view.selectedLabel(), -1);
    EXPECT_FALSE(view.trackEntered());
    EXPECT_EQ(ringPixel(render(view), 3).alpha(), 0);
}

TEST(ColorLabelMenuItem, DotGradients)
{
    HLWColorLabelMenuItemView view(Frame);
    const QColor colour = QColor::fromHsvF(0.5f, 0.5f, 0.8f);
    view.setColors({Qt::red, Qt::black, colour});
    // The first dot has no gradient, nor does an index past the last colour; callers get an empty
    // optional and must check it.
    EXPECT_FALSE(view.gradientForLabel(0));
    EXPECT_FALSE(view.gradientForLabel(3));

    const std::optional<GraphicsContext::Gradient> black = view.gradientForLabel(1);
    ASSERT_TRUE(black);
    // Black is replaced by white at all stops, which the drawn dot at the end of this test
    // confirms.
    for (const Color &c : black->colors)
        EXPECT_EQ(c.toQColor(), QColor(Qt::white));

    const std::optional<GraphicsContext::Gradient> g = view.gradientForLabel(2);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->colors.size(), 3);
    EXPECT_EQ(g->locations, QList<qreal>({0, 0.5, 1}));
    // From saturation 0.5 and value 0.8, the first stop drops the saturation to 0.4 and keeps the
    // value, while the last keeps the saturation and drops the value to 0.72. The hue of 0.5 is
    // checked on the lighter stop.
    const QColor lighter = g->colors[0].toQColor().toHsv();
    const QColor darker = g->colors[2].toQColor().toHsv();
    EXPECT_NEAR(lighter.hsvSaturationF(), 0.4, 0.01);
    EXPECT_NEAR(lighter.valueF(), 0.8, 0.01);
    EXPECT_NEAR(darker.hsvSaturationF(), 0.5, 0.01);
    EXPECT_NEAR(darker.valueF(), 0.72, 0.01);
    EXPECT_NEAR(lighter.hsvHueF(), 0.5, 0.01);

    // The black dot is drawn white.
    view.resize(200, 56);
    const QColor middle = at(render(view), centreOfDot(1).x(), centreOfDot(1).y() - 1);
    EXPECT_GT(middle.alpha(), 250);
    EXPECT_GT(std::min({middle.red(), middle.green(), middle.blue()}), 235);
}

TEST(ColorLabelMenuItem, HeaderUnlessDisabledOnCurrentSystems)
{
    HLWColorLabelMenuItemView view(Frame);
    const QRectF headerArea(20, 37, 60, 16);
    EXPECT_TRUE(view.drawsHeader());
    EXPECT_TRUE(anyInk(render(view), headerArea));
    view.setDisableHeader(true);
    EXPECT_FALSE(view.drawsHeader());
    EXPECT_FALSE(anyInk(render(view), headerArea));
    // The header is still disabled at this point. With this lower system version the setting has
    // no effect, so drawsHeader() has to weigh the version together with the flag.
    platform::SystemVersion::setFoundationVersionNumber(945);
    EXPECT_TRUE(view.drawsHeader());
    EXPECT_TRUE(anyInk(render(view), headerArea));
}

TEST(ColorLabelMenuItem, InfoButton)
{
    HLWColorLabelMenuItemView view(Frame);
    EXPECT_TRUE(view.infoButtons().isEmpty());
    view.setShowMavericksTagHelp(true);
    ASSERT_EQ(view.infoButtons().size(), 1);
    QToolButton *button = view.infoButtons().first();
    // The button's left edge stays 20 points from the view's right edge: 200 - 20 = 180, and after
    // the resize 260 - 20 = 240.
    EXPECT_EQ(button->geometry(), QRect(180, 0, 15, 15));
    EXPECT_FALSE(button->icon().isNull());
    // Qt holds back resize events while a widget is hidden, so the view must be shown for the
    // button to be moved at once.
    view.show();
    view.resize(260, 70);
    EXPECT_EQ(button->geometry(), QRect(240, 0, 15, 15));

    button->click(); // no delegate
    FakeDelegate delegate;
    view.setDelegate(&delegate);
    // The delegate is asked first whether it handles the help request. While it says no, a click
    // must not reach mavericksTagHelp().
    button->click();
    EXPECT_EQ(delegate.helpAsked, 0);
    delegate.answersHelp = true;
    button->click();
    EXPECT_EQ(delegate.helpAsked, 1);
}

struct MenuCase {
    int colors;
    long dot;
};

// Runs the whole click sequence once for each pair of colour count and clicked dot.
class ColorLabelMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(ColorLabelMenu, ClickOnADotTriggersTheItemOnceThenCloses)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Above"));
    auto *item = new QWidgetAction(&menu);
    // The action takes ownership of the view through setDefaultWidget, and the menu owns the
    // action, so nothing is deleted by hand.
    auto *view = new HLWColorLabelMenuItemView(Frame);
    view->setColors(greys(GetParam().colors));
    item->setDefaultWidget(view);
    menu.addAction(item);
    menu.addAction(QStringLiteral("Below"));

    QList<long> seen;
    QObject::connect(item, &QAction::triggered, [&] {
        // The index is read inside the handler because the view drops it once the click is
        // finished. The -2 marks a failed lookup and cannot be mistaken for a dot or for no dot.
        HLWColorLabelMenuItemView *sender = HLWColorLabelMenuItemView::fromAction(item);
        seen.append(sender ? sender->selectedLabel() : -2);
    });
    QSignalSpy menuTriggered(&menu, &QMenu::triggered);

    menu.popup(QPoint(100, 100));
    // The popup has to be on screen before clicks are sent. The misses come first because a hit
    // closes the menu.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_EQ(view->enclosingMenuItem(), item);

    // Between two dots: nothing, and the menu stays open.
    QTest::mouseClick(view, Qt::LeftButton, {}, widgetPoint(*view, QPointF(40, 26)));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(menu.isVisible());
    // Past the last dot shown.
    QTest::mouseClick(view, Qt::LeftButton, {},
                      widgetPoint(*view, centreOfDot(GetParam().colors)));
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_TRUE(menu.isVisible());

    // Straight onto the dot, with no hover before.
    QTest::mouseClick(view, Qt::LeftButton, {}, widgetPoint(*view, centreOfDot(GetParam().dot)));
    // Comparing the whole list proves both the right index and a single trigger. No move was sent
    // to the dot, so the click itself must select it.
    EXPECT_EQ(seen, QList<long>{GetParam().dot});
    EXPECT_LE(menuTriggered.count(), 1);
    EXPECT_FALSE(menu.isVisible());
    // Selection is cleared after the click, so reopening the menu does not start with the old dot.
    EXPECT_EQ(view->selectedLabel(), HLWColorLabelMenuItemView::NotFound);
}

// Covers the last dot of a short, and of a long, row, one in the middle and the first dot, which
// is unfilled in the default set.
INSTANTIATE_TEST_SUITE_P(Dots, ColorLabelMenu,
                         ::testing::Values(MenuCase{6, 5}, MenuCase{8, 3}, MenuCase{10, 9}, MenuCase{8, 0}));

// Closing just the menu that holds the view would leave its parent open, so both are checked. The
// right button must work like the left one.
TEST(ColorLabelMenuItem, SubmenuClickClosesTheWholeChain)
{
    QMenu top;
    QMenu *sub = top.addMenu(QStringLiteral("Label"));
    auto *item = new QWidgetAction(sub);
    auto *view = new HLWColorLabelMenuItemView(Frame);
    item->setDefaultWidget(view);
    sub->addAction(item);
    int triggered = 0;
    QObject::connect(item, &QAction::triggered, [&] { ++triggered; });

    top.popup(QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    sub->popup(QPoint(300, 100));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
    QTest::mouseClick(view, Qt::RightButton, {}, widgetPoint(*view, centreOfDot(4)));
    EXPECT_EQ(triggered, 1);
    EXPECT_FALSE(sub->isVisible());
    EXPECT_FALSE(top.isVisible());
}

} // namespace
