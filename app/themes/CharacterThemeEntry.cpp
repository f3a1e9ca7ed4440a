/*
 * Turns a folder of character pictures into lookups by character ID and screen edge. Loading fills
 * the records, the ID index, the key and the icon; a request then goes from ID to record, from
 * record and edge to an image name, and from that name to a file and its decoder. The table of
 * picture files already found is shared by the whole process and guarded by a mutex, because
 * background jobs use it too. The switched-on state is mirrored in the user defaults as a list of
 * disabled keys, so the key must be set before that state is changed.
 */
#include "app/themes/CharacterThemeEntry.h"

#include "app/settings/RimletsExtension.h"
#include "app/themes/ThemeImageDecoding.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/Dispatch.h"
#include "platform/document/FileWrapper.h"
#include "platform/foundation/NumberString.h"
#include "platform/foundation/PlistValue.h"
#include "platform/ubiquity/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString DisabledCollectionsKey = QStringLiteral("disabledCollectionPaths");
constexpr qsizetype MaxPlistBytes = 8 * 1024 * 1024;

// Shared by the whole process and without a lock. loadTheme writes it only while it is empty, so
// the first non-empty ID stays for good.
QString &fallbackID()
{
    static QString id;
    return id;
}

// A number stored under the key counts as missing and is not turned into text, so callers need
// only test for an empty string.
QString stringValue(const QVariantMap &record, const QString &key)
{
    const QVariant v = record.value(key);
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

// A number, or a numeric string, read in single precision; nothing for other values.
std::optional<double> numberValue(const QVariantMap &record, const QString &key)
{
    const QVariant v = record.value(key);
    switch (v.metaType().id()) {
    case QMetaType::QString:
        // Text yields a value whatever it holds, so a string under an edge's own key ends the
        // fallback chain in descenderForAnchor.
        return double(platform::NumberString::floatValue(v.toString()));
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return double(float(v.toDouble()));
    default:
        return std::nullopt;
    }
}

QString imageKeyForAnchor(const QVariantMap &record, long anchor)
{
    switch (anchor) {
    case 0: return QStringLiteral("imageBottom");
    case 1: return QStringLiteral("imageTop");
    case 2: return QStringLiteral("imageLeft");
    case 3: return QStringLiteral("imageRight");
    // The choice depends on the key being there, not on its value: an "imageSample" that is not
    // text gives no image instead of falling back to the bottom one.
    case 4:
        return record.contains(QStringLiteral("imageSample")) ? QStringLiteral("imageSample")
                                                              : QStringLiteral("imageBottom");
    default: return {};
    }
}

// lstat looks at the entry itself, so a symbolic link counts as present even when its target is
// gone.
bool exists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Which file a picture of a theme folder is in, by its path without extension (and whether
// dense files count): every tab of a character asks. Kept until the theme manager forgets
// them after a change of theme files; a picture not found is looked for again.
enum class PictureFile { Svg, Png2x, Png, Tiff2x, Tiff };

// Only the kind of file is kept; imageForName rebuilds the full path from it. The mutex must be
// held for every access to found.
struct PictureFiles {
    QMutex mutex;
    QHash<QString, PictureFile> found;
};

PictureFiles &pictureFiles()
{
    static PictureFiles files;
    return files;
}

// The lock is held for the lookup and the insert but not while the disk is asked, so two threads
// may search for the same picture and store the same answer. Tiff is also the answer for a picture
// that was not found, but then nothing is stored.
PictureFile findPictureFile(const QString &base, bool dense)
{
    const QString key = dense ? base + QLatin1String("@dense") : base;
    PictureFiles &files = pictureFiles();
    {
        QMutexLocker lock(&files.mutex);
        if (auto it = files.found.constFind(key); it != files.found.constEnd())
            return *it;
    }
    PictureFile file = PictureFile::Tiff;
    if (exists(base + QLatin1String(".svg")))
        file = PictureFile::Svg;
    else if (dense && exists(base + QLatin1String("@2x.png")))
        file = PictureFile::Png2x;
    else if (exists(base + QLatin1String(".png")))
        file = PictureFile::Png;
    else if (dense && exists(base + QLatin1String("@2x.tiff")))
        file = PictureFile::Tiff2x;
    else if (!exists(base + QLatin1String(".tiff")))
        return file;   // not there (yet): looked for again next time
    QMutexLocker lock(&files.mutex);
    files.found.insert(key, file);
    return file;
}

} // namespace

CharacterThemeEntry::CharacterThemeEntry(QObject *parent)
    : QObject(parent)
{
}

CharacterThemeEntry::CharacterThemeEntry(const QString &title, const QString &path, bool editable, QObject *parent)
    : QObject(parent), title_(title), path_(path), editable_(editable)
{
}

// Needs path_ to be set. When no list is usable, the key, characters and icon keep their earlier
// values.
bool CharacterThemeEntry::loadTheme()
{
    QStringList names = QDir(path_).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    // By name, so that a folder with two usable lists always loads the same one.
    std::sort(names.begin(), names.end());
    platform::PlistLimits limits;
    limits.maxBytes = MaxPlistBytes;
    for (const QString &name : names) {
        // The suffix has 6 characters; a file called just ".plist" is skipped because it would
        // leave an empty key.
        if (!name.endsWith(QLatin1String(".plist")) || name.size() <= 6)
            continue;
        const std::optional<QByteArray> bytes = ThemeImageDecoding::readCollectionFile(path_ + QLatin1Char('/') + name, MaxPlistBytes);
        if (!bytes)
            continue;
        const std::optional<QVariant> root = platform::readPlist(*bytes, nullptr, nullptr, limits);
        if (!root || root->metaType().id() != QMetaType::QVariantList)
            continue;
        // Entries that are not records are dropped before indexing, so positions count records
        // only. A list without a single record does not end the search; the next file is tried.
        QVariantList records;
        for (const QVariant &v : root->toList())
            if (v.metaType().id() == QMetaType::QVariantMap)
                records.append(v);
        if (records.isEmpty())
            continue;

        // "cats.plist" gives the key "cats", which is what setOn stores in the list of disabled
        // collections.
        key_ = name.chopped(6);
        setCharacters(records);
        const QVariantMap first = records.first().toMap();
        const QString firstID = stringValue(first, QStringLiteral("ID"));
        if (fallbackID().isEmpty() && !firstID.isEmpty())
            fallbackID() = firstID;

        QImage sample = imageForCharacterTheme(first, 4);
        const QSizeF size = sample.deviceIndependentSize();
        if (!sample.isNull() && !size.isEmpty()) {
            // The picture is fitted by changing its pixel ratio, without resampling. 64 x 128
            // pixels at ratio 2 are 32 x 64 points, so f is 0.5, the ratio becomes 4 and the icon
            // measures 16 x 32 points. Smaller pictures are enlarged in the same way.
            const double f = std::min(32.0 / size.width(), 32.0 / size.height());
            sample.setDevicePixelRatio(sample.devicePixelRatio() / f);
            icon_ = sample;
        } else {
            // Clears the icon of an earlier load; a collection without a usable sample still
            // counts as loaded.
            icon_ = QImage();
        }
        return true;
    }
    return false;
}

// The list and its index must change together, since the index holds positions in the list.
void CharacterThemeEntry::setCharacters(const QVariantList &characters)
{
    characters_ = characters;
    indexOfID_.clear();
    // Back to front, so that of two records with one ID the first is found.
    for (qsizetype i = characters_.size() - 1; i >= 0; --i) {
        // With the IDs A, B, A, position 2 is stored for A and then overwritten by 0. A record
        // whose ID is not text stays in the list but cannot be found by ID.
        const QVariant id = characters_.at(i).toMap().value(QStringLiteral("ID"));
        if (id.metaType().id() == QMetaType::QString)
            indexOfID_.insert(id.toString(), i);
    }
}

QVariantMap CharacterThemeEntry::characterWithID(const QString &identifier) const
{
    const auto found = indexOfID_.constFind(identifier);
    return found == indexOfID_.constEnd() ? QVariantMap() : characters_.at(*found).toMap();
}

QImage CharacterThemeEntry::imageForCharacterTheme(const QVariantMap &record, long anchor,
                                                   const std::optional<Color> &paper) const
{
    const QString name = stringValue(record, imageKeyForAnchor(record, anchor));
    if (name.isEmpty())
        return {};
    // The caller waits for the image either way; decoding here saves two thread hops per image.
    return imageForName(name, path_, RimletsExtension::maximumScaleFactor(), paper);
}

QImage CharacterThemeEntry::imageForCharacterTheme(const QVariantMap &record, long anchor,
                                                   std::function<void(QImage)> completion) const
{
    const QString name = stringValue(record, imageKeyForAnchor(record, anchor));
    if (name.isEmpty())
        return {};
    const double scale = RimletsExtension::maximumScaleFactor();
    // The job gets copies of the folder, name and scale instead of this, so it does not depend on
    // the entry staying alive or keeping its path.
    const QString folder = path_;
    platform::runThenOnMain(
        platform::DispatchQueue::global(), [name, folder, scale] { return imageForName(name, folder, scale); },
        [completion = std::move(completion)](QImage image) {
            if (completion)
                completion(std::move(image));
        });
    return ThemeImageDecoding::resourceImage(QStringLiteral("Placeholder"), scale);
}

QImage CharacterThemeEntry::imageForThemeID(const QString &identifier, long anchor, double *descender,
                                            const std::optional<Color> &paper) const
{
    const QVariantMap record = characterWithID(identifier);
    if (record.isEmpty())
        return {};
    // Written before the picture is looked up, so the descender is set even when the image turns
    // out null.
    if (descender)
        if (const std::optional<double> d = descenderForAnchor(record, anchor))
            *descender = *d;
    return imageForCharacterTheme(record, anchor, paper);
}

QImage CharacterThemeEntry::imageForName(const QString &name, const QString &folder, double scale,
                                         const std::optional<Color> &paper)
{
    // Must come before the path is built, because the name is joined to the folder as it stands.
    if (!isSafeImageName(name))
        return {};
    QString file = name;
    // These two names are served from files with a longer name: "TAB1" is looked up as
    // "TAB1Sample" with each extension.
    if (file == QLatin1String("TAB1") || file == QLatin1String("TAB2"))
        file += QLatin1String("Sample");
    const QString base = folder + QLatin1Char('/') + file;
    const bool dense = scale > 1;

    // Only the SVG decoder takes the scale and paper; bitmap files are decoded as they are.
    switch (findPictureFile(base, dense)) {
    case PictureFile::Svg: return ThemeImageDecoding::decodeSVGFile(base + QLatin1String(".svg"), scale, paper);
    case PictureFile::Png2x: return ThemeImageDecoding::decodePNGFile(base + QLatin1String("@2x.png"));
    case PictureFile::Png: return ThemeImageDecoding::decodePNGFile(base + QLatin1String(".png"));
    case PictureFile::Tiff2x: return ThemeImageDecoding::decodeTIFFFile(base + QLatin1String("@2x.tiff"));
    // A picture that was not found arrives here too, so the TIFF decoder may be given a path that
    // does not exist.
    case PictureFile::Tiff: break;
    }
    return ThemeImageDecoding::decodeTIFFFile(base + QLatin1String(".tiff"));
}

// Drops the answers for all folders at once, under the same lock that the background searches
// take.
void CharacterThemeEntry::forgetPictureFiles()
{
    PictureFiles &files = pictureFiles();
    QMutexLocker lock(&files.mutex);
    files.found.clear();
}

QImage CharacterThemeEntry::imageForName(const QString &name, const QString &folder)
{
    return imageForName(name, folder, RimletsExtension::maximumScaleFactor());
}

bool CharacterThemeEntry::isSafeImageName(const QString &name)
{
    return platform::isPlainFileNameComponent(name);
}

std::optional<double> CharacterThemeEntry::descenderForAnchor(const QVariantMap &record, long anchor)
{
    QStringList chain;
    switch (anchor) {
    // Returns nothing instead of 0 when the key is missing, which lets imageForThemeID leave its
    // caller's value alone.
    case 0: return numberValue(record, QStringLiteral("descender"));
    case 1: chain = {QStringLiteral("descenderTop"), QStringLiteral("descender")}; break;
    case 2: chain = {QStringLiteral("descenderLeft"), QStringLiteral("descender")}; break;
    // The right edge borrows the left one's value before the common one: with "descenderLeft" 4
    // and "descender" 2 it gets 4.
    case 3: chain = {QStringLiteral("descenderRight"), QStringLiteral("descenderLeft"), QStringLiteral("descender")}; break;
    default: return std::nullopt;
    }
    for (const QString &key : chain)
        if (const std::optional<double> d = numberValue(record, key))
            return d;
    return 0.0;
}

QString CharacterThemeEntry::fallbackCharacterID()
{
    return fallbackID();
}

QString CharacterThemeEntry::title() const
{
    // The title of an editable collection is shown as it was typed; other titles are looked up in
    // the translations.
    const QString name = editable_ ? title_ : platform::localized(title_);
    if (on_)
        return name;
    QString pattern = platform::localized(QStringLiteral("%@ (disabled)"));
    return pattern.replace(QLatin1String("%@"), name);
}

// on_ starts as false, so switching off a new entry returns early and stores nothing.
void CharacterThemeEntry::setOn(bool on)
{
    if (on == on_)
        return;
    // Set before the signal, because title() reads it and listeners would otherwise still get the
    // old text.
    on_ = on;
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    QVariantList disabled = defaults.arrayForKey(DisabledCollectionsKey);
    // Removes every copy of the key, so a list that holds it twice is also cleared.
    if (on)
        disabled.removeAll(QVariant(key_));
    else if (!disabled.contains(QVariant(key_)))
        disabled.append(key_);
    defaults.setObject(DisabledCollectionsKey, disabled);
    platform::KeyValueStore::defaultStore().synchronize();
    Q_EMIT titleChanged();
}

namespace {
CharacterThemeEntry::PopoverHandler &popoverHandler()
{
    static CharacterThemeEntry::PopoverHandler handler;
    return handler;
}
} // namespace

void CharacterThemeEntry::showPopover(QWidget *sender)
{
    // Calling an empty std::function throws, hence the test.
    if (popoverHandler())
        popoverHandler()(this, sender);
}

// There is one handler for all entries; a new one replaces the last, and an empty one turns
// popovers off.
void CharacterThemeEntry::setPopoverHandler(PopoverHandler handler)
{
    popoverHandler() = std::move(handler);
}
