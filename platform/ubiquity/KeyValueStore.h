#pragma once

// The cloud key-value store: a small JSON object in the file "KeyValueStore.json" inside the
// cloud container folder, so that every machine sharing the container sees the same values.
// Without a container the values live in memory only. Every write merges the file's current
// contents first, so keys another machine wrote are kept. Main thread only.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace platform {

// Posted (object: the store) when a read of the file finds values that another writer changed.
// userInfo holds the changed keys as a QStringList under KeyValueStoreChangedKeysKey.
inline const QString KeyValueStoreDidChangeExternallyNotification = QStringLiteral("KeyValueStoreDidChangeExternallyNotification");
inline const QString KeyValueStoreChangedKeysKey = QStringLiteral("KeyValueStoreChangedKeysKey");

class KeyValueStore {
public:
    static QString fileName() { return QStringLiteral("KeyValueStore.json"); }

    // The store in the current cloud container; it moves to a new file when the container
    // folder changes.
    static KeyValueStore &defaultStore();

    // A store on the given file; an empty path keeps the values in memory only.
    explicit KeyValueStore(const QString &filePath = {});
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore &) = delete;
    KeyValueStore &operator=(const KeyValueStore &) = delete;

    QString filePath() const;
    // Switches to another file and reads it; the values held so far are dropped.
    void setFilePath(const QString &filePath);

    // An invalid QVariant when the key is absent.
    QVariant objectForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;   // empty unless the value is a string
    QVariantMap dictionaryRepresentation() const;

    // Stores the value (an invalid QVariant removes the key) and writes the file. Values must be
    // strings, numbers, booleans, lists or maps of these; returns false and stores nothing for
    // any other value, or when the file could not be written (the value then holds in memory only
    // until the next read of the file).
    bool setObject(const QString &key, const QVariant &value);
    bool removeObject(const QString &key) { return setObject(key, QVariant()); }

    // Reads the file now and announces keys that changed outside. Returns false when the file
    // exists but cannot be read or parsed; the values held are kept then.
    bool synchronize();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
