#include "app/storage/RBDocumentController.h"

#include "app/shell/Q4Manager.h"
#include "platform/bookmarks/Bookmark.h"
#include "platform/defaults/UserDefaults.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

RBDocumentController::RBDocumentController() = default;
RBDocumentController::~RBDocumentController() = default;

QString RBDocumentController::supportFolder(const QString &name)
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QLatin1Char('/') + name;
}

QString RBDocumentController::applicationSupportFolderPath()
{
    return supportFolder(Q4Manager().bundleName());
}

QString RBDocumentController::folderStacksFolderPath()
{
    return supportFolder(QStringLiteral("%1 Folders").arg(Q4Manager().bundleName()));
}

QString RBDocumentController::customThemesFolderPath()
{
    return supportFolder(QStringLiteral("%1 Custom Themes").arg(Q4Manager().bundleName()));
}

QString RBDocumentController::userHomeFolderPath()
{
    return QDir::homePath();
}

QStringList RBDocumentController::supportedExtensions()
{
    return {QStringLiteral("rtf"), QStringLiteral("rtfd"), QStringLiteral("rbvlt")};
}

void RBDocumentController::start()
{
    const QString defaultFolder = applicationSupportFolderPath();
    QDir().mkpath(defaultFolder);

    QString folder = defaultFolder;
    const QByteArray bookmark = platform::UserDefaults::standard().dataForKey(QStringLiteral("RBDocumentControllerDocumentsFolderPath"));
    if (!bookmark.isEmpty()) {
        if (const std::optional<platform::ResolvedBookmark> chosen = platform::Bookmark::resolve(bookmark)) {
            platform::Bookmark::startAccessing(chosen->path);
            const QFileInfo info(chosen->path);
            if (!info.exists())
                folder = QDir().mkpath(chosen->path) ? chosen->path : defaultFolder;
            else if (info.isDir())
                folder = chosen->path;
        }
    }
    documentsFolderPath_ = folder;
    vltFolderPath_ = folderStacksFolderPath();
    QDir().mkpath(vltFolderPath_);
    qInfo().noquote() << "libraryPath" << userHomeFolderPath();

    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    qint64 size = defaults.integerForKey(QStringLiteral("HeaderWindowSize"));
    if (size < 0 || size > 100) {
        size = 100;
        defaults.setInteger(QStringLiteral("HeaderWindowSize"), size);
    }
    setHeaderSize(double(size));
    openDocuments();
}

void RBDocumentController::setHeaderSize(double size)
{
    headerSize_ = size;
}

void RBDocumentController::openDocuments()
{
    qInfo().noquote() << "notes folder" << documentsFolderPath_ << "folder notes" << vltFolderPath_;
}

void RBDocumentController::moveDocumentsFolderPathTo(const QString &path, bool moveDocuments)
{
    const QString target = path.isEmpty() ? applicationSupportFolderPath() : path;
    if (target == documentsFolderPath_)
        return;
    qWarning().noquote() << "moving the notes folder is not available yet; staying in" << documentsFolderPath_
                         << "(asked for" << target << (moveDocuments ? "with its notes)" : "without its notes)");
}

void RBDocumentController::alignAll()
{
}

void RBDocumentController::firstRunICloudLookup()
{
}

void RBDocumentController::moveToICloudFirstRun()
{
}
