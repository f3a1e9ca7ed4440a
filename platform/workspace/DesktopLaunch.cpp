/*
 * Opens a file with its default application, or starts the application of a desktop entry with
 * files as arguments, both through GIO. Two function slots let tests take over the final step;
 * launchEntry() consults its slot only after the entry has passed both checks, so those run in
 * tests too. GIO failures go to the log and come back as false.
 */
#include "platform/workspace/DesktopLaunch.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace platform::DesktopLaunch {

namespace {

// A static inside a function exists from the first call on, so the setter works whatever the order
// of static initialisation. The launcher slot works the same way.
std::function<bool(const QString &)> &opener()
{
    static std::function<bool(const QString &)> f;
    return f;
}

std::function<bool(const QString &, const QStringList &)> &launcher()
{
    static std::function<bool(const QString &, const QStringList &)> f;
    return f;
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards; null means
// nothing failed.
void logError(const char *what, const QString &path, GError *error)
{
    if (!error)
        return;
    qWarning().noquote() << what << path << ':' << QString::fromUtf8(error->message);
    g_error_free(error);
}

// Each element holds its own reference, so the caller frees the list with g_list_free_full and
// g_object_unref. The order of the files is kept.
GList *fileList(const QStringList &files)
{
    GList *list = nullptr;
    for (const QString &path : files)
        list = g_list_append(list, g_file_new_for_path(QFile::encodeName(path).constData()));
    return list;
}

} // namespace

bool openWithDefaultApplication(const QString &path)
{
    if (opener())
        return opener()(path);
    GFile *file = g_file_new_for_path(QFile::encodeName(path).constData());
    gchar *uri = g_file_get_uri(file);
    g_object_unref(file);
    GError *error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    logError("cannot open", path, error);
    return launched;
}

bool isApplicationEntry(const QString &path)
{
    // The cheap tests come first. A folder named like an entry fails isFile().
    if (!path.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive) || !QFileInfo(path).isFile())
        return false;
    // GIO parses the entry and gives null when it cannot load it as an application, for example
    // when its Type is not Application.
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(path).constData());
    if (!info)
        return false;
    g_object_unref(info);
    return true;
}

bool isTrusted(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    // Execute permission is enough by itself; the metadata is read only without it.
    if (::access(local.constData(), X_OK) == 0)
        return true;
    GFile *file = g_file_new_for_path(local.constData());
    GFileInfo *info = g_file_query_info(file, "metadata::trusted", G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    bool trusted = false;
    if (info) {
        const char *value = g_file_info_get_attribute_string(info, "metadata::trusted");
        // The attribute is missing on most files, which gives null and counts as no; only the
        // exact text "true" is accepted.
        trusted = value && qstrcmp(value, "true") == 0;
        g_object_unref(info);
    }
    g_object_unref(file);
    return trusted;
}

bool launchEntry(const QString &entryPath, const QStringList &files)
{
    if (!isApplicationEntry(entryPath) || !isTrusted(entryPath)) {
        qWarning().noquote() << "not starting" << entryPath << ": not a trusted application entry";
        return false;
    }
    if (launcher())
        return launcher()(entryPath, files);
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(QFile::encodeName(entryPath).constData());
    if (!info)
        return false;
    GList *list = fileList(files);
    GError *error = nullptr;
    const bool launched = g_app_info_launch(G_APP_INFO(info), list, nullptr, &error);
    logError("cannot start", entryPath, error);
    g_list_free_full(list, g_object_unref);
    g_object_unref(info);
    return launched;
}

void setOpenerForTesting(std::function<bool(const QString &)> f)
{
    opener() = std::move(f);
}

void setLauncherForTesting(std::function<bool(const QString &, const QStringList &)> f)
{
    launcher() = std::move(f);
}

} // namespace platform::DesktopLaunch
