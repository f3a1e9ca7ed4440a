#pragma once

// A folder note's browser for tests: the note's document, its icon cache and the stack with
// the root level on the folder, shown offscreen.

#include "app/browser/VLTIconCache.h"
#include "app/browser/VLTNavigationController.h"
#include "app/browser/VLTViewController.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

namespace browsertest {

struct Browser {
    std::unique_ptr<RBDocument> document;
    std::shared_ptr<VLTIconCache> cache = std::make_shared<VLTIconCache>();
    std::unique_ptr<VLTNavigationController> stack = std::make_unique<VLTNavigationController>();

    explicit Browser(const QString &folder)
    {
        document = std::make_unique<RBDocument>();
        auto model = DataModel::defaultModelForType(FolderDocumentType);
        model->setFolderURL(folder);
        document->setModel(std::move(model));
        stack->view()->resize(400, 300);
        stack->view()->show();
        stack->pushViewController(
            std::make_unique<VLTViewController>(QUrl::fromLocalFile(folder), document.get(), nullptr, cache),
            QRectF(0, 0, 0, 0));
        stack->finishTransition();
    }
    ~Browser()
    {
        stack.reset();
        document.reset();
    }
    VLTViewController *level(size_t i) const { return dynamic_cast<VLTViewController *>(stack->viewControllers().at(i)); }
    VLTViewController *top() const { return level(stack->viewControllers().size() - 1); }
    size_t depth() const { return stack->viewControllers().size(); }
};

// The record of the level's item of that name, or none.
inline std::shared_ptr<VLTItemRecord> recordNamed(VLTViewController *level, const QString &name)
{
    for (const auto &record : level->images())
        if (record && record->name == name)
            return record;
    return nullptr;
}

} // namespace browsertest
