/*
 * Sets a rich string as one unbroken line and draws it run by run. make() builds the layout from
 * the run fonts and measures it; draw() takes only positions from that layout and reads
 * characters, fonts and colours from the text again. It must therefore be given the same text as
 * make(), or the run offsets point to the wrong places.
 */
#include "framework/SingleLine_p.h"

#include "framework/AttributeKeys.h"
#include "framework/Color.h"
#include "framework/Font.h"
#include "framework/GraphicsContext.h"

namespace orvik::singleline {

namespace {

constexpr double kDefaultFontSize = 12;

Font fontOf(const AttributeDictionary &attributes)
{
    const QVariant value = attributes.value(AttributeKey::Font);
    // A null font or one without a positive point size counts as no font and gets the default.
    if (value.canConvert<Font>()) {
        const Font font = value.value<Font>();
        if (!font.isNull() && font.pointSize() > 0)
            return font;
    }
    return Font(QString(), kDefaultFontSize);
}

Color colourOf(const AttributeDictionary &attributes)
{
    for (const QString &key : {AttributeKey::CTForegroundColor, AttributeKey::NSForegroundColor}) {
        // A missing key gives an invalid variant, which fails the type test like a value of
        // another type, so the next key is tried.
        const QVariant value = attributes.value(key);
        if (value.metaType() == QMetaType::fromType<Color>())
            return value.value<Color>();
    }
    return Color::genericRGB(0, 0, 0, 1);
}

} // namespace

Line make(const RichString &text)
{
    Line line;
    if (text.isEmpty())
        return line;
    auto layout = std::make_shared<QTextLayout>(text.string());
    QList<QTextLayout::FormatRange> formats;
    for (const AttributeRun &run : text.runs()) {
        QTextLayout::FormatRange format;
        format.start = int(run.range.location);
        format.length = int(run.range.length);
        format.format.setFont(fontOf(run.attributes).toQFont());
        formats.append(format);
    }
    layout->setFormats(formats);
    // The layout would otherwise keep the application's default font as its base.
    if (!formats.isEmpty())
        layout->setFont(formats.first().format.font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine textLine = layout->createLine();
    if (textLine.isValid())
        textLine.setPosition(QPointF(0, 0));
    layout->endLayout();
    // The layout is stored only on success, so a failed line stays all zero and draw() skips it.
    if (!textLine.isValid())
        return line;
    line.width = textLine.horizontalAdvance();
    line.ascent = textLine.ascent();
    line.descent = textLine.descent();
    line.leading = textLine.leading();
    line.layout = std::move(layout);
    return line;
}

void draw(const Line &line, const RichString &text, GraphicsContext &context)
{
    if (!line.layout)
        return;
    const QTextLine textLine = line.layout->lineAt(0);
    for (const AttributeRun &run : text.runs()) {
        // Runs start where the layout placed them, so advances are not summed here.
        const qreal x = textLine.cursorToX(int(run.range.location));
        context.setFillColor(colourOf(run.attributes));
        // The context counts point sizes in user units: a 72-dpi font is one unit a point.
        context.showTextAtPoint(x, 0, text.string().mid(run.range.location, run.range.length),
                                fontOf(run.attributes).toQFont(72));
    }
}

} // namespace orvik::singleline
