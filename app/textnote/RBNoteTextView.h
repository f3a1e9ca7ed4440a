#pragma once

// The text view of an open text note.

#include "app/textnote/GraphicResizableTextView.h"

class RBNoteTextView : public GraphicResizableTextView {
    Q_OBJECT
public:
    // Font panel modes: face, size, collection, underline, strikethrough and text colour; no
    // shadow and no document colour.
    static constexpr unsigned FontPanelModes = 0x707;

    explicit RBNoteTextView(QWidget *parent = nullptr);

    unsigned validModesForFontPanel() const { return FontPanelModes; }
    // The note colour is chosen from the note's context menu only.
    void changeDocumentBackgroundColor();
    // The inherited paste, then the delegate hears of it.
    void paste() override;
};
