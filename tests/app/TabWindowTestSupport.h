#pragma once

// Notes on fake screens for the tests of the tab and content windows.

#include "app/settings/RimletsExtension.h"
#include "app/storage/DataModel.h"
#include "app/themes/Theme.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/screens/ScreenList.h"

#include <QImage>
#include <QPointF>

#include <memory>

namespace tabtest {

inline QPointF locationOnEdge(long anchor)
{
    switch (anchor) {
    case AnchorTop: return {0.5, 1};
    case AnchorLeft: return {0, 0.5};
    case AnchorRight: return {1, 0.5};
    default: return {0.5, 0};
    }
}

// One screen of 1000 x 800 points at a density, for the life of the object.
struct Screens {
    explicit Screens(double density = 1.0)
    {
        platform::Screen screen;
        screen.id = 1;
        screen.frame = screen.visibleFrame = QRectF(0, 0, 1000, 800);
        screen.backingScaleFactor = density;
        platform::ScreenList::setFake({screen});
    }
    ~Screens() { platform::ScreenList::clearFake(); }
};

// A record on an edge with a window of windowSize and a theme whose bottom art is a solid
// picture of art pixels at scale 1.
inline std::unique_ptr<DataModel> makeNote(long anchor, QSize art = {80, 30}, const QString &type = RTFDocumentType,
                                           QSizeF windowSize = {300, 200}, QColor colour = QColor(0, 160, 0))
{
    std::unique_ptr<DataModel> model = DataModel::defaultModelForType(type);
    model->setWindowSize(windowSize);
    model->setLocation(locationOnEdge(anchor));
    Theme theme;
    theme.setScale(1.0);
    if (!art.isEmpty()) {
        QImage image(art, QImage::Format_ARGB32_Premultiplied);
        image.fill(colour);
        theme.setImage(image, 0, AnchorBottom);
    }
    model->setTheme(&theme);
    return model;
}

// Sets user defaults for the life of the object and removes them afterwards.
class Defaults {
public:
    Defaults(std::initializer_list<std::pair<QString, QVariant>> values)
    {
        for (const auto &[key, value] : values) {
            keys_.append(key);
            platform::UserDefaults::standard().setObject(key, value);
        }
    }
    ~Defaults()
    {
        for (const QString &key : std::as_const(keys_))
            platform::UserDefaults::standard().removeObject(key);
    }
    Defaults(const Defaults &) = delete;
    Defaults &operator=(const Defaults &) = delete;

private:
    QStringList keys_;
};

} // namespace tabtest
