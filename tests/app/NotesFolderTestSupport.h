#pragma once

// A document controller started as the application starts it, and looking up its notes by name.

#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"

#include <QFileInfo>

namespace notestest {

class TestController : public RBDocumentController {
public:
    TestController() = default;
    using RBDocumentController::start;
};

inline RBDocument *documentNamed(RBDocumentController &c, const QString &name)
{
    for (RBDocument *d : c.noteDocuments())
        if (QFileInfo(d->fileURL()).fileName() == name)
            return d;
    return nullptr;
}

} // namespace notestest
