#pragma once

#include "framework/OrvikGlobal.h"
#include "framework/UIImage.h"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>

// One segment of the popup row menu: a title or an image, and an action.
class ORVIK_EXPORT RBMenuItem {
public:
    RBMenuItem() = default;

    // A row button's title font: the system font at 14 points (levels 0 and 1) or 12 points.
    static qreal titleWidth(const QString &title, qreal points);
    static QFont titleFont(qreal points);

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    // An image of no size counts as none.
    UIImage image() const { return m_image; }
    void setImage(const UIImage &image) { m_image = image; }
    bool hasImage() const { return !m_image.size().isEmpty(); }
    std::function<void()> action() const { return m_action; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

    double displayWidth() const { return m_displayWidth; }
    void setDisplayWidth(double width) { m_displayWidth = width; }
    // Image width + 16, else the title's width at 14 points + 24.
    double standardWidth() const;
    // 1 narrows the segment to at most 200, 2 to its image or 12-point title + 12, at most 100.
    unsigned truncateLevel() const { return m_truncateLevel; }
    void setTruncateLevel(unsigned level);
    bool isDisabled() const { return m_disabled; }
    void setDisabled(bool disabled) { m_disabled = disabled; }
    bool hideWhenTapped() const { return m_hideWhenTapped; }
    void setHideWhenTapped(bool hide) { m_hideWhenTapped = hide; }

    static std::shared_ptr<RBMenuItem> moreItem();
    static std::shared_ptr<RBMenuItem> showSecondaryItem();
    static std::shared_ptr<RBMenuItem> showPrimaryItem();

private:
    QString m_title;
    UIImage m_image;
    std::function<void()> m_action;
    double m_displayWidth = 0;
    unsigned m_truncateLevel = 0;
    bool m_disabled = false;
    bool m_hideWhenTapped = true;
};
