// The browser's chrome: the scroller slices, the background without an outline, the label
// pill and the scrollers that follow the colour look.

#include "app/browser/VLTBackgroundView.h"
#include "app/browser/VLTScrollView.h"
#include "app/browser/VLTScroller.h"
#include "app/browser/VLTTooltipView.h"
#include "app/settings/AppGlobals.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/windows/ColorScroller.h"
#include "platform/notifications/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

// Exercises the browser's drawing parts one at a time, with no window shown. The slice tests feed
// rectangles to static functions and compare the pieces they return, while the background test
// paints into an image and reads its pixels. The look comes from the global vltSelectedThemeTag,
// which is shared by the whole process, so the tests that change it put it back to 0 at their end.
TEST(BrowserChrome, KnobAndSlotSlices)
{
    struct Row {
        const char *name;
        QRectF knob;
        bool overlay;
        QRectF first, middle, last;
    };
    // The legacy and wide overlay knobs get caps 8 high: a knob of 100 from y 40 leaves 100 - 16 =
    // 84 for the middle. The narrow overlay knob keeps its own x and width, and its caps are 4
    // high, leaving 60 - 8 = 52.
    const Row rows[] = {
        {"legacy", QRectF(3, 40, 11, 100), false, QRectF(1, 40, 17, 8), QRectF(1, 48, 17, 84), QRectF(1, 132, 17, 8)},
        {"overlay, narrow knob", QRectF(5, 40, 8, 60), true, QRectF(5, 40, 8, 4), QRectF(5, 44, 8, 52),
         QRectF(5, 96, 8, 4)},
        {"overlay, wide knob", QRectF(5, 40, 12, 60), true, QRectF(0, 40, 17, 8), QRectF(0, 48, 17, 44),
         QRectF(0, 92, 17, 8)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const VLTScroller::Slices s = VLTScroller::knobSlices(row.knob, 17, row.overlay);
        EXPECT_EQ(s.first, row.first);
        EXPECT_EQ(s.middle, row.middle);
        EXPECT_EQ(s.last, row.last);
    }

    // The slot is inset by 2 at both ends: of 100, the caps take 2 to 10 and 90 to 98. At height
    // 20 nothing is left, 20 - 4 - 16 = 0, so the middle is empty.
    const VLTScroller::Slices slot = VLTScroller::slotSlices(QRectF(0, 0, 17, 100));
    EXPECT_EQ(slot.first, QRectF(0, 2, 17, 8));
    EXPECT_EQ(slot.middle, QRectF(0, 10, 17, 80));
    EXPECT_EQ(slot.last, QRectF(0, 90, 17, 8));
    EXPECT_FALSE(VLTScroller::slotSlices(QRectF(0, 0, 17, 20)).middle) << "a short slot draws its caps only";
    EXPECT_FALSE(VLTScroller::slotSlices(QRectF(0, 0, 17, 12)).middle);

    // A subclass that changes nothing still loses overlay support, so the answer depends on the
    // exact class.
    class Sub : public VLTScroller {
    public:
        Sub() : VLTScroller(Qt::Vertical) {}
    };
    EXPECT_TRUE(VLTScroller(Qt::Vertical).isCompatibleWithOverlayScrollers());
    EXPECT_FALSE(Sub().isCompatibleWithOverlayScrollers());
}

TEST(BrowserChrome, BackgroundWithoutOutlineDrawsOnlyTheContent)
{
    VLTBackgroundView view;
    view.resize(100, 80);
    for (const long look : {0L, 1L}) {
        SCOPED_TRACE(look == 1 ? "white look" : "black look");
        vltSelectedThemeTag = look;
        QImage image(100, 80, QImage::Format_ARGB32_Premultiplied);
        // Starting from alpha 0 means that alpha above 0 marks a pixel the view has painted.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        view.drawInto(painter);
        painter.end();
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 100; ++x) {
                const bool inside = x >= 10 && x < 90 && y >= 10 && y < 70;
                if (inside != (qAlpha(image.pixel(x, y)) > 0)) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") has alpha " << qAlpha(image.pixel(x, y));
                    return;
                }
            }
        }
    }
    vltSelectedThemeTag = 0;
}

TEST(BrowserChrome, LabelPillAndPlainLabel)
{
    ItemLabelTextField label;
    label.resize(120, 20);
    label.setText(QStringLiteral("A rather long name of a folder.txt"));
    EXPECT_EQ(label.availableWidth(), 120);
    EXPECT_EQ(label.textColor(), QColor(Qt::white));
    label.setColor(QColor(Qt::red));
    // Setting a colour turns the label into a pill, which takes 20 of the 120 from the text and
    // forces the shortening checked below.
    EXPECT_EQ(label.availableWidth(), 100);
    EXPECT_EQ(label.textColor(), QColor(Qt::black));
    EXPECT_TRUE(label.shownText().contains(QChar(0x2026))) << "shortened in the middle";
    EXPECT_TRUE(label.shownText().startsWith(u'A'));
    EXPECT_TRUE(label.shownText().endsWith(QStringLiteral("txt")));
}

TEST(BrowserChrome, ScrollersFollowTheColourLook)
{
    vltSelectedThemeTag = 0;
    VLTScrollView view;
    EXPECT_TRUE(qobject_cast<VLTScroller *>(view.verticalScrollBar()));
    vltSelectedThemeTag = 1;
    // The tag is set before the post, because the notification is posted without the new look. The
    // scroll bar is then fetched again, since the view replaces it with one of another class.
    platform::NotificationCenter::defaultCenter().post(RBVLTColorThemeDidChangeNotification);
    auto *white = qobject_cast<ColorScroller *>(view.verticalScrollBar());
    ASSERT_TRUE(white);
    EXPECT_EQ(white->color().alpha(), 0);
    vltSelectedThemeTag = 0;
}
