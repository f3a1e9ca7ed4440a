#include "app/textnote/RBTextViewWindowController.h"

#include "app/storage/RBDocument.h"

RBTextViewWindowController::RBTextViewWindowController(RBDocument *document)
    : RBWindowController(document)
{
    if (document)
        setBackgroundColor(document->backgroundColor());
}

void RBTextViewWindowController::setTransparency(double) {}

void RBTextViewWindowController::setBackgroundColor(const std::optional<platform::TextColor> &color)
{
    if (RBDocument *doc = document())
        doc->setBackgroundColor(color);
}
