/*
 * Reads, writes and draws the colour tags of files. Tags come from two places: a list kept in an
 * extended attribute and the file's label number. Their colours come from the Xattr object, which
 * holds a list read from a file the user granted or, failing that, a list of the names it has met
 * so far. Reading and writing tags feeds that second list, while a one-minute timer and
 * application activation refresh the first and announce changes. Both lists are guarded by mutex_.
 */
#include "app/settings/Xattr.h"

#include "framework/DrawUtils.h"
#include "framework/GraphicsContext.h"
#include "platform/app/SystemVersion.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/PlistValue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "platform/xattr/FileLabels.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLinearGradient>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// This string and the next match KeyFinderTagBookmark and KeyFinderPreferences in SettingsTable.h;
// a change has to be made in both places, or the grants are looked up under another key.
const QString tagBookmarkKey = QStringLiteral("FinderTagBookmark");
const QString preferencesBookmarkKey = QStringLiteral("FinderPreferences");
const QString nameKey = QStringLiteral("n");
const QString colorKey = QStringLiteral("l");

// Seconds between 1970 and the reference date of stored times (2001-01-01).
constexpr double referenceDateOffset = 978307200.0;

struct StoredEntry {
    QString name;
    qint64 colorIndex = 0;   // the number stored after the name; 0 for a bare name
};

// An element of the tag array: "name\ncolour", or a bare name (a tag without colour, as other
// programs write them). Anything else is not a tag.
std::optional<StoredEntry> parseEntry(const QVariant &entry)
{
    if (entry.typeId() != QMetaType::QString)
        return std::nullopt;
    const QStringList parts = entry.toString().split(QLatin1Char('\n'));
    if (parts.size() > 2 || parts.first().isEmpty())
        return std::nullopt;
    StoredEntry result{parts.first(), 0};
    if (parts.size() == 2) {
        bool ok = false;
        const qint64 color = parts.at(1).toLongLong(&ok);
        // A number that does not parse or is out of range costs the tag its colour, not its place:
        // Work followed by abc is kept as Work with colour 0.
        if (ok && color >= 0 && color < platform::FileLabels::LabelCount)
            result.colorIndex = color;
    }
    return result;
}

QVariantMap tagListEntry(const QString &name, qint64 colorIndex)
{
    QVariantMap entry{{nameKey, name}};
    // Colour 0 is left out, not stored, because sortTagList() tells coloured from plain entries by
    // whether the key is present.
    if (colorIndex != 0)
        entry.insert(colorKey, colorIndex);
    return entry;
}

void sortTagList(QVariantList &list)
{
    // Coloured entries come first by number and plain ones follow in the order they had: Work, Red
    // 6, Note, Gray 1 becomes Gray, Red, Work, Note. Two plain entries must compare false both
    // ways, since std::stable_sort needs a strict weak ordering.
    std::stable_sort(list.begin(), list.end(), [](const QVariant &a, const QVariant &b) {
        const QVariant la = a.toMap().value(colorKey);
        const QVariant lb = b.toMap().value(colorKey);
        if (!la.isValid() || !lb.isValid())
            return la.isValid() && !lb.isValid();
        return la.toLongLong() < lb.toLongLong();
    });
}

// The colour tags a new Mac account has.
QVariantList defaultTagList()
{
    QVariantList list;
    const QStringList names = platform::FileLabels::labelNames();
    // Index 0 stands for no label, so the list starts at 1 and positions double as colour numbers.
    for (qint64 i = 1; i < names.size(); ++i)
        list.append(tagListEntry(names.at(int(i)), i));
    return list;
}

QStringList defaultFavoriteTags()
{
    return platform::FileLabels::labelNames().mid(1);
}

} // namespace

namespace {

// Made on first use, from any thread; lives until the process ends.
std::atomic<Xattr *> sharedInstance{nullptr};
QMutex sharedInstanceMutex;

} // namespace

