#pragma once

// The window controller of one note: it refers to its document weakly and owns the note's
// tab, content and animation windows.
//
// The windows themselves, their animations and the state machine come with the edge tabs;
// until then the controller keeps the note's state and saves it at the fixed occasions.

#include "platform/notifications/NotificationCenter.h"

#include <QPointer>

#include <memory>

class TabStandInWindow;
class QMenu;
class RBDocument;

class RBWindowController {
public:
    explicit RBWindowController(RBDocument *document);
    virtual ~RBWindowController();
    RBWindowController(const RBWindowController &) = delete;
    RBWindowController &operator=(const RBWindowController &) = delete;

    RBDocument *document() const { return document_; }

    // Saves the note when its record is dirty.
    void save();

    // Shows the note's tab on its edge, making the tab window on first use.
    void showWindow();
    TabStandInWindow *headerWindow() const { return headerWindow_.get(); }

    virtual void close();
    virtual void expand();
    virtual void expandWithoutMakingKeyWindow(bool keepKeyWindow);
    virtual void collapse();
    void collapeWithRefreshing();
    void hide();
    void unhide();
    void orderFront();
    void updateWindowLevel();
    void scaleChanged();
    void themeDidChange();
    void updateLayout();
    void updateHeaderWindow();
    virtual QMenu *contextualMenu();

    bool isClosed() const { return closed_; }

    // Until the tab windows exist, the calls that will move and redraw them are only counted,
    // so the controllers that send them can be checked.
    struct StandInCalls {
        int hide = 0;
        int unhide = 0;
        int orderFront = 0;
        int updateWindowLevel = 0;
        int scaleChanged = 0;
        int themeDidChange = 0;
        int updateHeaderWindow = 0;
        int contextualMenu = 0;
    };
    const StandInCalls &standInCalls() const { return standInCalls_; }

private:
    // Places the tab window from the record and gives it the theme's bitmap for the edge.
    void layoutHeaderWindow();

    QPointer<RBDocument> document_;
    std::unique_ptr<TabStandInWindow> headerWindow_;
    bool closed_ = false;
    StandInCalls standInCalls_;
};
