#include "app/themes/Theme.h"

#include "app/themes/ThemeManager.h"
#include "platform/defaults/UserDefaults.h"

Theme::Theme()
    : scale_(scaleFromSettings())
{
}

Theme::~Theme() = default;

std::unique_ptr<Theme> Theme::copy() const
{
    return std::unique_ptr<Theme>(new Theme(*this));
}

void Theme::setIdentifier(const QString &identifier)
{
    if (ThemeManager::sharedManager().hasCharacterWithID(identifier))
        identifier_ = identifier;
}

void Theme::setImageDescender(double descender, long anchor)
{
    if (anchor >= 0 && anchor < 4)
        descenders_[anchor] = descender;
}

QSizeF Theme::sizeForAnchor(long) const
{
    return QSizeF(0, 0);
}

double Theme::scaleForHeaderSize(qint64 headerSize)
{
    if (headerSize < 0 || headerSize > 100)
        headerSize = 100;
    return double(headerSize) * 0.008 + 0.2;
}

double Theme::scaleFromSettings()
{
    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    const qint64 size = defaults.integerForKey(QStringLiteral("HeaderWindowSize"));
    if (size < 0 || size > 100)
        defaults.setInteger(QStringLiteral("HeaderWindowSize"), 100);
    return scaleForHeaderSize(size);
}
