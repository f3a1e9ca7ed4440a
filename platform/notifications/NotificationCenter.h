#pragma once

// Named notifications posted by one part of the program and observed by others that do not
// know each other. Delivery is synchronous, on the posting thread, in registration order.

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

struct Notification {
    QString name;
    const void *object = nullptr;   // the sender, used only as an identity for filtering
    QVariantMap userInfo;
};

// Names the application object posts; its own object is the application.
inline const QString ApplicationDidFinishLaunchingNotification = QStringLiteral("ApplicationDidFinishLaunchingNotification");
inline const QString ApplicationWillTerminateNotification = QStringLiteral("ApplicationWillTerminateNotification");
inline const QString ApplicationWillResignActiveNotification = QStringLiteral("ApplicationWillResignActiveNotification");
inline const QString ApplicationDidBecomeActiveNotification = QStringLiteral("ApplicationDidBecomeActiveNotification");
inline const QString ApplicationDidChangeScreenParametersNotification = QStringLiteral("ApplicationDidChangeScreenParametersNotification");

// Identifies one registration. A distinct type, so removeObserver(token) and
// removeObserver(owner) never get confused.
struct ObserverToken {
    quint64 id = 0;
    bool isValid() const { return id != 0; }
    bool operator==(const ObserverToken &) const = default;
};

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification &)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    static NotificationCenter &defaultCenter();

    // An empty name observes every name; a null object observes every sender. The owner
    // groups registrations so that removeObserver(owner) drops them all, typically in the
    // owner's destructor.
    ObserverToken addObserver(const QString &name, const void *object, Callback callback,
                              const void *owner = nullptr);
    void removeObserver(ObserverToken token);
    void removeObserver(const void *owner);

    // Calls the matching observers at once, on this thread. Observers removed while the post
    // runs are not called any more; observers added while it runs are called from the next
    // post on. Observers may post again.
    void post(const QString &name, const void *object = nullptr, const QVariantMap &userInfo = {});
    void post(const Notification &notification);

    // For worker threads: queues the post to the main thread's event loop. The center must
    // outlive the delivery (the default center always does).
    void postOnMainThread(const QString &name, const void *object = nullptr,
                          const QVariantMap &userInfo = {});

private:
    struct Entry;
    void retire(const std::shared_ptr<Entry> &entry);   // with the lock held

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;   // in registration order, removed ones too
    std::size_t m_retired = 0;                       // removed ones still in m_entries
    std::unordered_map<quint64, std::shared_ptr<Entry>> m_byId;
    std::unordered_map<const void *, std::vector<std::shared_ptr<Entry>>> m_byOwner;
    quint64 m_nextId = 1;
};

} // namespace platform
