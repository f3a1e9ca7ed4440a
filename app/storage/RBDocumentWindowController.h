#pragma once

// What a note document and the document controllers ask of the note's window controller. The
// window controllers live above storage and implement this; the document gets its controller
// from WindowControllerFactory. What only text notes or only folder notes answer has a default
// that does nothing, as for a note of the other kind.

#include "platform/text/AttributedString.h"
#include "platform/text/TextColor.h"

#include <optional>

class QMenu;

class RBDocumentWindowController {
public:
    virtual ~RBDocumentWindowController() = default;

    // Builds the note's windows on first use and shows the tab.
    virtual void showWindow() = 0;
    // Whether the note's tab window exists, i.e. the note is on screen.
    virtual bool hasHeaderWindow() const = 0;
    // Takes the note's windows down.
    virtual void close() = 0;

    virtual void expand() = 0;
    virtual void expandWithoutMakingKeyWindow(bool avoidKey) = 0;
    virtual void collapse() = 0;
    virtual void collapeWithRefreshing() = 0;

    virtual void updateLayout() = 0;
    virtual void scaleChanged() = 0;
    virtual void themeDidChange() = 0;
    virtual void updateHeaderWindow() = 0;
    virtual void updateWindowLevel() = 0;
    virtual void orderFront() = 0;
    virtual void hide() = 0;
    virtual void unhide() = 0;
    virtual QMenu *contextualMenu() = 0;

    // Text notes: the live text of the text view (none while there is none), putting text into
    // it, the paper colour and the stored opacity.
    virtual std::optional<platform::AttributedString> textStorageContents() const { return std::nullopt; }
    virtual void setTextStorageContents(const platform::AttributedString &text) {}
    virtual bool hasTextView() const { return false; }
    // Scrolls the text to range and selects it (a search's match).
    virtual void showFoundRange(platform::TextRange range) {}
    virtual void setBackgroundColor(const std::optional<platform::TextColor> &color) {}
    virtual void setTransparency(double value) {}

    // Folder notes: the browser.
    virtual void updateCollectionView() {}
    virtual void updateCollectionViewClearingIconCache() {}
};
