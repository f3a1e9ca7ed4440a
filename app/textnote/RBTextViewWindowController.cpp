#include "app/textnote/RBTextViewWindowController.h"

#include "app/storage/DataModel.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBDocumentController.h"
#include "app/textnote/NotePageStandIn.h"
#include "app/themes/Theme.h"
#include "framework/Color.h"
#include "platform/document/DocumentController.h"

RBTextViewWindowController::RBTextViewWindowController(RBDocument *document)
    : RBWindowController(document)
{
    if (document)
        setBackgroundColor(document->backgroundColor());
}

void RBTextViewWindowController::setTransparency(double) {}

namespace {
QColor paperOf(const std::optional<platform::TextColor> &color)
{
    if (!color)
        return Qt::white;
    return QColor::fromRgbF(float(color->red), float(color->green), float(color->blue), float(color->alpha));
}
} // namespace

void RBTextViewWindowController::loadNib()
{
    RBDocument *doc = document();
    const std::optional<platform::AttributedString> text = doc ? doc->currentText() : std::nullopt;
    setContentView(std::make_unique<NotePageStandIn>(text ? text->string() : QString(),
                                                     paperOf(doc ? doc->backgroundColor() : std::nullopt)));
}

void RBTextViewWindowController::setBackgroundColor(const std::optional<platform::TextColor> &color)
{
    RBDocument *doc = document();
    if (!doc)
        return;
    doc->setBackgroundColor(color);
    if (auto *page = dynamic_cast<NotePageStandIn *>(loadedContentView()))
        page->setPaper(paperOf(color));
    // The tab's artwork takes the paper colour.
    if (!dynamic_cast<RBDocumentController *>(platform::DocumentController::sharedDocumentController()))
        return;
    Theme *theme = doc->model() ? doc->model()->theme() : nullptr;
    if (!theme)
        return;
    QVariantMap info;
    if (color)
        info.insert(QStringLiteral("documentBackgroundColor"),
                    QVariant::fromValue(Color::calibratedRGB(color->red, color->green, color->blue, color->alpha)));
    theme->setUserInfo(info);
    theme->updateThemeImage();
    updateHeaderWindow();
}
