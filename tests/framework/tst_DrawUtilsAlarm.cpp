/*
 * Checks the alarm badge in three layers: the styled date and time texts, the loop that shrinks a
 * text to fit its box, and the painted result. The text functions get their locale as an argument
 * but no time zone, and the moments are chosen with that in mind. Drawing goes through a
 * TopLeftContext, which makes user coordinates equal to image pixels, and paintedInside then
 * searches the image for paint within or beyond a box.
 */
#include "framework/AttributeKeys.h"
#include "framework/AttributedStringQueries.h"
#include "framework/DrawUtils.h"
#include "framework/DrawUtilsAlarm_p.h"
#include "framework/Font.h"
#include "framework/GraphicsContext.h"
#include "framework/TextStyles.h"

#include "tests/framework/DrawingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QPainter>
#include <QTimeZone>

using namespace orvik;
using drawingtest::transparentImage;

namespace {

// Seconds since 1 January 2001 00:00 GMT.
double interval(const QDateTime &moment)
{
    return double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).secsTo(moment));
}

// Sunday 27 December 2026, 21:41 and 09:41 GMT.
const double kEvening = interval(QDateTime(QDate(2026, 12, 27), QTime(21, 41), QTimeZone::utc()));
// Twelve hours apart, the two moments fall on opposite sides of noon wherever the clock does not
// change in between, so both day period markers come up.
const double kMorning = kEvening - 12 * 3600;

// A context whose user space has its origin at the top left with y down, as the badge
// expects, so user coordinates are image pixel coordinates.
struct TopLeftContext {
    explicit TopLeftContext(QImage &image) : context(image)
    {
        // A user y ends up at height - y in the y-up space below: for a height of 48, y = 10
        // becomes 38 from the bottom, which is 10 from the top. The translation has to come first;
        // after the flip it would push the origin off the image.
        context.translateCTM(0, image.height());
        context.scaleCTM(1, -1);
    }
    GraphicsContext context;
};

