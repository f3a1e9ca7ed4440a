#pragma once

// Choosing a folder in a file dialog. Tests install a responder that answers instead of a person.

#include <QString>

#include <functional>
#include <optional>

namespace platform {

class OpenPanel {
public:
    // Shows a folder chooser starting at startFolder; the chosen folder, or nothing when the
    // dialog was cancelled.
    static std::optional<QString> chooseFolder(const QString &title, const QString &startFolder = {});

    using Responder = std::function<std::optional<QString>(const QString &title)>;
    static void setResponder(Responder responder);   // an empty responder shows the real dialog
};

} // namespace platform
