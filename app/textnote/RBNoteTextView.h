#pragma once

// The text view of an open text note. While a long text is still going into the storage the view
// is read-only and shows what is in; it keeps what it shows in place while the layout works out
// the height of the text above it.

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
    // Whether the owner lets the text be edited; it is editable once all of it is in as well.
    void setEditable(bool editable);

private:
    void updateEditable();
    void keepPlace(double delta);

    bool editableWanted_ = true;
    double scrollRemainder_ = 0;   // of keepPlace, in viewport pixels
};
