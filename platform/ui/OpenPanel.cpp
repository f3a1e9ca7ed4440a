/*
 * Gets a folder from the installed responder or, without one, from Qt's directory dialog, whose
 * empty result becomes nullopt.
 */
#include "platform/ui/OpenPanel.h"

#include <QFileDialog>

namespace platform {

namespace {
OpenPanel::Responder &responder()
{
    static OpenPanel::Responder r;
    return r;
}
} // namespace

void OpenPanel::setResponder(Responder r)
{
    responder() = std::move(r);
}

std::optional<QString> OpenPanel::chooseFolder(const QString &title, const QString &startFolder)
{
    // The responder sees only the title, not startFolder.
    if (responder())
        return responder()(title);
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, title, startFolder);
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace platform
