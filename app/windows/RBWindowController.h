#pragma once

// The window controller of one note: it refers to its document weakly and owns the note's
// tab, content and animation windows.
//
// The windows themselves, their animations and the state machine come with the edge tabs;
// until then the controller keeps the note's state and saves it at the fixed occasions.

#include "platform/notifications/NotificationCenter.h"

#include <QPointer>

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
    virtual QMenu *contextualMenu() { return nullptr; }

    bool isClosed() const { return closed_; }

private:
    QPointer<RBDocument> document_;
    bool closed_ = false;
};
