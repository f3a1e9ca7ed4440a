/*
 * Computes the contents of a text note's context menu from paths, theme collections and
 * application lists. The two list functions decide order, duplicates and omissions without
 * touching a widget; fillOpenWithMenu asks the shared AppAssociations for its lists, runs them
 * through openWithEntries and turns the result into actions. Nothing is kept between calls.
 */
#include "app/textnote/TextNoteContextMenu.h"

#include "app/themes/CharacterThemeEntry.h"
#include "platform/bundle/Bundle.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>

#include <algorithm>

namespace TextNoteContextMenu {

namespace {

// Links and ".." are resolved through the file system. canonicalFilePath is empty for a path that
// does not exist, so such a path is only made absolute and tidied as text.
QString canonical(const QString &path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : resolved;
}

} // namespace

bool isInsideFolder(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    // The closing slash makes the prefix test stop at a component: "/a/Notes/" is no prefix of
    // "/a/Notes Archive/x.rtf". The longer-than test leaves out the folder itself.
    QString base = canonical(folder);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString file = canonical(path);
    return file.size() > base.size() && file.startsWith(base);
}

CollectionSplit splitCollections(const QList<CharacterThemeEntry *> &collections)
{
    // Eight collections split 6 and 2, nine split 7 and 2, and seven or fewer all stay in the
    // menu. Positions count entries without an icon too, so those use up a place.
    const qsizetype inMenu = collections.size() == 8 ? 6 : 7;
    CollectionSplit split;
    for (qsizetype i = 0; i < collections.size(); ++i) {
        CharacterThemeEntry *entry = collections.at(i);
        if (!entry || entry->icon().isNull())
            continue;
        (i < inMenu ? split.inMenu : split.more).append(entry);
    }
    return split;
}

QList<OpenWithEntry> openWithEntries(const std::optional<platform::AppInfo> &defaultApplication,
                                     const QList<platform::AppInfo> &applications)
{
    QList<OpenWithEntry> entries;
    QStringList listed;
    // The default's id is noted even when it has no name, so it does not turn up again among the
    // others.
    if (defaultApplication) {
        listed.append(defaultApplication->id);
        if (!defaultApplication->displayName.isEmpty())
            entries.append({defaultApplication, true});
    }
    bool separated = false;
    for (const platform::AppInfo &application : applications) {
        if (listed.contains(application.id))
            continue;
        listed.append(application.id);
        if (application.displayName.isEmpty())
            continue;
        // The separator waits for the first other application, so a list with nothing but the
        // default ends without one.
        if (!separated) {
            entries.append({std::nullopt, false});
            separated = true;
        }
        entries.append({application, false});
    }
    return entries;
}

void fillOpenWithMenu(QMenu *menu, const QString &path)
{
    platform::AppAssociations &associations = platform::AppAssociations::shared();
    const QList<OpenWithEntry> entries =
        openWithEntries(associations.defaultApplicationForFile(path), associations.applicationsForFile(path));
    for (const OpenWithEntry &entry : entries) {
        if (!entry.application) {
            menu->addSeparator();
            continue;
        }
        const platform::AppInfo application = *entry.application;
        QString title = application.displayName;
        if (entry.isDefault)
            title += platform::localized(QStringLiteral(" (Default)"));
        QAction *item = menu->addAction(title);
        if (!application.icon.isNull())
            item->setIcon(QIcon(application.icon.pixmap(QSize(20, 20))));
        item->setToolTip(application.path.isEmpty() ? application.id : application.path);
        // Path and application are captured by value because the action fires after this function
        // has returned. The menu as context ends the connection with the menu.
        QObject::connect(item, &QAction::triggered, menu, [path, application] {
            platform::AppAssociations::shared().openFile(path, application);
        });
    }
}

QImage collectionPicture(const QImage &icon)
{
    // An icon of 64 x 64 pixels at ratio 2 gives an 80 x 80 pixel picture; the icon measures 32 x
    // 32 points and is drawn at (4, 8). Without an icon the picture stays transparent.
    const qreal scale = icon.isNull() ? 1.0 : std::max<qreal>(icon.devicePixelRatio(), 1.0);
    QImage picture(QSize(40, 40) * scale, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    if (icon.isNull())
        return picture;
    const QSizeF size = icon.deviceIndependentSize();
    QPainter painter(&picture);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // x = (40 - width) / 2 and y = 0 from the bottom.
    painter.drawImage(QPointF((40 - size.width()) / 2, 40 - size.height()), icon);
    return picture;
}

} // namespace TextNoteContextMenu
