#include "platform/ubiquity/KeyValueStore.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/ReadFile.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/ubiquity/CloudContainer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSaveFile>

#include <optional>

namespace platform {

namespace {

// A store file is a handful of short settings; anything far larger is not ours.
constexpr qint64 MaxStoreBytes = 4 * 1024 * 1024;

// nullopt when the file is there but unusable; an empty map when it is absent.
std::optional<QVariantMap> readStoreFile(const QString &path)
{
    Error error;
    const std::optional<QByteArray> read = readRegularFile(path, MaxStoreBytes, &error);
    if (!read)
        return error.code == FileNoSuchFileError ? std::optional(QVariantMap()) : std::nullopt;
    const QByteArray &bytes = *read;
    if (bytes.trimmed().isEmpty())
        return QVariantMap();
    const std::optional<QVariant> parsed = Json::parse(bytes);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return parsed->toMap();
}

} // namespace

struct KeyValueStore::Private {
    QString path;
    QVariantMap values;
    // Owned by the application object when there is one, so that a store that outlives it (the
    // default store) does not tear a watcher down after the event loop is gone.
    QPointer<QFileSystemWatcher> watcher;

    ~Private() { delete watcher.data(); }

    void watch(KeyValueStore *store)
    {
        delete watcher.data();
        if (path.isEmpty())
            return;
        watcher = new QFileSystemWatcher(QCoreApplication::instance());
        // The folder tells of a file replaced by rename; the file of writes in place.
        const QString folder = QFileInfo(path).absolutePath();
        if (QFileInfo(folder).isDir())
            watcher->addPath(folder);
        if (QFileInfo::exists(path))
            watcher->addPath(path);
        QObject::connect(watcher.data(), &QFileSystemWatcher::directoryChanged, watcher.data(),
                         [store] { store->synchronize(); });
        QObject::connect(watcher.data(), &QFileSystemWatcher::fileChanged, watcher.data(),
                         [store] { store->synchronize(); });
    }

    // Takes the file's values, returning the keys whose value differs from the held one.
    QStringList merge(const QVariantMap &fromFile)
    {
        QStringList changed;
        for (auto it = fromFile.cbegin(); it != fromFile.cend(); ++it) {
            if (values.value(it.key()) != it.value())
                changed << it.key();
        }
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (!fromFile.contains(it.key()))
                changed << it.key();
        }
        values = fromFile;
        return changed;
    }
};

KeyValueStore &KeyValueStore::defaultStore()
{
    static KeyValueStore store;
    const QString container = CloudContainer::containerPath();
    const QString wanted = container.isEmpty() ? QString() : container + QLatin1Char('/') + fileName();
    if (store.filePath() != wanted)
        store.setFilePath(wanted);
    return store;
}

KeyValueStore::KeyValueStore(const QString &filePath) : d(std::make_unique<Private>())
{
    setFilePath(filePath);
}

KeyValueStore::~KeyValueStore() = default;

QString KeyValueStore::filePath() const
{
    return d->path;
}

void KeyValueStore::setFilePath(const QString &filePath)
{
    d->path = filePath;
    d->values.clear();
    if (!filePath.isEmpty()) {
        if (std::optional<QVariantMap> fromFile = readStoreFile(filePath))
            d->values = *fromFile;
    }
    d->watch(this);
}

QVariant KeyValueStore::objectForKey(const QString &key) const
{
    return d->values.value(key);
}

QString KeyValueStore::stringForKey(const QString &key) const
{
    const QVariant value = d->values.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

QVariantMap KeyValueStore::dictionaryRepresentation() const
{
    return d->values;
}

bool KeyValueStore::setObject(const QString &key, const QVariant &value)
{
    if (value.isValid() && !Json::writeCompact(QVariantMap{{key, value}}))
        return false;
    // Take what others wrote first, so that our write does not undo theirs.
    synchronize();
    if (value.isValid())
        d->values.insert(key, value);
    else
        d->values.remove(key);
    if (d->path.isEmpty())
        return true;

    const std::optional<QByteArray> json = Json::writeCompact(d->values);
    QSaveFile file(d->path);
    if (!json || !file.open(QIODevice::WriteOnly) || file.write(*json) != json->size() || !file.commit())
        return false;
    // A replaced file drops out of the watch; watch the new one.
    if (d->watcher && !d->watcher->files().contains(d->path))
        d->watcher->addPath(d->path);
    return true;
}

bool KeyValueStore::synchronize()
{
    if (d->path.isEmpty())
        return true;
    if (d->watcher && QFileInfo::exists(d->path) && !d->watcher->files().contains(d->path))
        d->watcher->addPath(d->path);
    const std::optional<QVariantMap> fromFile = readStoreFile(d->path);
    if (!fromFile)
        return false;
    const QStringList changed = d->merge(*fromFile);
    if (!changed.isEmpty()) {
        NotificationCenter::defaultCenter().post(KeyValueStoreDidChangeExternallyNotification, this,
                                                 {{KeyValueStoreChangedKeysKey, changed}});
    }
    return true;
}

} // namespace platform
