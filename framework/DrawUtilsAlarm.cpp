/*
 * Formats a moment as a date and a time with ICU and draws both over a badge picture. drawAlarm()
 * paints the picture, then passes the styled strings from alarmDateText() and alarmTimeText() to
 * drawTextInBox(), which shrinks each until it fits its box. Time values count seconds from the
 * 2001 reference date and become ICU's milliseconds in udate(). Both formatters use ICU's default
 * time zone, and a formatter that cannot be created yields an empty string.
 */
#include "framework/DrawUtils.h"
#include "framework/DrawUtilsAlarm_p.h"

#include "framework/GraphicsContext.h"
#include "framework/SingleLine_p.h"
#include "framework/TextStyles.h"
#include "framework/UIImage.h"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <memory>

namespace drawutils {

namespace {

using orvik::Range;
using orvik::RichString;

// Seconds from the Unix epoch to 1 January 2001 00:00 GMT.
constexpr double kReferenceDateOffset = 978307200.0;

// UDate counts milliseconds from the Unix epoch, so an interval of 0 gives 978307200000.
UDate udate(double timeInterval)
{
    return (timeInterval + kReferenceDateOffset) * 1000.0;
}

icu::Locale icuLocale(const QLocale &locale)
{
    return icu::Locale(locale.name().toUtf8().constData());
}

// Both types hold UTF-16, so the units are copied as they are. The explicit length matters because
// getBuffer() does not promise a terminating zero.
QString toQString(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// The moment in the locale's best pattern for the template.
QString formatWithTemplate(double timeInterval, const QLocale &locale, const char *skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale l = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(l, status));
    if (U_FAILURE(status))
        return {};
    // The skeleton only names the wanted fields; the locale's pattern decides their order and
    // punctuation.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    // ICU calls do nothing when handed a failed status, so the single check below covers the
    // pattern lookup as well as the formatter.
    icu::SimpleDateFormat format(pattern, l, status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString out;
    format.format(udate(timeInterval), out);
    return toQString(out);
}

QString shortTime(double timeInterval, const QLocale &locale)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale(locale)));
    if (!format)
        return {};
    icu::UnicodeString out;
    format->format(udate(timeInterval), out);
    return toQString(out);
}

// Runs of spaces count as one separator, so no word is ever empty; the search in alarmTimeText()
// relies on that.
QStringList words(const QString &text)
{
    QStringList out;
    QString word;
    for (const QChar c : text) {
        if (!c.isSpace()) {
            word += c;
        } else if (!word.isEmpty()) {
            out << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        out << word;
    return out;
}

} // namespace

RichString alarmDateText(double timeInterval, const QLocale &locale)
{
    return RichString(formatWithTemplate(timeInterval, locale, "MMMdEEEE"),
                      orvik::TextStyles::alarmDateAttributes());
}

// For "3:05 PM" the "h a" form is "3 PM" and the marker "PM". It is found at index 5 with a space
// at 4, so the range starts at 4 with length 3. In a 24-hour locale "h a" can still yield a
// marker, but the search in "15:05" fails and the text keeps one style.
RichString alarmTimeText(double timeInterval, const QLocale &locale)
{
    RichString time(shortTime(timeInterval, locale), orvik::TextStyles::alarmTimeAttributes());
    // The marker is the second word of the "h a" form. Locales separate it with a space or a
    // narrow no-break space, so words split at any space and the marker is searched with the
    // space before it.
    const QStringList parts = words(formatWithTemplate(timeInterval, locale, "h a"));
    if (parts.size() < 2)
        return time;
    const QString &marker = parts.at(1);
    const QString &text = time.string();
    // Starting at index 1 guarantees a character before the match for the space test. A match
    // inside a word fails that test and the search goes on.
    for (qsizetype at = text.indexOf(marker, 1); at > 0; at = text.indexOf(marker, at + 1)) {
        if (text.at(at - 1).isSpace()) {
            time.setAttributes(orvik::TextStyles::alarmAMPMAttributes(),
                               Range{at - 1, marker.size() + 1});
            break;
        }
    }
    return time;
}

// The text is taken by value, so shrinking its fonts leaves the caller's string alone.
int drawTextInBox(RichString text, const QRectF &box, GraphicsContext &context)
{
    // Shrinking changes only attributes, so this range stays valid through all steps.
    const Range all{0, text.length()};
    orvik::singleline::Line line = orvik::singleline::make(text);
    int steps = 0;
    bool clip = false;
    while (line.width > box.width()) {
        if (!orvik::TextStyles::makeSmallerInRange(text, all)) {
            clip = true;
            break;
        }
        ++steps;
        // The line has to be rebuilt after each step, since its width and descent belong to the
        // previous fonts.
        line = orvik::singleline::make(text);
    }
    const qreal x = std::round(float(box.x() + (box.width() - line.width) / 2));
    const qreal y = box.y() + box.height() - line.descent;
    context.saveGState();
    // Clipping comes before the translation because the box is given in the untranslated space.
    if (clip)
        context.clipToRect(box);
    // User space has y pointing down; this flip keeps the glyphs upright.
    context.setTextMatrix(QTransform::fromScale(1, -1));
    context.translateCTM(x, y);
    orvik::singleline::draw(line, text, context);
    context.restoreGState();
    return steps;
}

void drawAlarm(double timeInterval, const QSizeF &size, GraphicsContext &context,
               const QLocale &locale)
{
    context.saveGState();
    const UIImage badge = UIImage::imageNamed(AlarmBadgeImageName);
    // Without a picture the texts are still drawn.
    if (!badge.image().isNull()) {
        // The source rectangle (0, 0, 108, 48) in points from the picture's bottom-left corner.
        const QImage image = badge.image();
        const qreal ratio = image.devicePixelRatio();
        // QImage counts rows from the top, so the bottom 48 points start at the height minus 48 *
        // ratio. At ratio 2 with an image 120 pixels high, the crop is 216 by 96 pixels from row
        // 24.
        const QRect source(0, qRound(image.height() - 48 * ratio), qRound(108 * ratio), qRound(48 * ratio));
        context.saveGState();
        // Together these map y to size.height() - y, turning the picture over within its own area.
        // The inner save and restore keep the flip away from the texts.
        context.translateCTM(0, size.height());
        context.scaleCTM(1, -1);
        // The intersection keeps copy() from padding the crop with blank pixels when the picture
        // is smaller.
        context.drawImage(QRectF(0, 0, size.width(), size.height()), image.copy(source.intersected(image.rect())));
        context.restoreGState();
    }
    // The text boxes are fixed in user space; `size` scales only the picture.
    drawTextInBox(alarmDateText(timeInterval, locale), QRectF(6, 8, 96, 9), context);
    drawTextInBox(alarmTimeText(timeInterval, locale), QRectF(27, 18, 73, 24), context);
    context.restoreGState();
}

} // namespace drawutils

void DrawUtils::drawAlarmForTimeInterval(double timeInterval, const QSizeF &size,
                                         GraphicsContext &context)
{
    drawutils::drawAlarm(timeInterval, size, context, QLocale());
}
