#pragma once

// The tab style of folder notes, drawn in code: a rounded tab with the folder's icon, the
// note's title and the folder's tag dots. Type 0 is the full tab, type 1 the mini one; any
// other type measures 10 x 10 and draws nothing. Each comes in a light and a dark look that
// follow vltSelectedThemeTag (1 light, else dark) at every drawing.
//
// userInfo: "icon" (QImage or QIcon, drawn 20 x 20 by the full tab), "labelColors" (Finder
// colour numbers, drawn as tag dots). The title is the text shown; an empty title counts as
// none. Nothing is cached: every size and every drawing measures the title again.

#include "app/themes/Theme.h"
#include "framework/Color.h"
#include "framework/GraphicsContext.h"

#include <QFont>
#include <QPainterPath>

// Colour and font of a drawn tab's title.
struct TitleAttributes {
    Color color;
    QFont font;
};

class TitleTheme : public Theme {
public:
    // Title "Untitled" (localized).
    explicit TitleTheme(int type = 0);

    // A TitleTheme of the same type, scale, title and userInfo; no identifier or images.
    std::unique_ptr<Theme> copy() const override;
    // Draws into the context's current user space, which the rectangle's size fills (its
    // origin counts as (0, 0)). The context's state is left as it was.
    void drawForAnchor(long anchor, const QRectF &rect, GraphicsContext &context) override;
    QSizeF sizeForAnchor(long anchor) override;
    // A bitmap of the edge's size whose length along the edge is width (0: the natural one),
    // at the largest screen factor; null for edge codes outside 0 to 3.
    QImage createScaledImageForAnchor(long anchor, double width) override;

    int titleThemeType() const { return type_; }
    void setTitleThemeType(int type) { type_ = type; }

    // Grey 0.3 regular in the light look, white bold in the dark one; 13 points full, 11 mini.
    TitleAttributes titleAttributes() const;
    // The drawing at size points into a new bitmap at the largest screen factor.
    QImage createImageForAnchor(long anchor, const QSizeF &size);
    // The tab's body in the view's coordinates for a drawing into rect; empty for the dark
    // mini look (its image has its own shape) and for other types.
    QPainterPath createMaskPathForAnchor(long anchor, const QRectF &rect) const;
    // The label colour of a Finder colour number shaded from lighter to darker, at 0, 0.5, 1.
    static GraphicsContext::Gradient gradientForLabel(long number);

private:
    void drawFull(long anchor, const QSizeF &size, GraphicsContext &context, bool light);
    void drawMini(long anchor, const QSizeF &size, GraphicsContext &context, bool light);
    QVariantList labelColors() const;

    int type_;
};