// Whether any pixel with some alpha lies inside (or outside) the rectangle.
bool paintedInside(const QImage &image, const QRect &rect, bool inside)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (rect.contains(x, y) == inside && qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(DrawUtilsAlarm, TheDayPeriodMarkerGetsItsOwnAttributesOnlyWhereTheLocaleWritesOne)
{
    for (const double moment : {kMorning, kEvening}) {
        SCOPED_TRACE(moment);
        const RichString twelve = drawutils::alarmTimeText(moment, QLocale(QStringLiteral("en_US")));
        ASSERT_EQ(twelve.runs().size(), 2) << twelve.string().toStdString();
        const AttributeRun marker = twelve.runs().at(1);
        const QString markerText = twelve.string().mid(marker.range.location, marker.range.length);
        // The marker run includes the space before it. isSpace() also accepts no-break spaces,
        // which some locale data puts there.
        EXPECT_TRUE(markerText.at(0).isSpace());
        EXPECT_TRUE(markerText.mid(1) == QStringLiteral("AM") || markerText.mid(1) == QStringLiteral("PM"))
            << markerText.toStdString();
        EXPECT_EQ(marker.range.end(), twelve.length());
        EXPECT_EQ(marker.attributes, TextStyles::alarmAMPMAttributes());
        EXPECT_EQ(twelve.runs().at(0).attributes, TextStyles::alarmTimeAttributes());

        const RichString day = drawutils::alarmTimeText(moment, QLocale(QStringLiteral("de_DE")));
        ASSERT_FALSE(day.isEmpty());
        ASSERT_EQ(day.runs().size(), 1) << "no marker in a 24-hour locale: " << day.string().toStdString();
        EXPECT_EQ(day.runs().at(0).attributes, TextStyles::alarmTimeAttributes());
    }

    // 21:41 less nine hours is 12:41 GMT, which is still Sunday for offsets from -12 to +11 hours;
    // 21:41 itself would already be Monday at +3.
    const RichString date = drawutils::alarmDateText(kEvening - 9 * 3600, QLocale(QStringLiteral("en_US")));
    EXPECT_TRUE(date.string().contains(QStringLiteral("Dec"))) << date.string().toStdString();
    EXPECT_TRUE(date.string().contains(QStringLiteral("Sunday"))) << date.string().toStdString();
    EXPECT_EQ(date.runs().size(), 1);
    EXPECT_EQ(date.attributesAt(0), TextStyles::alarmDateAttributes());
}

TEST(DrawUtilsAlarm, FittingATextShrinksItUntilItFitsAndEndsAtTheSmallestSize)
{
    const QRectF box(27, 18, 73, 24);
    const Font bold = TextStyles::alarmTimeAttributes().value(AttributeKey::CTFont).value<Font>();
    const auto text = [&](const QString &s) {
        return RichString(s, {{AttributeKey::CTFont, QVariant::fromValue(bold)}});
    };

    // Wider than the box at 20 points, narrower at some smaller size.
    const RichString fitting = text(QStringLiteral("12:45 PMx"));
    // If the text already fitted at 20 points, no step would be taken and the checks below would
    // prove nothing.
    ASSERT_GT(AttributedStringQueries::size(fitting).width(), box.width());
    QImage image = transparentImage(108, 48);
    int steps = 0;
    {
        TopLeftContext c(image);
        steps = drawutils::drawTextInBox(fitting, box, c.context);
    }
    ASSERT_GT(steps, 0);
    ASSERT_LT(steps, 14);
    const auto widthAt = [&](double size) {
        return AttributedStringQueries::size(
                   AttributedStringQueries::attributedStringWithFontSize(fitting, size, std::nullopt))
            .width();
    };
    // With 5 steps, for example, the text must fit at 15 points and not at 16.
    EXPECT_LE(widthAt(20 - steps), box.width());
    EXPECT_GT(widthAt(21 - steps), box.width()) << "one step fewer would not fit";
    EXPECT_TRUE(paintedInside(image, box.toAlignedRect(), true));

    // Still too wide at 6 points: the loop ends there and the text is clipped to the box.
    QImage overlong = transparentImage(300, 48);
    {
        TopLeftContext c(overlong);
        steps = drawutils::drawTextInBox(text(QString(80, QLatin1Char('W'))), box, c.context);
    }
    EXPECT_EQ(steps, 14) << "from 20 down to 6 points";
    EXPECT_TRUE(paintedInside(overlong, box.toAlignedRect(), true));
    // The box ends at x = 100, so the 300 pixel wide image leaves room where text that escaped the
    // clip would show.
    EXPECT_FALSE(paintedInside(overlong, box.toAlignedRect(), false));
}

TEST(DrawUtilsAlarm, TheBadgeDrawsItsTextsIntoTheirBoxes)
{
    QImage image = transparentImage(108, 48);
    {
        TopLeftContext c(image);
        drawutils::drawAlarm(kEvening, QSizeF(108, 48), c.context, QLocale(QStringLiteral("en_US")));
    }
    EXPECT_TRUE(paintedInside(image, QRect(6, 5, 96, 12), true)) << "the date";
    EXPECT_TRUE(paintedInside(image, QRect(27, 18, 73, 30), true)) << "the time";
    EXPECT_FALSE(paintedInside(image, QRect(0, 0, 108, 3), true)) << "nothing above the date box";
}

TEST(DrawUtilsAlarm, TheBadgePictureIsDrawnUprightAcrossTheSize)
{
    // A picture red in its top half and blue in its bottom half.
    QImage picture(108, 48, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::blue);
    // The temporary QPainter is destroyed at the end of the statement, so painting is finished
    // before the picture is saved.
    QPainter(&picture).fillRect(0, 0, 108, 24, Qt::red);
    const QString resources = testsupport::makeTempDir(QStringLiteral("alarm-resources"));
    QDir().mkpath(resources + QStringLiteral("/OrvikResources.bundle"));
    ASSERT_TRUE(picture.save(resources + QLatin1Char('/') + drawutils::AlarmBadgeImageName));
    testsupport::ResourceFolder folder(resources);

    QImage image = transparentImage(216, 96);
    {
        TopLeftContext c(image);
        DrawUtils::drawAlarmForTimeInterval(kEvening, QSizeF(216, 96), c.context);
    }
    // The picture must not follow the flip of the context's y axis; if it did, this pixel would be
    // blue.
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0)) << "the picture's top at the top";
    EXPECT_EQ(image.pixel(2, 93), qRgb(0, 0, 255));
    // Drawn at its own size the picture would end at x 107 and y 47, so this pixel is reached only
    // when it is stretched to twice that.
    EXPECT_EQ(image.pixel(213, 93), qRgb(0, 0, 255)) << "scaled to the whole size";
}
