// A rename popover above a tab on the bottom edge and a preview-like popover beside a tab on the
// left edge, on a real X server. The screenshot is kept under the build folder
// (artifacts/popover.png).
#include <gtest/gtest.h>

#include "app/textnote/RBTextViewPreviewController.h"
#include "app/windows/NotePopover.h"
#include "app/windows/RBRenameViewController.h"
#include "platform/screens/ScreenList.h"
#include "platform/text/AttributedString.h"
#include "platform/windows/Window.h"
#include "tests/x11/ScreenTestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTest>

namespace {

bool haveX11()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") && QGuiApplication::platformName() == QLatin1String("xcb");
}

const QColor Desk(0x5d, 0x7b, 0x96);
const QColor Paper(0xfc, 0xf4, 0xa3);

// A flat stand-in for a note's tab: a rounded yellow strip flush with its edge.
class Tab : public QWidget {
public:
    Tab()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Desk);
        p.setBrush(Paper.darker(105));
        p.setPen(QPen(Paper.darker(140), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

} // namespace

TEST(PopoverOnScreen, RenameAndPreviewBesideTheirTabs)
{
    if (!haveX11())
        GTEST_SKIP() << "no X server";
    const QRectF screen = platform::ScreenList::primary().frame;
    ASSERT_FALSE(screen.isEmpty());

    // The desk behind, so that the corners and the shadow show against a colour.
    QWidget desk(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    desk.setAttribute(Qt::WA_ShowWithoutActivating);
    desk.setAutoFillBackground(true);
    QPalette palette = desk.palette();
    palette.setColor(QPalette::Window, Desk);
    desk.setPalette(palette);
    const QRectF deskRect(0, 0, 760, 420);   // screen space: the bottom-left corner
    desk.setGeometry(platform::ScreenList::toQt(deskRect).toRect());
    desk.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&desk));

    // A tab on the bottom edge and one on the left edge.
    Tab bottomTab;
    const QRectF bottomTabRect(120, 0, 64, 26);
    bottomTab.setGeometry(platform::ScreenList::toQt(bottomTabRect).toRect());
    bottomTab.show();
    Tab leftTab;
    const QRectF leftTabRect(0, 250, 26, 64);
    leftTab.setGeometry(platform::ScreenList::toQt(leftTabRect).toRect());
    leftTab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bottomTab));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&leftTab));

    NotePopover preview(false);
    auto previewContent = std::make_unique<RBTextViewPreviewController>();
    previewContent->setAttributedString(platform::AttributedString(QStringLiteral(
        "Shopping\n\n- oat milk\n- lemons\n- a new notebook\n\nCall the plumber on Thursday about the kitchen tap.")));
    previewContent->loadView();
    preview.setContent(std::move(previewContent));
    preview.setContentSize(QSizeF(260, 170));
    preview.setBehavior(NotePopover::Behavior::Transient);
    preview.showRelativeToRect(leftTabRect, NotePopover::inwardSide(2));

    NotePopover rename(true);
    auto renameContent = std::make_unique<RBRenameViewController>();
    RBRenameViewController *controller = renameContent.get();
    controller->setFilename(QStringLiteral("Groceries"));
    rename.setContent(std::move(renameContent));
    QObject::connect(&rename, &NotePopover::didShow, controller, &RBRenameViewController::popoverDidShow);
    rename.showRelativeToRect(bottomTabRect, NotePopover::inwardSide(0));

    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rename));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rename.isActiveWindow(); }, 3000)) << "the rename popover takes the keyboard";
    EXPECT_EQ(QApplication::focusWidget(), controller->field());
    EXPECT_FALSE(preview.isActiveWindow());
    screentest::settle(400);

    const QImage desktop = screentest::grabDesktop();
    const QRect shotRect = platform::ScreenList::toQt(deskRect).toRect() & desktop.rect();
    screentest::keep(desktop.copy(shotRect), QStringLiteral("popover.png"));

    // Each panel is filled with the window colour, the arrow's tip reaches its tab, and the
    // panel's rounded corner lets the desk (or the shadow over it) through.
    const QColor window = rename.palette().color(QPalette::Window);
    for (const NotePopover *popover : {&preview, &rename}) {
        const char *name = popover == &rename ? "rename" : "preview";
        const QRectF body = popover->frame();
        const QPointF tip = popover->arrowTip();
        const QPointF inward = popover == &rename ? QPointF(0, 3) : QPointF(3, 0);
        const QPoint nearTip = platform::ScreenList::pointToQt(tip + inward).toPoint();
        EXPECT_LE(std::abs(desktop.pixelColor(nearTip).lightness() - window.lightness()), 40)
            << name << ": the arrow is drawn at " << nearTip.x() << "," << nearTip.y() << ", found "
            << qPrintable(desktop.pixelColor(nearTip).name());
        const QPointF cornerPoint = popover == &rename ? QPointF(body.left() + 1, body.bottom() - 1)
                                                       : QPointF(body.right() - 1, body.bottom() - 1);
        const QPoint corner = platform::ScreenList::pointToQt(cornerPoint).toPoint();
        const QColor found = desktop.pixelColor(corner);
        EXPECT_GT(std::abs(found.lightness() - window.lightness()), 40)
            << name << ": the rounded corner at " << corner.x() << "," << corner.y() << " shows " << qPrintable(found.name());
    }
    // The field shows the name, selected.
    EXPECT_EQ(controller->field()->selectedText(), QStringLiteral("Groceries"));
}
