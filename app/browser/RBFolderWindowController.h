#pragma once

// The window controller of a folder note. The browser arrives with the folder notes.

#include "app/windows/RBWindowController.h"

class RBFolderWindowController : public RBWindowController {
public:
    explicit RBFolderWindowController(RBDocument *document) : RBWindowController(document) {}
    void updateCollectionView() override {}
    void updateCollectionViewClearingIconCache() override {}
};