// The acquire load pairs with the release store, so a thread that sees the pointer also sees the
// finished object. The second test, under the mutex, keeps two first callers from both building
// one. The mutex is held during construction and is not recursive, so a constructor that called
// back here would deadlock.
Xattr &Xattr::sharedXattr()
{
    if (Xattr *xattr = sharedInstance.load(std::memory_order_acquire))
        return *xattr;
    QMutexLocker lock(&sharedInstanceMutex);
    if (!sharedInstance.load(std::memory_order_relaxed))
        sharedInstance.store(new Xattr(platform::UserDefaults::standard()), std::memory_order_release);
    return *sharedInstance.load(std::memory_order_relaxed);
}

// References obtained earlier from sharedXattr() dangle after this; the next call builds a new
// object.
void Xattr::resetSharedForTesting()
{
    QMutexLocker lock(&sharedInstanceMutex);
    delete sharedInstance.exchange(nullptr);
}

Xattr::Xattr(platform::UserDefaults &defaults)
    : defaults_(defaults), tagsInUse_(defaultTagList())
{
    subscribeTimer_.setInterval(60 * 1000);
    QObject::connect(&subscribeTimer_, &QTimer::timeout, &subscribeTimer_, [this] { checkUpdateTagFile(); });
    // The shared instance outlives the application object; its timer must not.
    if (QCoreApplication *app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &subscribeTimer_, &QTimer::stop);
    // The callback captures this, so the destructor has to unregister it.
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::ApplicationDidBecomeActiveNotification, nullptr,
        [this](const platform::Notification &) { checkUpdateTagFile(); }, this);
    // Runs once the timer is set up and while constructed_ is still false, so a change found now
    // is announced later through the main queue.
    initializeTags();
    constructed_ = true;
}

Xattr::~Xattr()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

bool Xattr::finderTagAvailable()
{
    // After floor() this means 1000 or higher: 999.95 becomes 999 and fails.
    return std::floor(platform::SystemVersion::foundationVersionNumber()) > 999.9;
}

double Xattr::widthForTags(const QVariantList &colors)
{
    if (colors.isEmpty())
        return 0;
    // One dot takes 13, two take 18, three or more take 23: dots are 10 wide, overlap by 5 and
    // leave 3 free at the right.
    return 13 + 5 * (std::min<qsizetype>(colors.size(), 3) - 1);
}

void Xattr::drawTags(QPainter *painter, const QVariantList &colors, QPointF point)
{
    const qsizetype count = colors.size();
    if (!painter || count == 0)
        return;
    const qsizetype shown = std::min<qsizetype>(count, 3);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // The last three colours are drawn from right to left, so later ones lie on top. With five
    // colours, indexes 2, 3 and 4 land at x offsets 10, 5 and 0.
    for (qsizetype j = 0; j < shown; ++j) {
        const QRectF dot(point.x() + double(shown - 1 - j) * 5, point.y() + 3, 10, 10);
        QPainterPath circle;
        circle.addRoundedRect(dot, 5, 5);

        // Shadow one point below (y-up), blurred by one point.
        QRadialGradient shadow(dot.center() - QPointF(0, 1), 6);
        shadow.setColorAt(0, QColor(0, 0, 0, 85));
        shadow.setColorAt(4.0 / 6, QColor(0, 0, 0, 85));
        shadow.setColorAt(1, QColor(0, 0, 0, 0));
        // This square is 12 wide, the full reach of the gradient, which keeps its strength to
        // radius 4 and fades out at 6.
        painter->fillRect(dot.adjusted(-1, -2, 1, 0), shadow);
        painter->fillPath(circle, Qt::black);

        // Label colour at point.y() to white at point.y() + 22, seen through the circle.
        QLinearGradient gradient(QPointF(0, point.y()), QPointF(0, point.y() + 22));
        gradient.setColorAt(0, platform::FileLabels::labelColor(colors.at(count - shown + j).toLongLong()));
        gradient.setColorAt(1, Qt::white);
        painter->fillPath(circle, gradient);
    }
    painter->restore();
}

