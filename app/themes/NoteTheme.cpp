/*
 * Measures and draws the tab of a note, choosing by the theme's identifier between the base
 * class's artwork and two tabs drawn in code. Sizing, scaled bitmaps and drawing each ask style()
 * again, so a changed identifier takes effect at the next call. For the drawn tabs, DrawnTab
 * supplies text measurement and layout, while this class supplies font, colours, paddings and the
 * order of painting: the body with its shadow first, the title on top.
 */
#include "app/themes/NoteTheme.h"

#include "app/themes/DrawnTab_p.h"
#include "framework/DrawUtils.h"
#include "platform/bundle/Bundle.h"

#include <QGuiApplication>

namespace {

bool validAnchor(long anchor)
{
    return anchor >= 0 && anchor < 4;
}

// Fills the rounded body in the paper colour under a soft shadow all round.
void fillBody(GraphicsContext &context, const DrawnTab::Layout &layout, const Color &paper, double blur)
{
    context.setFillColor(paper);
    DrawUtils::addRoundedRectToPath(context, layout.body, layout.cornerRadius, layout.cornerRadius);
    // The shadow belongs to the context's state, so it is cleared again after the fill; otherwise
    // the title drawn next would cast one too.
    context.setShadowWithColor(QSizeF(0, 0), blur, Color::deviceRGB(0, 0, 0, 0.5));
    context.fillPath();
    context.setShadowWithColor(QSizeF(0, 0), 0, std::nullopt);
}

} // namespace

NoteTheme::NoteTheme()
{
    setTitle(platform::localized(QStringLiteral("Untitled")));
}

std::unique_ptr<Theme> NoteTheme::copy() const
{
    auto theme = std::make_unique<NoteTheme>();
    copyInto(*theme);
    return theme;
}

NoteTheme::Style NoteTheme::style() const
{
    if (identifier() == QLatin1String("TAB1"))
        return Style::Large;
    if (identifier() == QLatin1String("TAB2"))
        return Style::Slim;
    return Style::Artwork;
}

bool NoteTheme::isLabelled() const
{
    // A missing key gives an empty list and a first entry that is no number converts to 0; both
    // count as unlabelled.
    const QVariantList colors = userInfo().value(QStringLiteral("labelColors")).toList();
    return !colors.isEmpty() && colors.first().toLongLong() != 0;
}

TitleAttributes NoteTheme::titleAttributes() const
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(style() == Style::Large ? 13 : 11);
    font.setBold(true);
    return {Color::calibratedWhite(0, 1), font};
}

QSizeF NoteTheme::sizeForAnchor(long anchor)
{
    const Style s = style();
    if (s == Style::Artwork)
        return Theme::sizeForAnchor(anchor);
    const QFont font = titleAttributes().font;
    if (s == Style::Large) {
        const QString text = title().isEmpty() ? platform::localized(QStringLiteral("No Title")) : title();
        const QSizeF size = DrawnTab::titleSize(text, font);
        // A title measuring 80 by 16 on a labelled large tab asks tabSize for 130 by 31; a slim
        // one of the same measure asks for 122 by 21.
        return DrawnTab::tabSize(anchor, size.width() + 30 + (isLabelled() ? 20 : 0), size.height() + 15);
    }
    // The question mark is also what drawSlim paints for an empty title, so the measured and drawn
    // texts agree.
    const QSizeF size = DrawnTab::titleSize(title().isEmpty() ? QStringLiteral("?") : title(), font);
    return DrawnTab::tabSize(anchor, size.width() + 30 + (isLabelled() ? 12 : 0), size.height() + 5);
}

QImage NoteTheme::createScaledImageForAnchor(long anchor, double width)
{
    // Only the two drawn styles take the drawn path: for any other character the drawing
    // below is the base class's, which asks this function for its bitmap.
    if (style() == Style::Artwork)
        return Theme::createScaledImageForAnchor(anchor, width);
    return DrawnTab::createScaledImageForAnchor(*this, anchor, width);
}

QImage NoteTheme::createImageForAnchor(long anchor, const QSizeF &size)
{
    return DrawnTab::createImageForAnchor(*this, anchor, size);
}

void NoteTheme::drawForAnchor(long anchor, const QRectF &rect, GraphicsContext &context)
{
    const Style s = style();
    if (s == Style::Artwork) {
        Theme::drawForAnchor(anchor, rect, context);
        return;
    }
    // Checked after the artwork branch, so the base class still receives edge codes outside 0 to
    // 3; for the drawn tabs they draw nothing.
    if (!validAnchor(anchor))
        return;
    context.saveGState();
    if (s == Style::Large)
        drawLarge(anchor, rect.size(), context);
    else
        drawSlim(anchor, rect.size(), context);
    context.restoreGState();
}

void NoteTheme::drawLarge(long anchor, const QSizeF &size, GraphicsContext &context)
{
    const DrawnTab::Layout layout = DrawnTab::largeNoteLayout(anchor, size);
    const TitleAttributes attributes = titleAttributes();
    const QString text = DrawnTab::truncatedTitle(title(), attributes.font, layout.titleWidth);
    // Not undone here: drawForAnchor restores the state it saved around this call.
    context.concatCTM(layout.frame);
    fillBody(context, layout, documentBackgroundColor().value_or(Color::calibratedRGB(1, 1, 1, 1)), 5);
    DrawnTab::drawTitle(context, text, attributes.font, attributes.color, layout.titleOrigin);
}

void NoteTheme::drawSlim(long anchor, const QSizeF &size, GraphicsContext &context)
{
    const DrawnTab::Layout layout = DrawnTab::slimNoteLayout(anchor, size, isLabelled());
    const TitleAttributes attributes = titleAttributes();
    const QString text = title().isEmpty()
                             ? QStringLiteral("?")
                             : DrawnTab::truncatedTitle(title(), attributes.font, layout.titleWidth);
    // This save is matched by exactly one of the two restores below. Restoring early drops the
    // frame transform, so titleOrigin is then taken in the coordinates that held before concatCTM;
    // otherwise the title shares the body's transform.
    context.saveGState();
    context.concatCTM(layout.frame);
    fillBody(context, layout, documentBackgroundColor().value_or(Color::calibratedRGB(1, 1, 1, 1)), 3);
    // On the top edge the title is set upright in the view's own coordinates.
    if (layout.titleInView)
        context.restoreGState();
    DrawnTab::drawTitle(context, text, attributes.font, attributes.color, layout.titleOrigin);
    if (!layout.titleInView)
        context.restoreGState();
}
