#include "platform/notifications/NotificationCenter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <atomic>

namespace platform {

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
    return ObserverToken{entry->id};
}

void NotificationCenter::removeObserver(ObserverToken token)
{
    if (!token.isValid())
        return;
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const auto &e) { return e->id == token.id; });
    if (it == m_entries.end())
        return;
    (*it)->alive = false;
    m_entries.erase(it);
}

void NotificationCenter::removeObserver(const void *owner)
{
    if (!owner)
        return;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto &e) {
        if (e->owner != owner)
            return false;
        e->alive = false;
        return true;
    });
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
            if (!e->name.isEmpty() && e->name != notification.name)
                continue;
            if (e->object && e->object != notification.object)
                continue;
            matching.push_back(e);
        }
    }
    for (const auto &e : matching) {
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
    QMetaObject::invokeMethod(
        app, [this, n = Notification{name, object, userInfo}] { post(n); }, Qt::QueuedConnection);
}

} // namespace platform
