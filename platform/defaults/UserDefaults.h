#pragma once

// The user's settings: typed values in one property-list file
// ($XDG_CONFIG_HOME/<bundle identifier>.plist), kept in memory and written back atomically.
// Reads are map look-ups; writes are flushed shortly after a change, on synchronize() and when
// the application quits.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform {

class UserDefaults {
public:
    // The shared instance for the main bundle's identifier.
    static UserDefaults &standard();

    // An instance on a file of its own (tests, tools).
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const;

    // An invalid QVariant when nothing is stored.
    QVariant objectForKey(const QString &key) const;
    bool hasKey(const QString &key) const { return objectForKey(key).isValid(); }

    // Typed reads. A missing key, or a value that cannot serve, gives the zero value.
    // Numbers and numeric strings ("1", "0.5", "YES", "true") serve for bool, integer and reals.
    QString stringForKey(const QString &key) const;       // strings, and numbers as text
    bool boolForKey(const QString &key) const;
    qint64 integerForKey(const QString &key) const;
    float floatForKey(const QString &key) const;
    double doubleForKey(const QString &key) const;
    QByteArray dataForKey(const QString &key) const;
    QVariantList arrayForKey(const QString &key) const;
    QVariantMap dictionaryForKey(const QString &key) const;
    QStringList stringArrayForKey(const QString &key) const; // only when every element is a string

    // Writes. An invalid QVariant removes the key. Values must be property-list types.
    void setObject(const QString &key, const QVariant &value);
    void setBool(const QString &key, bool value) { setObject(key, value); }
    void setInteger(const QString &key, qint64 value) { setObject(key, value); }
    void setFloat(const QString &key, float value) { setObject(key, double(value)); }
    void setDouble(const QString &key, double value) { setObject(key, value); }
    void removeObject(const QString &key) { setObject(key, QVariant()); }

    QVariantMap dictionaryRepresentation() const;

    // Writes pending changes to disk now. Returns false when the file could not be written.
    bool synchronize();

    // Key-value observation: the callback runs on the main thread after every change of the
    // key (with the new value, invalid when removed). Returns a token for removeObserver().
    using Observer = std::function<void(const QString &key, const QVariant &newValue)>;
    int addObserver(const QString &key, Observer callback);
    void removeObserver(int token);

    // Tests: back to what a new instance on the same file holds. Observers and unwritten
    // changes are dropped and the file is read again.
    void resetForTesting();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
