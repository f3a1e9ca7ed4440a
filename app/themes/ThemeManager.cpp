/*
 * Keeps the loaded character collections and one theme prototype per key, and answers lookups by
 * character ID or collection key. Collections are loaded before the recents, because recents are
 * stored as bare IDs and need the collections to become records again. Lookups by ID walk entries_
 * in order, so the saved collection order also decides which collection wins. A finished sync runs
 * loadThemes again, which builds a new list aside, swaps it in and announces it.
 */
#include "app/themes/ThemeManager.h"

#include "app/settings/RimletsExtension.h"
#include "app/settings/SupportFolder.h"
#include "app/themes/NoteTheme.h"
#include "app/themes/ThemeImageDecoding.h"
#include "app/themes/TitleTheme.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ubiquity/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <typeinfo>
#include <utility>

namespace {

const QString DisabledCollectionsKey = QStringLiteral("disabledCollectionPaths");
const QString OrderKey = QStringLiteral("ThemeIdentifierOrder");
const QString RecentsKey = QStringLiteral("ThemeManagerRecents");
const QString DefaultThemeKey = QStringLiteral("RBDefaultThemeIdentifier");
const QString RecentsName = QStringLiteral("RecentThemes");

// Entries of other types are dropped rather than converted, so a number in the setting does not
// turn into a key.
QStringList stringList(const QVariantList &list)
{
    QStringList strings;
    for (const QVariant &v : list)
        if (v.metaType().id() == QMetaType::QString)
            strings.append(v.toString());
    return strings;
}

} // namespace

namespace {

ThemeManager *sharedInstance = nullptr; // lives until the process ends

} // namespace

ThemeManager &ThemeManager::sharedManager()
{
    // The pointer is set only once the constructor has returned, so nothing run by the constructor
    // may call sharedManager: it would start a second manager.
    if (!sharedInstance)
        sharedInstance = new ThemeManager;
    return *sharedInstance;
}

void ThemeManager::resetSharedForTesting()
{
    // The next sharedManager call builds a new manager and reads the collections again. Prototypes
    // and entries obtained from the old one must not be used afterwards.
    delete std::exchange(sharedInstance, nullptr);
}

ThemeManager::ThemeManager()
{
    themeSync_ = std::make_unique<RBFileSync>(SupportFolder::customThemes());
    themeSync_->setDelegate(this);
    loadThemes();
    loadRecents();
    // Stored up front, so that themeForKey finds these two keys and does not create a NoteTheme
    // for them.
    for (int type : {0, 1}) {
        auto title = std::make_unique<TitleTheme>(type);
        title->setScale(1.0);
        title->setTitle(QString(11, QLatin1Char(' ')));
        themes_[type == 0 ? TitleThemeKey : MiniTitleThemeKey] = std::move(title);
    }
}

ThemeManager::~ThemeManager()
{
    // Detached first, so that nothing the sync does while being destroyed calls back into this
    // manager.
    if (themeSync_)
        themeSync_->setDelegate(nullptr);
}

Theme *ThemeManager::themeForKey(const QString &key)
{
    const QString k = key.isEmpty() ? PlainThemeKey : key;
    if (auto it = themes_.find(k); it != themes_.end())
        return it->second.get();
    // The prototype goes into the map before its ID is looked up and stays there even if no
    // collection has that ID, in which case setIdentifier changes nothing. The manager keeps
    // ownership.
    Theme *theme = (themes_[k] = std::make_unique<NoteTheme>()).get();
    theme->setIdentifier(k);
    return theme;
}

void ThemeManager::setTheme(std::unique_ptr<Theme> theme, const QString &key)
{
    // A prototype already stored under the key is destroyed here, so pointers to it from
    // themeForKey end with it. A null theme leaves the old one in place.
    if (theme)
        themes_[key] = std::move(theme);
}

QString ThemeManager::keyForTheme(const Theme *theme) const
{
    if (!theme)
        return {};
    const Theme &subject = *theme;
    // An exact type test: subclasses must go on to the comparisons below.
    if (typeid(subject) == typeid(Theme))
        return PlainThemeKey;
    if (auto *title = dynamic_cast<const TitleTheme *>(theme))
        return title->titleThemeType() == 1 ? MiniTitleThemeKey : TitleThemeKey;
    const auto sameClass = [&subject](const std::unique_ptr<Theme> &prototype) {
        if (!prototype)
            return false;
        const Theme &candidate = *prototype;
        return typeid(candidate) == typeid(subject);
    };
    // The identifier alone is not enough, since a theme of another class may be stored under it.
    // The class must match as well.
    if (auto it = themes_.find(theme->identifier()); it != themes_.end() && sameClass(it->second))
        return it->first;
    // Without a match by identifier, the first prototype of the same class in map order gives the
    // key. An empty string means there is none.
    for (const auto &[key, prototype] : themes_)
        if (sameClass(prototype))
            return key;
    return {};
}

