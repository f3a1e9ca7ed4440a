#pragma once

#include "framework/OrvikGlobal.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace orvik {

// An undo manager of registered inverses. An edit registers a closure that reverses it; undo
// runs the closures of the last group in reverse order of registration, and whatever they
// register meanwhile becomes the redo of that group (and during a redo, the undo again).
//
// Groups: registrations between beginUndoGrouping() and endUndoGrouping() form one step;
// nested groups belong to the outermost. With grouping by event (the default), a registration
// or a group begun outside any group first opens a group that closes at the next turn of the
// event loop, so all edits of one turn form one step; without it (or without an event loop),
// a registration outside a group is a step of its own. Empty groups are dropped. A new registration that is
// not part of an undo or redo clears the redo steps.
class ORVIK_EXPORT UndoManager {
public:
    using Action = std::function<void()>;

    UndoManager();
    ~UndoManager();
    UndoManager(const UndoManager &) = delete;
    UndoManager &operator=(const UndoManager &) = delete;

    void registerUndo(Action action);

    // Names the step being built: the open group, or the redo (undo) being collected during
    // an undo (redo); with neither, the last undo step.
    void setActionName(const QString &name);
    QString undoActionName() const; // empty when there is nothing to undo
    QString redoActionName() const;

    void beginUndoGrouping();
    void endUndoGrouping(); // an unbalanced end does nothing
    int groupingLevel() const;

    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groupsByEvent);

    // Undo first closes a group that grouping by event opened; an explicit group that is
    // still open blocks both undo and redo.
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    bool isUndoing() const { return m_mode == Mode::Undoing; }
    bool isRedoing() const { return m_mode == Mode::Redoing; }

private:
    struct Group {
        std::vector<Action> actions;
        QString name;
    };
    enum class Mode { Normal, Undoing, Redoing };

    void openEventGroup();
    void closeEventGroup();
    void closeOpenGroup();
    void run(std::vector<Group> &from, std::vector<Group> &to, Mode mode);

    std::vector<Group> m_undo;
    std::vector<Group> m_redo;
    Group m_open;         // the group being built outside undo and redo
    int m_level = 0;      // explicit nesting, plus one for an event group
    bool m_eventGroupOpen = false;
    bool m_groupsByEvent = true;
    Mode m_mode = Mode::Normal;
    Group *m_collecting = nullptr; // during undo or redo, the step being collected
    // Owns the pending event-loop callback, so it dies with the manager.
    std::unique_ptr<QObject> m_eventContext;
};

} // namespace orvik
