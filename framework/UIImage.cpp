/*
 * Finds named images among the application's resources and draws images through the current
 * graphics context. imageNamed turns a name into a path and loads the file; the public drawing
 * methods all end in draw(), which differs between them by rectangle and opacity.
 */
#include "framework/UIImage.h"

#include "framework/OrvikResources_p.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A relative path that stays inside the folder it is appended to.
bool staysInside(const QString &relative)
{
    // Whole path parts are compared, so "a/../b" is refused while "a..b" passes.
    return !relative.isEmpty() && !QDir::isAbsolutePath(relative)
        && !relative.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

QString pathOfNamedImage(const QString &name)
{
    if (!staysInside(name))
        return {};
    static const char *const extensions[] = {"png", "tiff", "tif", "jpg", "jpeg", "gif"};
    const QString resources = OrvikResources::applicationResourceFolder();
    // The resource folder comes before en.lproj, and within each the exact name before the
    // extensions in list order: with x.png and x.jpg side by side, "x" gives x.png.
    for (const QString &folder : {resources, resources + QStringLiteral("/en.lproj")}) {
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile())
            return path;
        for (const char *extension : extensions) {
            const QString withExtension = path + QLatin1Char('.') + QLatin1String(extension);
            if (QFileInfo(withExtension).isFile())
                return withExtension;
        }
    }
    return {};
}

} // namespace

UIImage::UIImage(const QString &path)
    : m_image(path)
{
}

UIImage UIImage::imageNamed(const QString &name)
{
    const QString path = pathOfNamedImage(name);
    return path.isEmpty() ? UIImage() : UIImage(path);
}

QSizeF UIImage::size() const
{
    return m_image.isNull() ? QSizeF(0, 0) : m_image.deviceIndependentSize();
}

void UIImage::drawInRect(const QRectF &rect) const
{
    draw(rect, 1);
}

void UIImage::drawAtPoint(const QPointF &point) const
{
    draw(QRectF(point, size()), 1);
}

void UIImage::drawAtPoint(const QPointF &point, GraphicsContext::BlendMode, qreal alpha) const
{
    draw(QRectF(point, size()), alpha);
}

void UIImage::draw(const QRectF &rect, qreal alpha) const
{
    GraphicsContext *context = GraphicsContext::current();
    if (!context || m_image.isNull())
        return;
    // Saving and restoring the state keeps the blend mode and opacity set here from affecting what
    // the caller draws next.
    context->saveGState();
    context->setBlendMode(GraphicsContext::BlendMode::Normal);
    context->setAlpha(alpha);
    context->drawImage(rect, m_image);
    context->restoreGState();
}