QList<Theme *> ThemeManager::allThemes() const
{
    QList<Theme *> list;
    for (const auto &[key, prototype] : themes_)
        list.append(prototype.get());
    return list;
}

Theme *ThemeManager::defaultCharacterTheme()
{
    QString id = platform::UserDefaults::standard().stringForKey(DefaultThemeKey);
    if (id.isEmpty())
        id = CharacterThemeEntry::fallbackCharacterID();
    return themeForKey(id);
}

void ThemeManager::setDefaultThemeIdentifier(const QString &identifier)
{
    // Written to both stores, but defaultCharacterTheme reads the first one.
    platform::UserDefaults::standard().setObject(DefaultThemeKey, identifier);
    platform::KeyValueStore::defaultStore().setObject(DefaultThemeKey, identifier);
}

void ThemeManager::addToRecents(const QString &identifier)
{
    const QVariantMap record = characterWithID(identifier);
    if (record.isEmpty() || !recentEntry_)
        return;
    QVariantList recents = recentEntry_->characters();
    // Records are compared whole, so using a character again moves it to the front instead of
    // listing it twice.
    recents.removeAll(QVariant(record));
    recents.prepend(record);
    while (recents.size() > MaxRecents)
        recents.removeLast();
    recentEntry_->setCharacters(recents);
    saveRecents();
}

void ThemeManager::loadRecents()
{
    auto *entry = new CharacterThemeEntry(RecentsName, RecentsName, false, this);
    QVariantList records;
    for (const QString &id : stringList(platform::UserDefaults::standard().arrayForKey(RecentsKey))) {
        const QVariantMap record = characterWithID(id);
        // IDs that no loaded collection has are left out of the list, though the setting keeps
        // them until saveRecents next runs.
        if (!record.isEmpty())
            records.append(record);
    }
    entry->setCharacters(records);
    if (recentEntry_)
        recentEntry_->deleteLater();
    recentEntry_ = entry;
}

void ThemeManager::saveRecents()
{
    QVariantList ids;
    if (recentEntry_)
        for (const QVariant &record : recentEntry_->characters())
            ids.append(record.toMap().value(QStringLiteral("ID")));
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    defaults.setObject(RecentsKey, ids);
    defaults.synchronize();
}

// Rebuilds the collections from disk: built-in ones first, then the custom folder, then the on
// state and the saved order. Prototypes and recents are not touched here.
void ThemeManager::loadThemes()
{
    // Collection files may have changed since they were decoded.
    clearSVGCache();
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const QStringList disabled = stringList(defaults.arrayForKey(DisabledCollectionsKey));
    QList<CharacterThemeEntry *> list;
    const auto keyTaken = [&list](const QString &key) {
        return std::any_of(list.begin(), list.end(), [&key](const CharacterThemeEntry *e) { return e->key() == key; });
    };

    for (const QString &name : BuiltInCollections) {
        const QString path = platform::Bundle::main().pathForResource(name, QStringLiteral("bundle"));
        if (path.isEmpty() || !QFileInfo(path).isDir())
            continue;
        auto *entry = new CharacterThemeEntry(name, path, false, this);
        // Built-in collections load first and so keep their keys; a custom one that clashes with
        // them is the one renamed.
        if (entry->loadTheme() && !keyTaken(entry->key()))
            list.append(entry);
        else
            delete entry;
    }

    // Sorted, so that every machine renames the same one of two clashing collections.
    const QString folder = SupportFolder::customThemes();
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    std::sort(names.begin(), names.end());
    for (const QString &name : names) {
        const QFileInfo info(QDir(folder).filePath(name));
        if (info.suffix().toLower() != QLatin1String("notesthemebundle"))
            continue;
        // Only the last suffix is removed, so "A.b.notesthemebundle" is named "A.b".
        auto *entry = new CharacterThemeEntry(info.completeBaseName(), info.filePath(), true, this);
        if (!entry->loadTheme()) {
            delete entry;
            continue;
        }
        if (keyTaken(entry->key())) {
            const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            const QDir dir(entry->path());
            // The file is renamed before the key changes, so that key and property list keep the
            // same name for the next load. If the rename fails, the collection is left out, as two
            // entries under one key could not be told apart.
            if (!QFile::rename(dir.filePath(entry->key() + QLatin1String(".plist")), dir.filePath(uuid + QLatin1String(".plist")))) {
                delete entry;
                continue;
            }
            entry->setKey(uuid);
        }
        list.append(entry);
    }

    // Waits until clashes are settled, since a renamed collection is looked up under its new key.
    for (CharacterThemeEntry *entry : list)
        entry->setOn(!disabled.contains(entry->key()));

    const QStringList order = stringList(defaults.arrayForKey(OrderKey));
    // Keys missing from the saved order all rank last, and the stable sort leaves them in loading
    // order. With B, A saved and A, C, B loaded, the ranks are 1, 2, 0 and the result is B, A, C.
    std::stable_sort(list.begin(), list.end(), [&order](const CharacterThemeEntry *a, const CharacterThemeEntry *b) {
        const auto rank = [&order](const CharacterThemeEntry *e) {
            const qsizetype i = order.indexOf(e->key());
            return i < 0 ? order.size() : i;
        };
        return rank(a) < rank(b);
    });

    // The new list is in place before the signal, so receivers see it, and the old entries live on
    // until control returns to the event loop.
    const QList<CharacterThemeEntry *> old = entries_;
    entries_ = list;
    for (CharacterThemeEntry *entry : old)
        entry->deleteLater();
    Q_EMIT collectionsChanged();
}

