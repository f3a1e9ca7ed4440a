/*
 * Asks for a folder with a modal Qt dialog and returns the chosen path. An installed responder
 * takes over before any widget is made: it gets the same options and its answer is returned as it
 * is, so neither of the two rules in the options has been applied to it. In the dialog,
 * shouldEnable works through a proxy model while entries are listed, and validate runs when the
 * user confirms.
 */
#include "app/preferences/FolderPanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace {

FolderPanel::Responder &responder()
{
    static FolderPanel::Responder r;
    return r;
}

// Greys out the entries the panel should not offer.
class EnablingModel : public QSortFilterProxyModel {
public:
    EnablingModel(std::function<bool(const QString &)> rule, QObject *parent)
        : QSortFilterProxyModel(parent), rule_(std::move(rule))
    {
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
        // The rule takes a file path, so the proxy's index is first mapped back to the file system
        // model. With another kind of source model the entries keep their flags.
        auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
        if (files && !rule_(files->filePath(mapToSource(index))))
            f &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return f;
    }

private:
    std::function<bool(const QString &)> rule_;
};

class Panel : public QFileDialog {
public:
    Panel(const FolderPanelOptions &options) : QFileDialog(options.parent), validate_(options.validate) {}

    void accept() override
    {
        // Returning without the base call keeps the dialog, and the exec() behind it, running. An
        // empty selection is refused only when there is a rule to apply.
        const QStringList chosen = selectedFiles();
        if (validate_ && (chosen.isEmpty() || !validate_(chosen.first()))) {
            QApplication::beep();
            return;
        }
        QFileDialog::accept();
    }

private:
    std::function<bool(const QString &)> validate_;
};

} // namespace

std::optional<QString> FolderPanel::chooseFolder(const FolderPanelOptions &options)
{
    if (responder())
        return responder()(options);
    Panel panel(options);
    // A native dialog would not use the proxy model set below.
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setOption(QFileDialog::ReadOnly, !options.canCreateFolders);
    panel.setFileMode(QFileDialog::Directory);
    panel.setLabelText(QFileDialog::LookIn, options.message);
    panel.setWindowTitle(options.message);
    if (!options.startFolder.isEmpty())
        panel.setDirectory(options.startFolder);
    if (options.shouldEnable)
        panel.setProxyModel(new EnablingModel(options.shouldEnable, &panel));
    if (options.parent)
        panel.setWindowModality(Qt::WindowModal);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().first();
}

void FolderPanel::setResponderForTesting(Responder r)
{
    responder() = std::move(r);
}
