#pragma once

// Makes a note's window controller by its document type. The text-note and folder-note code
// register theirs at start-up, so storage never names the window controllers above it.

#include "app/storage/RBDocumentWindowController.h"

#include <QString>

#include <functional>
#include <memory>

class RBDocument;

class WindowControllerFactory {
public:
    using Maker = std::function<std::unique_ptr<RBDocumentWindowController>(RBDocument *)>;

    // Replaces any maker registered for type; an empty maker removes it.
    static void registerFactory(const QString &type, Maker maker);
    // None when no maker is registered for type.
    static std::unique_ptr<RBDocumentWindowController> make(const QString &type, RBDocument *document);
};
