// The catalogue's file work for the theme manager window: importing a collection folder,
// giving a custom collection a new name and moving one to the Trash.

#include "app/themes/ThemeManager.h"

#include "app/settings/SupportFolder.h"
#include "app/themes/TreeCopy.h"
#include "framework/RBPath.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString CollectionExtension = QStringLiteral("notesthemebundle");
// Bytes of a file name on the usual Linux file systems.
constexpr qsizetype MaxNameBytes = 255;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QString errorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QStringList disabledKeys()
{
    QStringList keys;
    for (const QVariant &v : platform::UserDefaults::standard().arrayForKey(QStringLiteral("disabledCollectionPaths")))
        if (v.metaType().id() == QMetaType::QString)
            keys.append(v.toString());
    return keys;
}

// Whether path is a folder directly inside the custom-themes folder.
bool isInCustomThemesFolder(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath()
        == QFileInfo(SupportFolder::customThemes()).canonicalFilePath();
}

} // namespace

bool ThemeManager::isCollectionPath(const QString &path)
{
    return QFileInfo(path).suffix().toLower() == CollectionExtension;
}

QString ThemeManager::collectionFolderName(const QString &text)
{
    QString name;
    for (const QChar c : text) {
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control)
            name.append(u' ');
        else
            name.append(c);
    }
    name = name.simplified();
    // A leading dot would hide the folder; "." and ".." would name another one.
    while (name.startsWith(u'.'))
        name = name.mid(1).trimmed();
    const qsizetype room = MaxNameBytes - CollectionExtension.size() - 1 - 4;   // "-NN" and the dot
    while (!name.isEmpty() && encoded(name).size() > room)
        name.chop(1);
    return name.trimmed();
}

ThemeManager::FileResult ThemeManager::importFileAtPath(const QString &path)
{
    FileResult result;
    const QFileInfo source(path);
    if (!isCollectionPath(path) || !source.isDir())
        return result;
    const QString folder = SupportFolder::customThemes();
    if (!QDir().mkpath(folder)) {
        result.message = errorText(errno);
        return result;
    }

    // The name is taken at once, so nothing else can take it while the copy runs.
    const RBPath::FreePathResult destination
        = RBPath::createAtFirstFreePath(QDir(folder).filePath(source.fileName()), RBPath::ItemKind::Folder);
    if (!destination) {
        result.message = destination.errorString;
        return result;
    }
    if (!TreeCopy::copyContents(source.absoluteFilePath(), destination.path, TreeCopy::Links::AsLinks)) {
        result.message = errorText(errno);
        QDir(destination.path).removeRecursively();
        return result;
    }

    const QFileInfo copied(destination.path);
    auto *entry = new CharacterThemeEntry(copied.completeBaseName(), destination.path, true, this);
    if (!entry->loadTheme()) {
        // The copy stays, as at every reload: a folder that is not a collection is passed over.
        delete entry;
        return result;
    }
    if (entryForKey(entry->key())) {
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QDir dir(entry->path());
        QFile plist(dir.filePath(entry->key() + QLatin1String(".plist")));
        if (!plist.rename(dir.filePath(uuid + QLatin1String(".plist")))) {
            result.message = plist.errorString();
            delete entry;
            return result;
        }
        entry->setKey(uuid);
    }
    entry->setOn(!disabledKeys().contains(entry->key()));
    entries_.append(entry);
    Q_EMIT collectionsChanged();
    themeSync_->addFileToRemote(destination.path);
    result.ok = true;
    result.entry = entry;
    return result;
}

ThemeManager::FileResult ThemeManager::renameCollection(CharacterThemeEntry *entry, const QString &name)
{
    FileResult result;
    result.entry = entry;
    if (!entry || !entry->isEditable() || !entries_.contains(entry) || !isInCustomThemesFolder(entry->path()))
        return result;
    const QString folderName = collectionFolderName(name);
    if (folderName.isEmpty())
        return result;
    const QFileInfo current(entry->path());
    if (folderName == current.completeBaseName()) {
        result.ok = true;
        return result;
    }
    const QString oldPath = entry->path();
    const RBPath::FreePathResult moved = RBPath::moveToFirstFreePath(
        oldPath, QDir(current.absolutePath()).filePath(folderName + QLatin1Char('.') + CollectionExtension));
    if (!moved) {
        result.message = moved.errorString;
        return result;
    }
    entry->setPath(moved.path);
    entry->setTitle(QFileInfo(moved.path).completeBaseName());
    Q_EMIT entry->titleChanged();
    themeSync_->renameFile(oldPath, moved.path);
    result.ok = true;
    return result;
}

ThemeManager::FileResult ThemeManager::deleteCollection(CharacterThemeEntry *entry)
{
    FileResult result;
    // Built-in collections lie among the application's resources.
    if (!entry || !entry->isEditable() || !entries_.contains(entry) || !isInCustomThemesFolder(entry->path())
        || !isCollectionPath(entry->path()))
        return result;
    const QString path = entry->path();
    if (!QFile::moveToTrash(path))
        return result;
    themeSync_->localFileDeleted(path);
    loadThemes();
    loadRecents();
    result.ok = true;
    return result;
}

void ThemeManager::setCharacterThemeEntries(const QList<CharacterThemeEntry *> &entries)
{
    QList<CharacterThemeEntry *> list;
    for (CharacterThemeEntry *entry : entries)
        if (entries_.contains(entry) && !list.contains(entry))
            list.append(entry);
    // Whatever the caller left out keeps its place after the rest.
    for (CharacterThemeEntry *entry : entries_)
        if (!list.contains(entry))
            list.append(entry);
    if (list == entries_)
        return;
    entries_ = list;
    Q_EMIT collectionsChanged();
}
