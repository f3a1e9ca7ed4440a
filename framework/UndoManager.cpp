/*
 * Keeps two stacks of grouped closures and moves steps between them. In normal mode registerUndo
 * adds to the open group, or straight to the undo stack when none is open. While run() replays a
 * step, registrations go to m_collecting instead and end up on the other stack. m_level and
 * m_eventGroupOpen together tell an explicit group from one that a timer will close.
 */
#include "framework/UndoManager.h"

#include <QCoreApplication>
#include <QTimer>

namespace orvik {

UndoManager::UndoManager() : m_eventContext(std::make_unique<QObject>()) {}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(Action action)
{
    if (!action)
        return;
    // This returns before the clear below, because the remaining redo steps must survive a replay.
    if (m_mode != Mode::Normal) {
        m_collecting->actions.push_back(std::move(action));
        return;
    }
    m_redo.clear();
    openEventGroup();
    if (m_level == 0) {
        m_undo.push_back(Group{{std::move(action)}, {}});
        return;
    }
    m_open.actions.push_back(std::move(action));
}

void UndoManager::openEventGroup()
{
    if (m_mode != Mode::Normal || m_level > 0 || !m_groupsByEvent || !QCoreApplication::instance())
        return;
    m_level = 1;
    m_eventGroupOpen = true;
    QTimer::singleShot(0, m_eventContext.get(), [this] { closeEventGroup(); });
}

void UndoManager::setActionName(const QString &name)
{
    if (m_mode != Mode::Normal)
        m_collecting->name = name;
    else if (m_level > 0)
        m_open.name = name;
    else if (!m_undo.empty())
        m_undo.back().name = name;
}

QString UndoManager::undoActionName() const
{
    if (m_eventGroupOpen && !m_open.actions.empty())
        return m_open.name;
    return m_undo.empty() ? QString() : m_undo.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redo.empty() ? QString() : m_redo.back().name;
}

void UndoManager::beginUndoGrouping()
{
    openEventGroup();
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    // The first level of an event group isn't the caller's to end; closeEventGroup() does that.
    if (m_level == 0 || (m_eventGroupOpen && m_level == 1))
        return;
    if (--m_level == 0 && m_mode == Mode::Normal)
        closeOpenGroup();
}

int UndoManager::groupingLevel() const
{
    return m_level;
}

void UndoManager::setGroupsByEvent(bool groupsByEvent)
{
    m_groupsByEvent = groupsByEvent;
    if (!groupsByEvent)
        closeEventGroup();
}

void UndoManager::closeEventGroup()
{
    if (!m_eventGroupOpen)
        return;
    if (m_level > 1) {
        // An explicit group inside is still open; it closes with the event group later.
        QTimer::singleShot(0, m_eventContext.get(), [this] { closeEventGroup(); });
        return;
    }
    m_eventGroupOpen = false;
    m_level = 0;
    closeOpenGroup();
}

void UndoManager::closeOpenGroup()
{
    if (!m_open.actions.empty())
        m_undo.push_back(std::move(m_open));
    // The reset also drops a name given to an empty group, which would otherwise pass to the next
    // one.
    m_open = Group();
}

bool UndoManager::canUndo() const
{
    if (m_mode != Mode::Normal)
        return false;
    // Level 1 here means that no explicit group is open inside the event group. If the event group
    // is still empty, the step before it can be undone.
    if (m_eventGroupOpen)
        return m_level == 1 && (!m_open.actions.empty() || !m_undo.empty());
    return m_level == 0 && !m_undo.empty();
}

bool UndoManager::canRedo() const
{
    return m_mode == Mode::Normal && m_level == 0 && !m_redo.empty();
}

void UndoManager::undo()
{
    if (!canUndo())
        return;
    // Closing first puts this turn's edits on the stack, so they are the step undone.
    closeEventGroup();
    run(m_undo, m_redo, Mode::Undoing);
}

void UndoManager::redo()
{
    if (!canRedo())
        return;
    run(m_redo, m_undo, Mode::Redoing);
}

void UndoManager::run(std::vector<Group> &from, std::vector<Group> &to, Mode mode)
{
    // The step leaves its stack before its closures run. m_collecting points at a local, so it
    // must be cleared before the function returns.
    Group step = std::move(from.back());
    from.pop_back();
    Group collected;
    collected.name = step.name;
    m_mode = mode;
    m_collecting = &collected;
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
        (*it)();
    m_collecting = nullptr;
    m_mode = Mode::Normal;
    m_level = 0; // groups left open by the inverses end with the step
    if (!collected.actions.empty())
        to.push_back(std::move(collected));
}

} // namespace orvik
