#pragma once

// The theme catalogue: one prototype theme per key ("rbvlt", "minirbvlt", character IDs).
// Notes copy what it returns.
//
// So far it knows the two folder title tabs and no character collections; the collections,
// recents and the default theme come with the theme artwork.

#include "app/themes/Theme.h"

#include <map>
#include <QString>

#include <memory>

class ThemeManager {
public:
    static ThemeManager &sharedManager();

    // The prototype for key; a key that is not registered gets a plain theme registered
    // under it. Never null.
    Theme *themeForKey(const QString &key);
    // "Theme" for a plain theme, a registered key of the same kind otherwise, empty when none.
    QString keyForTheme(const Theme *theme) const;
    Theme *defaultCharacterTheme();

    bool hasCharacterWithID(const QString &identifier) const;

private:
    ThemeManager();
    std::map<QString, std::unique_ptr<Theme>> themes_;
};
