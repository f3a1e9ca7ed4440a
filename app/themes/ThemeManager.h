#pragma once

// The theme catalogue: one prototype theme per key ("rbvlt" and "minirbvlt" for the folder
// title tabs, one per character ID, "Theme" for a missing key), the character-theme
// collections in the user's order with their on flags, the recently used characters and the
// default character of new notes. Notes copy what it answers.

#include "app/themes/CharacterThemeEntry.h"
#include "app/themes/RBFileSync.h"
#include "app/themes/Theme.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

class ThemeManager : public QObject, public RBFileSyncDelegate {
    Q_OBJECT
public:
    static inline const QString PlainThemeKey = QStringLiteral("Theme");
    static inline const QString TitleThemeKey = QStringLiteral("rbvlt");
    static inline const QString MiniTitleThemeKey = QStringLiteral("minirbvlt");
    static inline const QStringList BuiltInCollections = {
        QStringLiteral("Cute Critters"), QStringLiteral("Pins"), QStringLiteral("Tabs")};
    static constexpr int MaxRecents = 10;

    // Made on first use, with the collections and recents loaded; lives until the process ends.
    static ThemeManager &sharedManager();
    // Tests: deletes the shared catalogue; the next use loads a new one.
    static void resetSharedForTesting();

    // The prototype for key (a missing key counts as "Theme"); an unregistered key makes and
    // registers a NoteTheme with that identifier. Never null.
    Theme *themeForKey(const QString &key);
    void setTheme(std::unique_ptr<Theme> theme, const QString &key);
    // "Theme" for a plain Theme; else a registered key whose prototype has the theme's class
    // (the theme's own identifier first); empty when none.
    QString keyForTheme(const Theme *theme) const;
    QList<Theme *> allThemes() const;

    // The theme of "RBDefaultThemeIdentifier", else of the first character ever loaded.
    Theme *defaultCharacterTheme();
    // Writes "RBDefaultThemeIdentifier" to the user defaults and the key-value store.
    void setDefaultThemeIdentifier(const QString &identifier);

    CharacterThemeEntry *recentEntry() const { return recentEntry_; }
    void addToRecents(const QString &identifier);
    void loadRecents();
    void saveRecents();

    // Reads the built-in and custom collections anew (see collectionsChanged()).
    void loadThemes();
    void syncDidEnd(const QStringList &changes) override;

    // Every collection in list order, on and off.
    QList<CharacterThemeEntry *> characterThemeEntries() const { return entries_; }
    // The collections that are on, in list order.
    QList<CharacterThemeEntry *> allCharacterThemes() const;

    // Look-ups walk every collection in list order, on or off; the first holding the ID wins.
    QVariantMap characterWithID(const QString &identifier) const;
    bool hasCharacterWithID(const QString &identifier) const;
    CharacterThemeEntry *characterThemeThatContainsCharacterWithID(const QString &identifier) const;
    // The image of an edge (0 to 4), its descender written into *descender; for an unknown ID
    // the application's "ThemePlaceholder" on edge 0 and null on the others.
    QImage imageForThemeID(const QString &identifier, long anchor, double *descender,
                           const std::optional<Color> &paper = std::nullopt) const;

    QImage representedImageForCharacterThemeKey(const QString &key) const;
    int numberOfCharactersInCharacterThemeKey(const QString &key) const;
    QString characterIDAtIndex(int index, const QString &key) const;

    void clearSVGCache();
    // Writes the list's keys to "ThemeIdentifierOrder".
    void saveThemeOrder();

    RBFileSync *themeSync() const { return themeSync_.get(); }

    // File work of the theme manager window (ThemeManagerFiles.cpp). A failure the user should
    // see carries a message; the window shows it.
    struct FileResult {
        bool ok = false;
        QString message;
        CharacterThemeEntry *entry = nullptr;
        explicit operator bool() const { return ok; }
    };
    // Whether the path's extension, in lower case, is "notesthemebundle".
    static bool isCollectionPath(const QString &path);
    // The folder name (without extension) a typed name becomes: one path component, no
    // leading dot; empty when nothing usable is left.
    static QString collectionFolderName(const QString &text);
    // Copies a collection folder into the custom-themes folder (symbolic links stay links)
    // under the first free name and appends it to the list.
    FileResult importFileAtPath(const QString &path);
    // Moves an editable collection's folder to the first free path for name; the key stays.
    FileResult renameCollection(CharacterThemeEntry *entry, const QString &name);
    // Moves an editable collection's folder to the Trash and reloads the collections and
    // recents. Built-in collections are refused.
    FileResult deleteCollection(CharacterThemeEntry *entry);
    // Reorders the list to the given order of its own entries (others are ignored).
    void setCharacterThemeEntries(const QList<CharacterThemeEntry *> &entries);

Q_SIGNALS:
    // The collection list was replaced, added to or reordered.
    void collectionsChanged();

private:
    ThemeManager();
    ~ThemeManager() override;
    CharacterThemeEntry *entryForKey(const QString &key) const;

    std::map<QString, std::unique_ptr<Theme>> themes_;
    QList<CharacterThemeEntry *> entries_;
    CharacterThemeEntry *recentEntry_ = nullptr;
    std::unique_ptr<RBFileSync> themeSync_;
};
