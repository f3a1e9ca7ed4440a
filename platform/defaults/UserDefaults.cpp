/*
 * Keeps a map of property-list values in memory and mirrors it to one file. A change passes
 * through setObject, which converts and checks the value, stores it under the mutex, then arms a
 * short timer and tells the observers of that key. The timer, the application's quit signal, the
 * destructor and direct callers all end in synchronize, which copies the map under the lock and
 * writes the copy with that lock released. Typed reads go through objectForKey and convert what
 * they find, falling back to a zero value. Where both mutexes are needed, the write mutex is taken
 * before the data mutex.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/bundle/Bundle.h"
#include "platform/foundation/NumberString.h"
#include "platform/foundation/PlistValue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <vector>

namespace platform {

namespace {

Q_LOGGING_CATEGORY(lcDefaults, "skerrit.defaults")

constexpr int FlushDelayMs = 300;
// Nesting allowed in a stored value: well inside what the property-list reader accepts, so a
// value that was set can always be read back from the file.
constexpr int MaxValueDepth = 128;

// Brings a value to the stored form (qint64 for integers, double for reals, QVariantList for
// string lists, UTC dates). False when the tree holds something that is not a property-list type.
bool normalize(const QVariant &in, int depth, QVariant *out)
{
    switch (in.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
        *out = in;
        return true;
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        *out = QVariant(in.toLongLong());
        return true;
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        // Values above the signed maximum are refused instead of wrapping: 9223372036854775807 is
        // stored, 9223372036854775808 would turn negative and gives false.
        const qulonglong v = in.toULongLong();
        if (v > qulonglong(std::numeric_limits<qint64>::max()))
            return false;
        *out = QVariant(qint64(v));
        return true;
    }
    case QMetaType::Float:
        *out = QVariant(double(in.toFloat()));
        return true;
    case QMetaType::QDateTime: {
        const QDateTime dt = in.toDateTime();
        if (!dt.isValid())
            return false;
        *out = QVariant(dt.toUTC());
        return true;
    }
    case QMetaType::QStringList: {
        // Only containers count towards the limit. The outermost value has depth 0, so 128 nested
        // lists (depths 0 to 127) pass and a 129th is refused, while a plain value inside the
        // innermost list is still accepted.
        if (depth >= MaxValueDepth)
            return false;
        QVariantList list;
        const QStringList strings = in.toStringList();
        list.reserve(strings.size());
        for (const QString &s : strings)
            list.append(s);
        *out = list;
        return true;
    }
    case QMetaType::QVariantList: {
        if (depth >= MaxValueDepth)
            return false;
        QVariantList list;
        const QVariantList items = in.toList();
        list.reserve(items.size());
        for (const QVariant &item : items) {
            QVariant n;
            // One bad element rejects the whole tree. The result is built in a local list and
            // assigned at the end, so a failure leaves *out untouched.
            if (!normalize(item, depth + 1, &n))
                return false;
            list.append(n);
        }
        *out = list;
        return true;
    }
    case QMetaType::QVariantMap: {
        if (depth >= MaxValueDepth)
            return false;
        QVariantMap map;
        const QVariantMap items = in.toMap();
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            QVariant n;
            if (!normalize(it.value(), depth + 1, &n))
                return false;
            map.insert(it.key(), n);
        }
        *out = map;
        return true;
    }
    // An invalid QVariant also lands here, so a list or map with an empty element is refused. Only
    // at the top level does setObject give an invalid value a meaning, namely removal.
    default:
        return false;
    }
}

// Equality that also compares types: a bool YES is not the integer 1.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QVariantList: {
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!sameValue(la.at(i), lb.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap ma = a.toMap();
        const QVariantMap mb = b.toMap();
        if (ma.size() != mb.size())
            return false;
        // QVariantMap iterates in key order, so two maps of equal size can be walked side by side;
        // the first differing key settles it.
        for (auto ia = ma.cbegin(), ib = mb.cbegin(); ia != ma.cend(); ++ia, ++ib) {
            if (ia.key() != ib.key() || !sameValue(ia.value(), ib.value()))
                return false;
        }
        return true;
    }
    case QMetaType::Double: {
        // NaN never equals itself. Without the second test, storing NaN again under a key would
        // count as a change each time, with another write and another notification.
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    default:
        return a == b;
    }
}

// Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. The range checks come before
// the cast because converting a double outside the qint64 range is undefined in C++.
qint64 truncatedToInteger(double x)
{
    if (std::isnan(x))
        return 0;
    // 2^63 is exact in a double; anything at or beyond it saturates.
    if (x >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (x <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(x);
}

// Accepts the three words in any case and with surrounding spaces, so " Yes " is true. Other text
// is true only when it parses to a nonzero integer.
bool stringIsTrue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || t.compare(QLatin1String("y"), Qt::CaseInsensitive) == 0)
        return true;
    return NumberString::integerValue(t) != 0;
}

// With no application object, whichever thread asks counts as the main one. This differs from
// MainQueue::isMainThread, which answers false in that case.
bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// The application name is consulted only when the bundle has no identifier. As standard() calls
// this once, a name set after that first call has no effect on the path.
QString standardFilePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    QString identifier = Bundle::main().bundleIdentifier();
    if (identifier.isEmpty()) {
        identifier = QCoreApplication::applicationName();
        if (identifier.isEmpty())
            identifier = QStringLiteral("skerrit");
        qCWarning(lcDefaults) << "no bundle identifier; settings file named" << identifier;
    }
    return folder + QLatin1Char('/') + identifier + QStringLiteral(".plist");
}

// Renames path to target unless something is there already. Whatever path is (a file, a
// folder, a FIFO, a symbolic link), it is renamed itself and never opened.
bool renameIfFree(const QString &path, const QString &target)
{
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(target);
    // RENAME_NOREPLACE makes the check and the rename one step in the kernel, so nothing can
    // appear at the target between them.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // These two codes mean the flag or the call is unsupported. Any other failure is final, and
    // errno is left as set because moveAside reads it to decide whether to try the next name.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: look first.
    struct stat st {};
    // lstat does not follow links, so even a link pointing to nothing counts as an occupied name.
    if (::lstat(to.constData(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    // errno here comes from lstat. Only ENOENT shows that the name is free; with another error,
    // such as a permission problem, the rename is not tried.
    return errno == ENOENT && ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

struct UserDefaults::Private {
    QString path;

    mutable QMutex mutex;   // guards everything below up to the write mutex
    QVariantMap values;
    // Set by a change that takes effect and cleared once the newest state has been written.
    // Loading leaves it false, so a file that was just read is not written back.
    bool dirty = false;
    quint64 generation = 0; // counts changes, so a write knows whether it saw the latest
    bool writable = true;   // false when an unreadable file could not be moved aside

    struct ObserverEntry {
        int token;
        QString key;
        std::shared_ptr<Observer> callback; // shared: a callback may remove itself while it runs
    };
    std::vector<ObserverEntry> observers;
    // Tokens count up and are not reused after a removal or a reset, so a stale token cannot
    // remove someone else's observer.
    int nextToken = 1;

    QMutex writeMutex;      // one writer at a time, each writing the newest snapshot

    // Lives on the main thread: owns the flush timer and receives queued notifications.
    QObject *mainContext = nullptr;
    // A child of mainContext, so it moves between threads and is deleted together with it. Both
    // stay null when no application object existed at construction.
    QTimer *flushTimer = nullptr;

    void load();
    void moveAside();
    void scheduleFlush();
    void announce(const QString &key, const QVariant &value);
    void notifyObservers(const QString &key, const QVariant &value);
    bool isRegistered(int token) const;
};

// Takes no lock itself: the constructor calls it before the object is shared, and resetForTesting
// calls it with the mutex held. Where it returns early or moves the file aside, values keeps what
// it had, which is empty in both cases.
void UserDefaults::Private::load()
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    // Only a regular file is read, without blocking: a FIFO, a device, a folder or a link to one
    // put in its place is moved aside like a damaged file.
    Error error;
    const std::optional<QVariant> root = readPlistFile(path, &error);
    if (!root && error.code == FileNoSuchFileError)
        return; // a symbolic link to nothing: nothing to read
    if (root && root->typeId() == QMetaType::QVariantMap) {
        values = root->toMap();
        return;
    }
    if (root)
        qCWarning(lcDefaults) << "settings file" << path << "does not hold a dictionary";
    else
        qCWarning(lcDefaults) << "settings file" << path << "is unreadable:" << error.description;
    moveAside();
}

// Keeps an unreadable file for the user instead of writing over it; earlier copies stay too.
void UserDefaults::Private::moveAside()
{
    const QString base = path + QStringLiteral(".corrupt");
    // Tries ".corrupt", then ".corrupt.1" up to ".corrupt.99". A taken name leads to the next one;
    // any other error ends the loop, since another name would not help.
    for (int n = 0; n < 100; ++n) {
        const QString target = n == 0 ? base : base + QLatin1Char('.') + QString::number(n);
        if (renameIfFree(path, target)) {
            qCWarning(lcDefaults) << "moved it aside to" << target << "and started with empty settings";
            return;
        }
        if (errno != EEXIST)
            break;
    }
    // From here on settings work in memory only: synchronize returns false while there are
    // changes, and the file in place is left alone.
    qCWarning(lcDefaults) << "could not move it aside; settings will not be written to" << path;
    writable = false;
}

// A running timer is not restarted, so changes at 0, 100 and 200 ms are written together at about
// 300 ms. Restarting it would let a steady stream of changes postpone the write indefinitely.
void UserDefaults::Private::scheduleFlush()
{
    if (!flushTimer)
        return;
    if (isMainThread()) {
        if (!flushTimer->isActive())
            flushTimer->start();
        return;
    }
    // A QTimer may be started only from its own thread, so other threads post the start to it.
    // Whether it is active is also checked there, when the posted call runs.
    QTimer *timer = flushTimer;
    QMetaObject::invokeMethod(mainContext, [timer] {
        if (!timer->isActive())
            timer->start();
    }, Qt::QueuedConnection);
}

// Must be called without the mutex held, since it locks it here and callbacks may call back into
// this object. The early check spares a posted call when nobody watches the key.
void UserDefaults::Private::announce(const QString &key, const QVariant &value)
{
    {
        QMutexLocker lock(&mutex);
        const bool watched = std::any_of(observers.cbegin(), observers.cend(),
                                         [&key](const ObserverEntry &e) { return e.key == key; });
        if (!watched)
            return;
    }
    if (isMainThread() || !mainContext) {
        notifyObservers(key, value);
        return;
    }
    // The key and value are copied into the call, so observers get the value of this particular
    // change even if the key has changed again by then. With mainContext as the receiver, Qt drops
    // the call if that object is deleted first.
    QMetaObject::invokeMethod(mainContext, [this, key, value] { notifyObservers(key, value); },
                              Qt::QueuedConnection);
}

bool UserDefaults::Private::isRegistered(int token) const
{
    QMutexLocker lock(&mutex);
    return std::any_of(observers.cbegin(), observers.cend(),
                       [token](const ObserverEntry &e) { return e.token == token; });
}

// The observer list is read at delivery, not at the time of the change. Copying the matches keeps
// the loop valid when a callback alters the list, and the shared pointer keeps each callback alive
// while it runs.
void UserDefaults::Private::notifyObservers(const QString &key, const QVariant &value)
{
    std::vector<std::pair<int, std::shared_ptr<Observer>>> targets;
    {
        QMutexLocker lock(&mutex);
        for (const ObserverEntry &e : observers) {
            if (e.key == key)
                targets.emplace_back(e.token, e.callback);
        }
    }
    // Callbacks run unlocked and may add or remove observers; one removed meanwhile is skipped.
    for (const auto &[token, callback] : targets) {
        // Asked again before each call because an earlier callback may have removed this one. The
        // lock is released before the callback starts, so it can read or store settings itself.
        if (isRegistered(token))
            (*callback)(key, value);
    }
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults instance(standardFilePath());
    return instance;
}

// Loads the file first, then sets up the timer if an application exists. Without one, nothing
// flushes by itself: changes reach the disk only through synchronize or the destructor.
UserDefaults::UserDefaults(const QString &filePath)
    : d(std::make_unique<Private>())
{
    d->path = filePath;
    d->load();

    if (QCoreApplication *app = QCoreApplication::instance()) {
        d->mainContext = new QObject;
        d->flushTimer = new QTimer(d->mainContext);
        d->flushTimer->setSingleShot(true);
        d->flushTimer->setInterval(FlushDelayMs);
        QObject::connect(d->flushTimer, &QTimer::timeout, d->mainContext, [this] { synchronize(); });
        QObject::connect(app, &QCoreApplication::aboutToQuit, d->mainContext, [this] { synchronize(); });
        // When built on a worker thread, the context and its child timer move to the application's
        // thread, where the timeout and its write then run.
        if (d->mainContext->thread() != app->thread())
            d->mainContext->moveToThread(app->thread());
    }
}

// A timer can be stopped only from its own thread, hence the check. Pending changes are written
// before mainContext goes, and deleting it also ends its connections and posted calls.
UserDefaults::~UserDefaults()
{
    if (d->flushTimer && isMainThread())
        d->flushTimer->stop();
    synchronize();
    delete d->mainContext;
}

QString UserDefaults::filePath() const
{
    return d->path;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    QMutexLocker lock(&d->mutex);
    return d->values.value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // Only these four types convert to text. Integers of any width were stored as qint64, so one
    // integer case is enough; dates, data, lists and dictionaries give an empty string.
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        // Uses the fewest digits that read back as the same double, so 0.1 becomes "0.1" and not a
        // long expansion.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return {};
    }
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        // Any nonzero real is true, so 0.5 reads as true here although integerForKey truncates it
        // to 0. NaN also compares unequal to zero and reads as true.
        return v.toDouble() != 0.0;
    case QMetaType::QString:
        return stringIsTrue(v.toString());
    default:
        return false;
    }
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return truncatedToInteger(v.toDouble());
    case QMetaType::QString:
        return NumberString::integerValue(v.toString());
    default:
        return 0;
    }
}

float UserDefaults::floatForKey(const QString &key) const
{
    const double v = doubleForKey(key);
    // Out of single range: infinity of the same sign, without relying on an overflowing cast.
    constexpr float inf = std::numeric_limits<float>::infinity();
    // 1e39 gives infinity and -1e39 negative infinity. NaN fails the comparison and passes through
    // the cast as NaN.
    if (std::fabs(v) > double(std::numeric_limits<float>::max()))
        return v > 0 ? inf : -inf;
    return float(v);
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
        // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
        return double(v.toLongLong());
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString:
        return NumberString::doubleValue(v.toString());
    default:
        return 0.0;
    }
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    QStringList out;
    const QVariantList list = arrayForKey(key);
    out.reserve(list.size());
    for (const QVariant &item : list) {
        // A partial result would hide the mismatch, so a list holding "a" and 1 gives an empty
        // list, not one with just "a".
        if (item.typeId() != QMetaType::QString)
            return {};
        out.append(item.toString());
    }
    return out;
}

void UserDefaults::setObject(const QString &key, const QVariant &value)
{
    QVariant stored;
    // An invalid value skips the conversion and leaves stored invalid, which marks a removal in
    // the steps below.
    if (value.isValid() && !normalize(value, 0, &stored)) {
        qCWarning(lcDefaults) << "refused to store a value of type" << value.metaType().name()
                              << "under" << key << "(not a property-list value)";
        return;
    }
    // A value the file cannot hold (a string with U+0000, a date after 9999) would make every
    // later write fail, so it is refused here, where the caller still learns of it.
    Error error;
    // The trial encodes a dictionary holding just this entry and discards the output, so the key
    // is checked along with the value.
    if (stored.isValid() && !writePlist(QVariantMap{{key, stored}}, PlistFormat::Xml, &error)) {
        qCWarning(lcDefaults) << "refused to store the value under" << key << ":" << error.description;
        return;
    }
    {
        QMutexLocker lock(&d->mutex);
        auto it = d->values.find(key);
        if (!stored.isValid()) {
            if (it == d->values.end())
                return;
            d->values.erase(it);
        } else {
            // Storing an equal value again, like removing an absent key above, returns before
            // anything is marked, so it causes neither a write nor a notification. Types count:
            // replacing the integer 1 with true is a change.
            if (it != d->values.end() && sameValue(it.value(), stored))
                return;
            d->values.insert(key, stored);
        }
        d->dirty = true;
        ++d->generation;
    }
    // Both calls come after the lock's scope has closed. announce locks the same non-recursive
    // mutex, so calling it inside would deadlock.
    d->scheduleFlush();
    d->announce(key, stored);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&d->mutex);
    return d->values;
}

bool UserDefaults::synchronize()
{
    // Held through the whole write, and the snapshot is taken only after it is obtained. A second
    // caller therefore waits and then copies the newer state, so an older snapshot cannot
    // overwrite a later one.
    QMutexLocker writeLock(&d->writeMutex);
    QVariantMap snapshot;
    quint64 generation = 0;
    {
        QMutexLocker lock(&d->mutex);
        // Nothing to write counts as success, even when the file could not be moved aside at load.
        if (!d->dirty)
            return true;
        if (!d->writable)
            return false;
        snapshot = d->values;
        generation = d->generation;
    }
    QDir().mkpath(QFileInfo(d->path).absolutePath());
    Error error;
    // On failure dirty stays set, so the next synchronize tries again; no retry is scheduled here.
    if (!writePlistFile(d->path, snapshot, PlistFormat::Xml, &error)) {
        qCWarning(lcDefaults) << "could not write settings to" << d->path << ":" << error.description;
        return false;
    }
    QMutexLocker lock(&d->mutex);
    // A change may arrive while the file is being written. If the snapshot was generation 7 and
    // the counter now says 8, dirty stays true and the flush scheduled by that change writes the
    // rest.
    if (d->generation == generation)
        d->dirty = false;
    return true;
}

// The callback is not called with the current value, only for later changes. The same callback
// added twice gets two tokens and runs twice.
int UserDefaults::addObserver(const QString &key, Observer callback)
{
    QMutexLocker lock(&d->mutex);
    const int token = d->nextToken++;
    d->observers.push_back({token, key, std::make_shared<Observer>(std::move(callback))});
    return token;
}

// An unknown or already removed token does nothing.
void UserDefaults::removeObserver(int token)
{
    QMutexLocker lock(&d->mutex);
    std::erase_if(d->observers, [token](const Private::ObserverEntry &e) { return e.token == token; });
}

void UserDefaults::resetForTesting()
{
    if (d->flushTimer && isMainThread())
        d->flushTimer->stop();
    // Taking the write mutex first waits for a running write to finish, so the file read below is
    // not one being replaced by this instance.
    QMutexLocker writeLock(&d->writeMutex);
    QMutexLocker lock(&d->mutex);
    d->observers.clear();
    d->values.clear();
    d->dirty = false;
    ++d->generation;
    // load decides this anew: it turns false again only if the file is still unreadable and cannot
    // be moved.
    d->writable = true;
    d->load();
}

} // namespace platform
