#include "app/themes/ThemeManager.h"

#include "app/themes/NoteTheme.h"
#include "app/themes/TitleTheme.h"
#include "platform/defaults/UserDefaults.h"

namespace {
const QString PlainThemeKey = QStringLiteral("Theme");
const QString TitleKey = QStringLiteral("rbvlt");
const QString MiniTitleKey = QStringLiteral("minirbvlt");
} // namespace

ThemeManager &ThemeManager::sharedManager()
{
    static ThemeManager manager;
    return manager;
}

ThemeManager::ThemeManager()
{
    for (int type : {0, 1}) {
        auto title = std::make_unique<TitleTheme>(type);
        title->setScale(1.0);
        title->setTitle(QString(11, QLatin1Char(' ')));
        themes_.emplace(type == 0 ? TitleKey : MiniTitleKey, std::move(title));
    }
}

Theme *ThemeManager::themeForKey(const QString &key)
{
    const QString k = key.isEmpty() ? PlainThemeKey : key;
    auto it = themes_.find(k);
    if (it == themes_.end())
        it = themes_.emplace(k, std::make_unique<Theme>()).first;
    return it->second.get();
}

QString ThemeManager::keyForTheme(const Theme *theme) const
{
    if (!theme)
        return {};
    if (auto *title = dynamic_cast<const TitleTheme *>(theme))
        return title->type() == 1 ? MiniTitleKey : TitleKey;
    if (dynamic_cast<const NoteTheme *>(theme)) {
        if (themes_.count(theme->identifier()))
            return theme->identifier();
        for (const auto &[key, prototype] : themes_)
            if (dynamic_cast<const NoteTheme *>(prototype.get()))
                return key;
        return {};
    }
    return PlainThemeKey;
}

Theme *ThemeManager::defaultCharacterTheme()
{
    const QString id = platform::UserDefaults::standard().stringForKey(QStringLiteral("RBDefaultThemeIdentifier"));
    return themeForKey(hasCharacterWithID(id) ? id : PlainThemeKey);
}

bool ThemeManager::hasCharacterWithID(const QString &) const
{
    return false;
}
