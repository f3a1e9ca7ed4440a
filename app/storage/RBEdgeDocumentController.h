#pragma once

#include "app/storage/RBDocumentController.h"

// The one document controller of the application.
class RBEdgeDocumentController : public RBDocumentController {
public:
    // Created on first use; lives for the whole run. Returns nullptr when it cannot be made.
    static RBEdgeDocumentController *sharedDocumentController();

    void setHeaderSize(double size) override;
    void xattrDidChange();

protected:
    RBEdgeDocumentController();
    void start() override;
};
