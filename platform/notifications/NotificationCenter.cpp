/*
 * Delivers notifications to registered callbacks, directly on the posting thread or queued to the
 * application's thread. Each registration is a shared entry, kept in one list for posting and
 * indexed by id and by owner for removal, all under one mutex. Posting collects the matching
 * entries under the lock and calls them after releasing it. Removal marks an entry dead at once
 * and sweeps the list later.
 */
#include "platform/notifications/NotificationCenter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <atomic>

namespace platform {

// Shared, so a snapshot taken by post() keeps an entry valid after its removal. The object and
// owner pointers are only compared, never followed.
struct NotificationCenter::Entry {
    quint64 id;
    QString name;
    const void *object;
    const void *owner;
    Callback callback;
    // Cleared on removal so that a post already under way skips the entry.
    std::atomic<bool> alive{true};
};

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(const QString &name, const void *object, Callback callback,
                                              const void *owner)
{
    std::lock_guard lock(m_mutex);
    auto entry = std::make_shared<Entry>();
    entry->id = m_nextId++;
    entry->name = name;
    entry->object = object;
    entry->owner = owner;
    entry->callback = std::move(callback);
    m_entries.push_back(entry);
    m_byId.emplace(entry->id, entry);
    if (owner)
        m_byOwner[owner].push_back(entry);
    return ObserverToken{entry->id};
}

void NotificationCenter::retire(const std::shared_ptr<Entry> &entry)
{
    // Call with m_mutex held. The exchange lets a second removal pass without counting the entry
    // twice in m_retired.
    if (!entry->alive.exchange(false))
        return;
    m_byId.erase(entry->id);
    // Removed entries leave the list in one sweep once they are half of it, so that removing
    // every owner in turn stays linear.
    if (++m_retired * 2 > m_entries.size()) {
        // With four entries the third removal sweeps: 3 * 2 > 4, while 2 * 2 is not.
        std::erase_if(m_entries, [](const auto &e) { return !e->alive; });
        m_retired = 0;
    }
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    if (!token.isValid())
        return;
    std::lock_guard lock(m_mutex);
    const auto it = m_byId.find(token.id);
    if (it == m_byId.end())
        return;
    // A copy, because retire() erases the map element that the iterator points to.
    const std::shared_ptr<Entry> entry = it->second;
    if (entry->owner) {
        const auto owned = m_byOwner.find(entry->owner);
        if (owned != m_byOwner.end()) {
            std::erase(owned->second, entry);
            if (owned->second.empty())
                m_byOwner.erase(owned);
        }
    }
    retire(entry);
}

void NotificationCenter::removeObserver(const void *owner)
{
    if (!owner)
        return;
    std::lock_guard lock(m_mutex);
    const auto owned = m_byOwner.find(owner);
    if (owned == m_byOwner.end())
        return;
    // Moved out before the erase below destroys the owner's list.
    const std::vector<std::shared_ptr<Entry>> entries = std::move(owned->second);
    m_byOwner.erase(owned);
    for (const std::shared_ptr<Entry> &entry : entries)
        retire(entry);
}

void NotificationCenter::post(const QString &name, const void *object, const QVariantMap &userInfo)
{
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification &notification)
{
    // Work on a snapshot, so observers can add and remove registrations (or post) while
    // being called without the lock held.
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &e : m_entries) {
            if (!e->alive)
                continue;
            // An empty name, like a null object below, matches every notification.
            if (!e->name.isEmpty() && e->name != notification.name)
                continue;
            if (e->object && e->object != notification.object)
                continue;
            matching.push_back(e);
        }
    }
    for (const auto &e : matching) {
        // Checked again because an earlier callback or another thread may have removed the entry
        // since the snapshot. Removal does not wait for a callback that is already running.
        if (e->alive && e->callback)
            e->callback(notification);
    }
}

void NotificationCenter::postOnMainThread(const QString &name, const void *object, const QVariantMap &userInfo)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning() << "NotificationCenter: no application object; dropped" << name;
        return;
    }
    // Queued even when called on the main thread, so callbacks run on a later turn of the event
    // loop. The name and user info are copied into the call, but object stays a bare pointer.
    QMetaObject::invokeMethod(
        app, [this, n = Notification{name, object, userInfo}] { post(n); }, Qt::QueuedConnection);
}

} // namespace platform