void Xattr::drawTags(GraphicsContext &context, const QVariantList &colors, QPointF point)
{
    const qsizetype count = colors.size();
    if (count == 0)
        return;
    const qsizetype shown = std::min<qsizetype>(count, 3);
    // Saved around the whole drawing so the dots' shadow does not fall on what comes next.
    context.saveGState();
    for (qsizetype j = 0; j < shown; ++j) {
        const QRectF dot(point.x() + double(shown - 1 - j) * 5, point.y() + 3, 10, 10);
        DrawUtils::addRoundedRectToPath(context, dot, 5, 5);
        context.setFillColor(Color::deviceRGB(0, 0, 0, 1));
        context.setShadow(QSizeF(0, -1), 1);
        context.fillPath();

        // Label colour at point.y() to white at point.y() + 22, seen through the circle.
        DrawUtils::addRoundedRectToPath(context, dot, 5, 5);
        // The inner save and restore confine the clip to one dot; otherwise the next circle would
        // be cut by it.
        context.saveGState();
        context.clip();
        context.setShadowWithColor(QSizeF(0, 0), 0, std::nullopt);
        const QColor label = platform::FileLabels::labelColor(colors.at(count - shown + j).toLongLong());
        DrawUtils::drawGradientInRect(QRectF(point.x(), point.y(), 10, 22), Color::fromQColor(label),
                                      Color::deviceRGB(1, 1, 1, 1), context);
        context.restoreGState();
    }
    context.restoreGState();
}

QList<XattrTag> Xattr::tagsAtURL(const QString &path)
{
    return xattrTagsAtURL(path) + labelTagAtURL(path);
}

QList<XattrTag> Xattr::xattrTagsAtURL(const QString &path)
{
    QList<XattrTag> tags;
    const std::optional<QVariantList> entries = readEntries(path);
    if (!entries)
        return tags;
    for (const QVariant &element : *entries) {
        const std::optional<StoredEntry> entry = parseEntry(element);
        if (!entry)
            continue;
        // The name is noted before its colour is looked up. With no granted list, an unknown Work
        // stored with 4 is added and reported with 4; with a granted list that lacks Work it is
        // reported with 0.
        noteTagInUse(entry->name, entry->colorIndex);
        tags.append(XattrTag(entry->name, labelColorIndexForTag(entry->name)));
    }
    return tags;
}

QList<XattrTag> Xattr::labelTagAtURL(const QString &path) const
{
    const std::optional<int> number = platform::FileLabels::labelNumber(path);
    if (!number || *number == 0)
        return {};
    return {XattrTag(platform::FileLabels::labelNames().at(*number), *number)};
}

qint64 Xattr::labelColorIndexForTag(const QString &name) const
{
    QMutexLocker lock(&mutex_);
    // A granted list replaces the other one entirely, even when it is empty. The lock must last
    // through the loop, which walks the member itself and not a copy.
    for (const QVariant &item : finderTags_ ? *finderTags_ : tagsInUse_) {
        const QVariantMap entry = item.toMap();
        if (entry.value(nameKey).typeId() == QMetaType::QString && entry.value(nameKey).toString() == name)
            return entry.value(colorKey).toLongLong();
    }
    return 0;
}

QStringList Xattr::finderFavoriteTags() const
{
    const std::optional<QVariant> preferences = readGrantedPlist(preferencesBookmarkKey);
    if (!preferences)
        return defaultFavoriteTags();
    // Readable preferences without this key give an empty result; the default names stand in when
    // the preferences cannot be read.
    const QVariant names = preferences->toMap().value(QStringLiteral("FavoriteTagNames"));
    QStringList result;
    for (const QVariant &name : names.toList()) {
        if (name.typeId() == QMetaType::QString)
            result.append(name.toString());
    }
    return result;
}