void ThemeManager::syncDidEnd(const QStringList &)
{
    // The list passed in is ignored: any finished sync reloads every collection.
    loadThemes();
}

QList<CharacterThemeEntry *> ThemeManager::allCharacterThemes() const
{
    QList<CharacterThemeEntry *> on;
    // Switched-off collections are hidden from this list only; lookups by ID or key still search
    // them, so notes keep their art.
    for (CharacterThemeEntry *entry : entries_)
        if (entry->isOn())
            on.append(entry);
    return on;
}

QVariantMap ThemeManager::characterWithID(const QString &identifier) const
{
    const CharacterThemeEntry *entry = characterThemeThatContainsCharacterWithID(identifier);
    return entry ? entry->characterWithID(identifier) : QVariantMap();
}

bool ThemeManager::hasCharacterWithID(const QString &identifier) const
{
    return characterThemeThatContainsCharacterWithID(identifier) != nullptr;
}

CharacterThemeEntry *ThemeManager::characterThemeThatContainsCharacterWithID(const QString &identifier) const
{
    if (identifier.isEmpty())
        return nullptr;
    // When two collections share an ID, the first in entries_ wins.
    for (CharacterThemeEntry *entry : entries_)
        if (!entry->characterWithID(identifier).isEmpty())
            return entry;
    return nullptr;
}

QImage ThemeManager::imageForThemeID(const QString &identifier, long anchor, double *descender,
                                     const std::optional<Color> &paper) const
{
    QImage image;
    if (const CharacterThemeEntry *entry = characterThemeThatContainsCharacterWithID(identifier))
        image = entry->imageForThemeID(identifier, anchor, descender, paper);
    // Only the bottom gets the placeholder. The other edges stay null, and Theme derives them from
    // the bottom. For an unknown ID the descender is not written, so the caller must set it
    // beforehand.
    if (image.isNull() && anchor == 0)
        image = ThemeImageDecoding::resourceImage(QStringLiteral("ThemePlaceholder"), RimletsExtension::maximumScaleFactor(), paper);
    return image;
}

CharacterThemeEntry *ThemeManager::entryForKey(const QString &key) const
{
    for (CharacterThemeEntry *entry : entries_)
        if (entry->key() == key)
            return entry;
    return nullptr;
}

QImage ThemeManager::representedImageForCharacterThemeKey(const QString &key) const
{
    const CharacterThemeEntry *entry = entryForKey(key);
    return entry ? entry->icon() : QImage();
}

int ThemeManager::numberOfCharactersInCharacterThemeKey(const QString &key) const
{
    const CharacterThemeEntry *entry = entryForKey(key);
    return entry ? int(entry->characters().size()) : 0;
}

QString ThemeManager::characterIDAtIndex(int index, const QString &key) const
{
    const CharacterThemeEntry *entry = entryForKey(key);
    // An unknown key or an index outside the list gives an empty string.
    if (!entry || index < 0 || index >= entry->characters().size())
        return {};
    return entry->characters().at(index).toMap().value(QStringLiteral("ID")).toString();
}

void ThemeManager::clearSVGCache()
{
    ThemeImageDecoding::clearSVGCache();
    // Cleared together with the decoded images, so that neither outlasts a reload.
    CharacterThemeEntry::forgetPictureFiles();
}

void ThemeManager::saveThemeOrder()
{
    QVariantList keys;
    // Includes switched-off collections, so they keep their place when loadThemes ranks by this
    // list.
    for (const CharacterThemeEntry *entry : entries_)
        keys.append(entry->key());
    platform::UserDefaults::standard().setObject(OrderKey, keys);
}
