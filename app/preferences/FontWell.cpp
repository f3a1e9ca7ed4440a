/*
 * Keeps a list of all living wells and one font and one colour panel between them, and routes
 * panel changes to a single target well. Activating a well turns the others off, loads its font
 * into the panel and then connects both panels to it; a change arrives in changeFont() or
 * changeColor(), which updates the well and tells its delegate. Closing or hiding the font panel
 * or the well's window turns the well off through an event filter. The panels are deleted with the
 * last well and made again when next asked for.
 */
#include "app/preferences/FontWell.h"

#include "platform/bundle/Bundle.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace {

// The panels are shared by every well; one connection of each goes to the well they serve.
struct SharedPanels {
    QList<FontWell *> wells;
    // The guarded pointers turn null when their object is deleted, which is what the checks before
    // each use rely on.
    QPointer<QFontDialog> font;
    QPointer<QColorDialog> color;
    QPointer<FontWell> target;
    QMetaObject::Connection fontConnection;
    QMetaObject::Connection colorConnection;

    // May be called when nothing is connected: disconnecting an empty or already broken connection
    // does nothing. It leaves the panels' visibility to the caller.
    void release()
    {
        QObject::disconnect(fontConnection);
        QObject::disconnect(colorConnection);
        target = nullptr;
    }
};

SharedPanels &panels()
{
    static SharedPanels shared;
    return shared;
}

// The well's title is drawn no larger than this, so that a large font does not blow up the pane.
constexpr int LargestTitlePixels = 28;

} // namespace

FontWell::FontWell(QWidget *parent) : QPushButton(parent)
{
    setCheckable(true);
    panels().wells.append(this);
    font_ = QFont(font().family());
    font_.setPointSizeF(12);
    // Bound to clicked and not to toggled: setChecked() in activate() and deactivate() does not
    // emit clicked, so the two do not call themselves again through this handler.
    connect(this, &QAbstractButton::clicked, this, [this](bool on) {
        if (on)
            activate();
        else
            deactivate();
    });
    updateTitle();
}

FontWell::~FontWell()
{
    // The filter goes first, since hiding the font panel below would otherwise call deactivate()
    // on a well that is being destroyed.
    watchClosing(false);
    SharedPanels &p = panels();
    if (p.target == this) {
        p.release();
        if (p.color)
            p.color->hide();
        if (p.font)
            p.font->hide();
    }
    p.wells.removeAll(this);
    if (p.wells.isEmpty()) {
        delete p.font.data();
        delete p.color.data();
    }
}

void FontWell::setWellFont(const QFont &font)
{
    font_ = font;
    // A font sized in pixels reports a point size of -1 and becomes 12 here. Other sizes are
    // clamped: 600 becomes 512 and 0.5 becomes 1.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    font_.setPointSizeF(std::clamp(size, MinimumPointSize, MaximumPointSize));
    updateTitle();
}

void FontWell::setColor(const std::optional<QColor> &color)
{
    // An invalid colour is stored as none, so color() never returns an invalid QColor.
    color_ = color && color->isValid() ? color : std::nullopt;
    updateTitle();
}

QString FontWell::displayNameOf(const QFont &font)
{
    // QFontInfo describes the font the system matched, so for a family that is not installed the
    // name is that of its substitute.
    const QFontInfo info(font);
    QString name = info.family();
    if (name.isEmpty())
        return font.family();
    const QString style = info.styleName();
    if (!style.isEmpty() && style != QLatin1String("Regular") && style != QLatin1String("Normal"))
        name += QLatin1Char(' ') + style;
    return name;
}

QString FontWell::titleFor(const QFont &font)
{
    // printf's own rounding, so that a title reads as the size the font panel names.
    char size[64];
    std::snprintf(size, sizeof size, "%.0f", font.pointSizeF() > 0 ? font.pointSizeF() : 0.0);
    return QStringLiteral(" %1 %2pt ").arg(displayNameOf(font), QString::fromLatin1(size));
}

void FontWell::updateTitle()
{
    setText(titleFor(font_));
    // Points are drawn as pixels.
    QFont shown = font_;
    // Limits just the drawn copy: a 72 point font is drawn at 28 pixels, while the title still
    // says 72pt and font_ keeps its size.
    shown.setPixelSize(std::clamp(qRound(font_.pointSizeF()), 1, LargestTitlePixels));
    setFont(shown);
    QPalette pal = palette();
    const QColor ink = color_.value_or(QColor(Qt::black));
    pal.setColor(QPalette::ButtonText, ink);
    pal.setColor(QPalette::WindowText, ink);
    setPalette(pal);
}

