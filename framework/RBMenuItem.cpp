/*
 * Computes how wide a menu segment is and builds the row's ready-made items. Widths come from the
 * image when there is one, else from the title measured in the system font. A layout sets the
 * display width first and the truncate level after it, because level 1 only cuts down the width
 * already there.
 */
#include "framework/RBMenuItem.h"

#include "framework/Font.h"
#include "framework/OrvikLocalizable.h"

#include <QFontDatabase>
#include <QFontMetricsF>

#include <algorithm>

namespace {

constexpr qreal kLogicalDpi = orvik::PointDeviceDpi;

std::shared_ptr<RBMenuItem> fixedItem(const char *titleKey, const char *imageName)
{
    auto item = std::make_shared<RBMenuItem>();
    item->setTitle(OrvikLocalizable(QString::fromLatin1(titleKey)));
    item->setImage(UIImage::imageNamed(QString::fromLatin1(imageName)));
    // Must follow the title and image, since level 2 computes the display width from them.
    item->setTruncateLevel(2);
    return item;
}

} // namespace

QFont RBMenuItem::titleFont(qreal points)
{
    // Sizes count in points, as the drawing context takes them.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(points);
    return font;
}

qreal RBMenuItem::titleWidth(const QString &title, qreal points)
{
    QFont font = titleFont(points);
    // Measuring on the point device needs the size converted for its resolution; titleFont()
    // itself keeps plain points.
    font.setPointSizeF(orvik::qtPointSize(points, kLogicalDpi));
    return QFontMetricsF(font, orvik::pointDevice()).horizontalAdvance(title);
}

double RBMenuItem::standardWidth() const
{
    if (hasImage())
        return m_image.size().width() + 16;
    return titleWidth(m_title, 14) + 24;
}

void RBMenuItem::setTruncateLevel(unsigned level)
{
    m_truncateLevel = level;
    if (level == 1) {
        m_displayWidth = std::min(200.0f, float(m_displayWidth));
    } else if (level == 2) {
        // Level 2 ignores the earlier display width: an image 30 wide gives 42, and one 95 wide is
        // held to 100. Level 0 changes no width.
        const double content = hasImage() ? m_image.size().width() : titleWidth(m_title, 12);
        m_displayWidth = std::min(100.0f, float(content + 12));
    }
}

std::shared_ptr<RBMenuItem> RBMenuItem::moreItem()
{
    return fixedItem("Menu More...", "RBMenuMore");
}

std::shared_ptr<RBMenuItem> RBMenuItem::showSecondaryItem()
{
    auto item = fixedItem("Menu Secondary", "RBMenuNextPage.png");
    // Replaces the width that level 2 has just computed from the image.
    item->setDisplayWidth(26);
    return item;
}

std::shared_ptr<RBMenuItem> RBMenuItem::showPrimaryItem()
{
    auto item = fixedItem("Menu Primary", "RBMenuPreviousPage.png");
    item->setDisplayWidth(26);
    return item;
}
