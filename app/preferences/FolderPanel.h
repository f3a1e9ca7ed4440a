#pragma once

// The folder chooser of the notes-folder controls: a file dialog of folders that can hold back
// entries it should not offer and refuse a choice that does not serve. Tests install a
// responder that answers instead of a person.

#include <QString>

#include <functional>
#include <optional>

class QWidget;

struct FolderPanelOptions {
    QString message;
    QString startFolder;
    bool canCreateFolders = true;
    // Entries for which this answers false are shown greyed out; none: all are offered.
    std::function<bool(const QString &path)> shouldEnable;
    // A choice for which this answers false is refused and the panel stays; none: any folder.
    std::function<bool(const QString &path)> validate;
    // The panel is modal to this widget's window, and above it.
    QWidget *parent = nullptr;
};

class FolderPanel {
public:
    // The chosen folder, or nothing when the panel was cancelled.
    static std::optional<QString> chooseFolder(const FolderPanelOptions &options);

    using Responder = std::function<std::optional<QString>(const FolderPanelOptions &)>;
    static void setResponderForTesting(Responder responder);
};
