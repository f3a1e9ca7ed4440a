#pragma once

// A toggle button that stands for a font and a text colour, changed with the shared font panel
// and colour panel. Only one well at a time is connected to the panels: turning one on turns
// every other off first.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <optional>

class QColorDialog;
class QFontDialog;

class FontWell;

class FontWellDelegate {
public:
    virtual ~FontWellDelegate() = default;
    // After every change of the font or the colour from the panels.
    virtual void fontWellDidChange(FontWell *well) { Q_UNUSED(well); }
};

class FontWell : public QPushButton {
public:
    explicit FontWell(QWidget *parent = nullptr);
    ~FontWell() override;

    // Not owned.
    FontWellDelegate *delegate() const { return delegate_; }
    void setDelegate(FontWellDelegate *delegate) { delegate_ = delegate; }

    // The font the well stands for; its point size is kept within the well's range.
    QFont wellFont() const { return font_; }
    void setWellFont(const QFont &font);
    // None: no colour chosen (the title is drawn in black).
    std::optional<QColor> color() const { return color_; }
    void setColor(const std::optional<QColor> &color);

    static constexpr double MinimumPointSize = 1;
    static constexpr double MaximumPointSize = 512;

    // On: the font panel in front showing the well's font, both panels sending to this well.
    void activate();
    // Off: the panels let go of the well and are hidden when it was theirs.
    void deactivate();
    bool isActive() const { return isChecked(); }

    // What the panels send.
    void changeFont(const QFont &font);
    void changeColor(const QColor &color);

    // " <display name> <size>pt ", the size without decimals.
    static QString titleFor(const QFont &font);
    static QString displayNameOf(const QFont &font);

    // The shared panels, made on first use; they go with the last well.
    static QFontDialog *fontPanel();
    static QColorDialog *colorPanel();
    // The well the panels send to; none when every well is off.
    static FontWell *panelTarget();
    static QList<FontWell *> fontWells();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateTitle();
    void watchClosing(bool watch);

    FontWellDelegate *delegate_ = nullptr;
    QFont font_;
    std::optional<QColor> color_;
    QPointer<QWidget> watchedWindow_;
};
