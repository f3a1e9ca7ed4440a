/*
 * Keeps one map from document type to maker; registerFactory() changes it and make() looks the
 * type up and calls what it finds.
 */
#include "app/storage/WindowControllerFactory.h"

#include <QHash>

namespace {

QHash<QString, WindowControllerFactory::Maker> &makers()
{
    // Built on first use, so a registration during static initialisation already finds the map.
    static QHash<QString, WindowControllerFactory::Maker> registered;
    return registered;
}

} // namespace

void WindowControllerFactory::registerFactory(const QString &type, Maker maker)
{
    if (maker)
        makers().insert(type, std::move(maker));
    else
        makers().remove(type);
}

std::unique_ptr<RBDocumentWindowController> WindowControllerFactory::make(const QString &type, RBDocument *document)
{
    const auto it = makers().constFind(type);
    return it == makers().constEnd() ? nullptr : (*it)(document);
}
