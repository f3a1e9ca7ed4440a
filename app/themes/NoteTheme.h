#pragma once

// The tab of a text note. Most characters of the theme collections are drawn from their
// artwork, exactly as a Theme; the characters "TAB1" (large) and "TAB2" (slim) are drawn in
// code instead: a rounded tab in the note's paper colour (userInfo "documentBackgroundColor",
// white when absent) with a soft shadow and the note's title. userInfo "labelColors" only
// tells whether the tab is labelled (a first colour number other than 0), which gives it more
// room. An empty title counts as none.

#include "app/themes/Theme.h"
#include "app/themes/TitleTheme.h"

class NoteTheme : public Theme {
public:
    // Title "Untitled" (localized).
    NoteTheme();

    // A NoteTheme with the same scale, title, userInfo, identifier and source images.
    std::unique_ptr<Theme> copy() const override;
    // "TAB1" and "TAB2" draw into the context's current user space, which the rectangle's size
    // fills (its origin counts as (0, 0)); the context's state is left as it was.
    void drawForAnchor(long anchor, const QRectF &rect, GraphicsContext &context) override;
    QSizeF sizeForAnchor(long anchor) override;
    // For "TAB1" and "TAB2", a bitmap of the edge's size whose length along the edge is width
    // (0: the natural one), at the largest screen factor; null for edge codes outside 0 to 3.
    QImage createScaledImageForAnchor(long anchor, double width) override;

    // Black; bold 13 points for "TAB1", else bold 11.
    TitleAttributes titleAttributes() const;
    // The drawing at size points into a new bitmap at the largest screen factor.
    QImage createImageForAnchor(long anchor, const QSizeF &size);

private:
    enum class Style { Artwork, Large, Slim };
    Style style() const;
    bool isLabelled() const;
    void drawLarge(long anchor, const QSizeF &size, GraphicsContext &context);
    void drawSlim(long anchor, const QSizeF &size, GraphicsContext &context);
};