// Replaces the whole stored list and leaves the label number as it is, unlike addTag() and
// removeTag().
void Xattr::setTags(const QList<XattrTag> &tags, const QString &path)
{
    QVariantList entries;
    for (const XattrTag &tag : tags)
        entries.append(tag.plistRepresentation());
    writeEntries(entries, path);
}

void Xattr::addTag(const XattrTag &tag, const QString &path)
{
    std::optional<QVariantList> entries = readEntries(path);
    // tagsAtURL() includes the label, so a tag that is present just as the label also counts as
    // already there.
    if (!entries || tagsAtURL(path).contains(tag))
        return;
    entries->append(tag.plistRepresentation());
    writeEntries(*entries, path);
    // Colour 0 leaves the present label alone; the range test also keeps the cast to int from
    // losing anything.
    const qint64 color = labelColorIndexForTag(tag.name());
    if (color > 0 && color < platform::FileLabels::LabelCount)
        platform::FileLabels::setLabelNumber(path, int(color));
}

void Xattr::removeTag(const XattrTag &tag, const QString &path)
{
    const std::optional<QVariantList> entries = readEntries(path);
    if (!entries)
        return;
    QVariantList kept;
    for (const QVariant &element : *entries) {
        const std::optional<StoredEntry> entry = parseEntry(element);
        // Elements that are not tags are carried over untouched, while each entry with this name
        // goes, whatever its colour.
        if (!entry || entry->name != tag.name())
            kept.append(element);
    }
    if (kept.size() == entries->size())
        return;
    writeEntries(kept, path);
    // The label is cleared only when it shows this tag's colour: removing a tag of colour 6 leaves
    // a label of 4.
    if (platform::FileLabels::labelNumber(path) == tag.colorIndex())
        platform::FileLabels::setLabelNumber(path, 0);
}

void Xattr::removeAllTags(const QString &path)
{
    // Stores an empty array without reading what was there, so a list that could not be parsed is
    // replaced too.
    writeEntries({}, path);
    platform::FileLabels::setLabelNumber(path, 0);
}

void Xattr::initializeTags()
{
    subscribeTags();
}

QVariantList Xattr::finderTags() const
{
    QMutexLocker lock(&mutex_);
    return finderTags_ ? *finderTags_ : tagsInUse_;
}

void Xattr::checkUpdateTagFile()
{
    if (finderTagFile_.isEmpty())
        return;
    platform::Bookmark::startAccessing(finderTagFile_);
    const QFileInfo info(finderTagFile_);
    // Seconds since 2001, so 978307260 becomes 60. A missing file gives 0, which lets its removal
    // count as a change.
    const double modified = info.exists() ? double(info.lastModified().toMSecsSinceEpoch()) / 1000.0 - referenceDateOffset : 0;
    if (modified != lastModificationDate_) {
        lastModificationDate_ = modified;
        // The file is read before the lock is taken, so threads asking for colours do not wait for
        // the disk. The lock is released before posting, because observers that read tags take it
        // again.
        std::optional<QVariantList> list = readFinderTags();
        {
            QMutexLocker lock(&mutex_);
            finderTags_ = std::move(list);
        }
        // Observers answer by reading tags, which during construction would re-enter
        // sharedXattr(): tell them on the next turn instead.
        if (constructed_)
            platform::NotificationCenter::defaultCenter().post(XattrDidChangeNotification);
        else
            platform::MainQueue::async([] { platform::NotificationCenter::defaultCenter().post(XattrDidChangeNotification); });
    }
    platform::Bookmark::stopAccessing(finderTagFile_);
}

