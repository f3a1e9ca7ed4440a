#pragma once

// The window controller of a text note. Its text view arrives with the note page; until then
// the note's text lives in its record.

#include "app/windows/RBWindowController.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextColor.h"

#include <optional>

class RBTextViewWindowController : public RBWindowController {
public:
    explicit RBTextViewWindowController(RBDocument *document);

    // The live text of the note's text view; none while no text view exists.
    platform::AttributedString *textStorage() { return nullptr; }
    bool hasTextView() const { return false; }
    bool textViewIsInWindow() const { return false; }

    void setTransparency(double value);
    void setBackgroundColor(const std::optional<platform::TextColor> &color);

protected:
    // The page shown while the note is open.
    void loadNib() override;
};
