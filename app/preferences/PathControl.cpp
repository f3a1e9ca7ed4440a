/*
 * Splits a folder path into its chain of ancestors and keeps a row of flat buttons in step with
 * it. A new path rebuilds the whole row, and a click passes back only an index, from which the
 * folder is worked out again out of the stored path.
 */
#include "app/preferences/PathControl.h"

#include "platform/workspace/FileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

PathControl::PathControl(QWidget *parent) : QWidget(parent)
{
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(2);
}

QStringList PathControl::componentPaths(const QString &path)
{
    QStringList out;
    if (path.isEmpty())
        return out;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Added by hand because the split below skips empty parts; for "/" this stays the only entry.
    out.append(QStringLiteral("/"));
    QString prefix;
    for (const QString &part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        out.append(prefix);
    }
    return out;
}

void PathControl::setPath(const QString &path)
{
    path_ = path;
    // Taking an item out of a layout leaves its widget alive, so both are deleted. The closing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = row_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList parts = componentPaths(path);
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0)
            row_->addWidget(new QLabel(QStringLiteral("\u203a"), this));
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setText(i == 0 ? QStringLiteral("/") : QFileInfo(parts[i]).fileName());
        button->setToolTip(parts[i]);
        connect(button, &QToolButton::clicked, this, [this, i] { clickComponent(i); });
        row_->addWidget(button);
    }
    row_->addStretch(1);
}

void PathControl::clickComponent(int index)
{
    const QStringList parts = componentPaths();
    if (index < 0 || index >= parts.size())
        return;
    platform::FileManager::showFolder(parts[index]);
}