QFontDialog *FontWell::fontPanel()
{
    SharedPanels &p = panels();
    if (!p.font) {
        p.font = new QFontDialog;
        p.font->setOption(QFontDialog::DontUseNativeDialog);
        p.font->setModal(false);
        p.font->setWindowTitle(platform::localized(QStringLiteral("Fonts")));
        // The font panel's text colour control: Qt's font dialog has none of its own.
        if (auto *buttons = p.font->findChild<QDialogButtonBox *>()) {
            QPushButton *colour = buttons->addButton(platform::localized(QStringLiteral("Text Color...")),
                                                     QDialogButtonBox::ActionRole);
            colour->setObjectName(QStringLiteral("FontPanelTextColorButton"));
            // The target is looked up at each click because the button outlives any single well's
            // turn with the panel.
            QObject::connect(colour, &QPushButton::clicked, p.font, [] {
                QColorDialog *panel = colorPanel();
                if (FontWell *well = panelTarget())
                    panel->setCurrentColor(well->color().value_or(QColor(Qt::black)));
                panel->show();
                panel->raise();
            });
        }
    }
    return p.font;
}

QColorDialog *FontWell::colorPanel()
{
    SharedPanels &p = panels();
    if (!p.color) {
        p.color = new QColorDialog;
        p.color->setOption(QColorDialog::DontUseNativeDialog);
        p.color->setOption(QColorDialog::NoButtons);
        p.color->setModal(false);
        p.color->setWindowTitle(platform::localized(QStringLiteral("Colors")));
    }
    return p.color;
}

FontWell *FontWell::panelTarget()
{
    return panels().target;
}

QList<FontWell *> FontWell::fontWells()
{
    return panels().wells;
}

// The loop runs over a copy of the list. Calling this on a well that is already active is fine:
// its old connections are released before new ones are made.
void FontWell::activate()
{
    // The others first: each of them lets go of the panels as it turns off, which must not
    // undo what this well sets up below.
    for (FontWell *other : fontWells()) {
        if (other != this)
            other->deactivate();
    }
    setChecked(true);
    SharedPanels &p = panels();
    QFontDialog *fonts = fontPanel();
    QColorDialog *colours = colorPanel();
    p.release();
    p.target = this;
    // Loaded before the signal is connected, so that showing the well's own font is not reported
    // to the delegate as a change by the user.
    fonts->setCurrentFont(font_);
    p.fontConnection = connect(fonts, &QFontDialog::currentFontChanged, this, &FontWell::changeFont);
    p.colorConnection = connect(colours, &QColorDialog::currentColorChanged, this, &FontWell::changeColor);
    fonts->show();
    fonts->raise();
    watchClosing(true);
    setFocus(Qt::OtherFocusReason);
}

void FontWell::deactivate()
{
    // Watching ends before the panels are hidden, because the hide event would lead back into this
    // method.
    watchClosing(false);
    setChecked(false);
    if (hasFocus())
        clearFocus();
    // A well that is not the target stops here; otherwise turning it off would hide panels that
    // serve another well.
    SharedPanels &p = panels();
    if (p.target != this)
        return;
    p.release();
    if (p.color && p.color->isVisible())
        p.color->hide();
    if (p.font && p.font->isVisible())
        p.font->hide();
}

// Old filters are removed on every call, so repeated calls leave at most one on each object. The
// window is remembered because window() may answer differently once the well has been reparented.
// A well without a parent is its own window and is not watched.
void FontWell::watchClosing(bool watch)
{
    SharedPanels &p = panels();
    if (p.font)
        p.font->removeEventFilter(this);
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = nullptr;
    if (!watch)
        return;
    if (p.font)
        p.font->installEventFilter(this);
    if (window() != this) {
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
}

bool FontWell::eventFilter(QObject *watched, QEvent *event)
{
    // Hide counts as well as Close, since a dialog ended by its OK or Cancel button is hidden
    // without a close event. The event itself is passed on.
    const bool closing = event->type() == QEvent::Close || event->type() == QEvent::Hide;
    if (closing && (watched == panels().font.data() || (watchedWindow_ && watched == watchedWindow_.data())))
        deactivate();
    return QPushButton::eventFilter(watched, event);
}

// The delegate is told from here and from changeColor(), not from the setters, so it can call
// setWellFont() or setColor() without being called back.
void FontWell::changeFont(const QFont &font)
{
    setWellFont(font);
    if (delegate_)
        delegate_->fontWellDidChange(this);
}

void FontWell::changeColor(const QColor &color)
{
    // Ignored here, because setColor() would take an invalid colour as a request to clear the
    // present one.
    if (!color.isValid())
        return;
    setColor(color);
    if (delegate_)
        delegate_->fontWellDidChange(this);
}