// Nothing (not an empty list) when the attribute exists but cannot be read or is not a tag
// array: writing after that would drop the tags that are there.
std::optional<QVariantList> Xattr::readEntries(const QString &path) const
{
    platform::Error error;
    const std::optional<QByteArray> bytes = platform::ExtendedAttributes::value(path, TagsAttributeName, &error);
    if (error)
        return std::nullopt;
    // A file without the attribute is simply untagged; the empty list lets addTag() go on.
    if (!bytes)
        return QVariantList();
    platform::PlistLimits limits;
    limits.maxBytes = platform::ExtendedAttributes::MaxValueSize;
    limits.maxDepth = 8;
    const std::optional<QVariant> plist = platform::readPlist(*bytes, nullptr, nullptr, limits);
    if (!plist || plist->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return plist->toList();
}

bool Xattr::writeEntries(const QVariantList &entries, const QString &path)
{
    const std::optional<QByteArray> bytes = platform::writePlist(entries, platform::PlistFormat::Binary);
    // A failed write returns before the desktop copy and the list of known names are touched, so
    // neither runs ahead of the file.
    if (!bytes || !platform::ExtendedAttributes::setValue(path, TagsAttributeName, *bytes)) {
        qWarning("Err");
        return false;
    }
    QStringList names;
    for (const QVariant &element : entries) {
        if (const std::optional<StoredEntry> entry = parseEntry(element)) {
            names.append(entry->name);
            noteTagInUse(entry->name, entry->colorIndex);
        }
    }
    // The desktop attribute holds names without colours: Red with 6 and a bare Work give Red,Work.
    // With no names it is removed, not left empty.
    if (names.isEmpty())
        platform::ExtendedAttributes::removeValue(path, DesktopTagsAttributeName);
    else
        platform::ExtendedAttributes::setValue(path, DesktopTagsAttributeName, names.join(QLatin1Char(',')).toUtf8());
    return true;
}

void Xattr::noteTagInUse(const QString &name, qint64 colorIndex)
{
    QMutexLocker lock(&mutex_);
    // The first colour noted for a name stays, whatever number another file stores with it.
    for (const QVariant &item : std::as_const(tagsInUse_)) {
        if (item.toMap().value(nameKey).toString() == name)
            return;
    }
    tagsInUse_.append(tagListEntry(name, colorIndex));
    sortTagList(tagsInUse_);
}

// The path of a granted file; a stale grant is renewed.
std::optional<QString> Xattr::resolveGrant(const QString &key) const
{
    const QByteArray data = defaults_.dataForKey(key);
    if (data.isEmpty())
        return std::nullopt;
    const std::optional<platform::ResolvedBookmark> resolved = platform::Bookmark::resolve(data);
    if (!resolved)
        return std::nullopt;
    if (resolved->isStale) {
        // If renewal fails, the old data stays stored and the path is still returned.
        if (const std::optional<QByteArray> renewed = platform::Bookmark::create(resolved->path))
            defaults_.setObject(key, *renewed);
    }
    return resolved->path;
}

std::optional<QVariant> Xattr::readGrantedPlist(const QString &key) const
{
    const std::optional<QString> path = resolveGrant(key);
    if (!path)
        return std::nullopt;
    platform::Bookmark::startAccessing(*path);
    std::optional<QVariant> plist = platform::readPlistFile(*path);
    platform::Bookmark::stopAccessing(*path);
    return plist;
}

std::optional<QVariantList> Xattr::readFinderTags() const
{
    const std::optional<QVariant> preferences = readGrantedPlist(tagBookmarkKey);
    if (!preferences)
        return std::nullopt;
    QVariant node = *preferences;
    // Each step needs a map. A missing key yields an invalid QVariant, which fails the next type
    // test, so a file of another shape gives nothing.
    for (const char *key : {"values", "FinderTagDict", "value", "FinderTags"}) {
        if (node.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        node = node.toMap().value(QString::fromLatin1(key));
    }
    if (node.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QVariantList list = node.toList();
    sortTagList(list);
    return list;
}

void Xattr::subscribeTags()
{
    const std::optional<QString> path = resolveGrant(tagBookmarkKey);
    // With no grant the timer is not started here, and the names met so far go on supplying the
    // colours.
    if (!path)
        return;
    finderTagFile_ = *path;
    subscribeTimer_.start();
    // Checks at once instead of a minute later; finderTagFile_ must be set by now, since an empty
    // path makes the check return.
    checkUpdateTagFile();
}
