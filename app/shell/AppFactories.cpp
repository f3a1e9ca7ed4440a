/*
 * Passes makers, a writer, handlers and a lookup down to the storage, settings and framework code,
 * so that those can use them without including the code above them. The makers and the writer do
 * no work here; they run later, when the code that holds them calls them.
 */
#include "app/shell/AppFactories.h"

#include "app/browser/RBFolderWindowController.h"
#include "app/preferences/PreferenceWindowController.h"
#include "app/settings/PreferenceController.h"
#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/storage/WindowControllerFactory.h"
#include "app/textnote/AttachmentCellConverter.h"
#include "app/textnote/RBTextViewWindowController.h"
#include "framework/TextStyles.h"
#include "platform/defaults/UserDefaults.h"

void registerAppFactories()
{
    // One maker serves both text types, so RTF and RTFD notes get the same kind of window. The
    // unique_ptr hands the new controller to the caller, who then owns it.
    const WindowControllerFactory::Maker textNote = [](RBDocument *document) -> std::unique_ptr<RBDocumentWindowController> {
        return std::make_unique<RBTextViewWindowController>(document);
    };
    WindowControllerFactory::registerFactory(RTFDocumentType, textNote);
    WindowControllerFactory::registerFactory(RTFDDocumentType, textNote);
    WindowControllerFactory::registerFactory(FolderDocumentType, [](RBDocument *document) -> std::unique_ptr<RBDocumentWindowController> {
        return std::make_unique<RBFolderWindowController>(document);
    });
    RBDocument::setPackageWriter([](const platform::AttributedString &text, const platform::DocumentAttributes &attributes) {
        return AttachmentCellConverter::sharedAttachmentCellConverter().convertAttributedStringToRTFDFileWrapper(text, attributes);
    });
    PreferenceController::setIconSizeHandler(&RBEdgeDocumentController::iconSizeDidChange);
    PreferenceWindowController::registerWithPreferenceController();
    // The lookup asks the standard defaults at each call, so a changed setting is seen without
    // registering again.
    orvik::TextStyles::setDefaultsLookup([](const QString &key) { return platform::UserDefaults::standard().objectForKey(key); });
}
