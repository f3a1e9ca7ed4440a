#pragma once

// The cloud account going away while the notes folder is the cloud one: the notes folder
// switches back to the default folder (nothing is copied back).

class RBDocumentController;

namespace RBCloudAccount {

// Observes the account changes; removing the owner's observers ends it.
void observe(const void *owner);

void iCloudAccountDidChange(RBDocumentController *controller);

} // namespace RBCloudAccount
