/*
 * Finds the applications for a file through GIO and starts one of them. A path becomes a content
 * type, the type selects GAppInfo objects, and these are copied into plain AppInfo values that
 * hold no GIO reference. Opening goes the other way: the id in the AppInfo is looked up again to
 * get something that can be launched. Callers reach all this through shared(), which prefers a
 * replacement when one is set.
 */
#include "platform/workspace/AppAssociations.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QDebug>
#include <QFile>

#include <memory>

namespace platform {

namespace {

// Gives back the one reference a unique_ptr holds. Wrap only objects whose reference the caller
// owns; borrowed ones, such as the icon in iconOf(), stay raw pointers.
template <typename T>
struct GObjectDeleter {
    void operator()(T *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// The file's content type from what it holds, else from its name.
QString contentTypeOf(const QString &path)
{
    const QByteArray local = QFile::encodeName(path);
    GObjectPtr<GFile> file(g_file_new_for_path(local.constData()));
    GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    // The query gives null for a file that is missing or cannot be read, and the name then
    // decides.
    if (info) {
        if (const char *type = g_file_info_get_content_type(info.get()))
            return QString::fromUtf8(type);
    }
    // With no data passed, GIO judges by the name alone, so the file need not exist. The string is
    // newly allocated and must be freed.
    gchar *guessed = g_content_type_guess(local.constData(), nullptr, 0, nullptr);
    const QString type = fromUtf8(guessed);
    g_free(guessed);
    return type;
}

QIcon iconOf(GAppInfo *app)
{
    GIcon *icon = g_app_info_get_icon(app);
    if (!icon)
        return {};
    if (G_IS_THEMED_ICON(icon)) {
        // A themed icon lists its names in order of preference; the first one the current theme
        // can supply wins. The names belong to the icon and are not freed.
        for (const gchar *const *name = g_themed_icon_get_names(G_THEMED_ICON(icon)); name && *name; ++name) {
            const QIcon themed = QIcon::fromTheme(QString::fromUtf8(*name));
            if (!themed.isNull())
                return themed;
        }
        return {};
    }
    if (G_IS_FILE_ICON(icon)) {
        // The path is null when the icon's file has no local path, which ends as an empty QIcon.
        gchar *path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)));
        const QString file = fromUtf8(path);
        g_free(path);
        return file.isEmpty() ? QIcon() : QIcon(file);
    }
    return {};
}

AppInfo infoOf(GAppInfo *app)
{
    AppInfo info;
    info.id = fromUtf8(g_app_info_get_id(app));
    info.displayName = fromUtf8(g_app_info_get_display_name(app));
    if (G_IS_DESKTOP_APP_INFO(app))
        info.path = fromUtf8(g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app)));
    info.icon = iconOf(app);
    return info;
}

class DesktopAssociations : public AppAssociations {
public:
    std::optional<AppInfo> defaultApplicationForFile(const QString &path) override
    {
        const QByteArray type = contentTypeOf(path).toUtf8();
        if (type.isEmpty())
            return std::nullopt;
        // FALSE also admits applications that take only local paths, not URIs.
        GObjectPtr<GAppInfo> app(g_app_info_get_default_for_type(type.constData(), FALSE));
        if (!app)
            return std::nullopt;
        return infoOf(app.get());
    }

    QList<AppInfo> applicationsForFile(const QString &path) override
    {
        QList<AppInfo> apps;
        const QByteArray type = contentTypeOf(path).toUtf8();
        if (type.isEmpty())
            return apps;
        GList *all = g_app_info_get_all_for_type(type.constData());
        for (GList *item = all; item; item = item->next)
            apps.append(infoOf(G_APP_INFO(item->data)));
        // Frees the list and the reference each element carries; infoOf() has copied what it needs
        // by then.
        g_list_free_full(all, g_object_unref);
        return apps;
    }

    bool openFile(const QString &path, const AppInfo &application) override
    {
        // Null when no desktop entry has this id, for instance after the application was
        // uninstalled since it was listed.
        GObjectPtr<GAppInfo> app(G_APP_INFO(g_desktop_app_info_new(application.id.toUtf8().constData())));
        if (!app)
            return false;
        // The file goes to the application as an argument; no shell sees its name.
        GObjectPtr<GFile> file(g_file_new_for_path(QFile::encodeName(path).constData()));
        GList *files = g_list_append(nullptr, file.get());
        GError *error = nullptr;
        const bool launched = g_app_info_launch(app.get(), files, nullptr, &error);
        // Frees only the list node; the GFile in it still belongs to the smart pointer above.
        g_list_free(files);
        if (error) {
            qWarning().noquote() << "cannot open" << path << "with" << application.id << ':' << QString::fromUtf8(error->message);
            g_error_free(error);
        }
        return launched;
    }
};

AppAssociations *replacement = nullptr;

} // namespace

AppAssociations &AppAssociations::shared()
{
    // Checked on every call, so a replacement takes effect at once, but a reference obtained
    // earlier still points to the previous object. The replacement must outlive its use here.
    if (replacement)
        return *replacement;
    static DesktopAssociations desktop;
    return desktop;
}

void AppAssociations::setSharedForTesting(AppAssociations *fake)
{
    replacement = fake;
}

} // namespace platform
