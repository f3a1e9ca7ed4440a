/*
 * Builds a row of swatch and name field for each note colour set and passes edits straight to
 * NoteColorSets. Names are written as the user types. A click on a swatch opens one colour dialog
 * shared by all sets, and m_panelSet remembers which set its answer belongs to. A chosen colour
 * goes through setColor, which stores it and repaints the swatch. Closing first detaches the
 * dialog from its set and then tells the delegate.
 */
#include "app/preferences/CustomiseColourViewController.h"

#include "app/settings/NoteColorSets.h"
#include "platform/bundle/Bundle.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A button that shows the current colour of one set.
class ColorSwatch : public QAbstractButton {
public:
    // Keeps only the set's number and reads the colour from the store at each paint. A colour
    // change therefore shows once the swatch is repainted, which setColor requests.
    ColorSwatch(int set, QWidget *parent) : QAbstractButton(parent), m_set(set)
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override { return {44, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The focus frame is 2 pixels wide and centred on the path, so 1 pixel lies outside it;
        // the inset of 1.5 keeps it within the widget.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QPainterPath path;
        path.addRoundedRect(box, 4, 4);
        QColor fill = NoteColorSets::color(m_set).toQColor();
        if (isDown())
            fill = fill.darker(115);
        painter.fillPath(path, fill);
        const QColor frame = hasFocus() ? palette().color(QPalette::Highlight) : QColor(0, 0, 0, 90);
        painter.setPen(QPen(frame, hasFocus() ? 2.0 : 1.0));
        painter.drawPath(path);
    }

private:
    int m_set;
};

} // namespace

CustomiseColourViewController::CustomiseColourViewController(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);

    m_titleLabel = new QLabel(customiseColourViewControllerTitle(), this);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setMaximumWidth(280);
    layout->addWidget(m_titleLabel);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    // m_swatches and m_names have six entries each, so NoteColorSets::Count must not exceed 6
    // unless the arrays grow with it.
    for (int n = 0; n < NoteColorSets::Count; ++n) {
        auto *swatch = new ColorSwatch(n, this);
        connect(swatch, &QAbstractButton::clicked, this, [this, n] { chooseColor(n); });
        m_swatches[n] = swatch;

        auto *name = new QLineEdit(colorTitle(n), this);
        name->setMinimumWidth(160);
        // The field's empty text is a null string, which the setter would pass over.
        connect(name, &QLineEdit::textEdited, this, [this, n](const QString &text) {
            setColorTitle(n, text.isNull() ? QStringLiteral("") : text);
        });
        m_names[n] = name;
        // Set once by hand because the field got its text before the connection below existed;
        // textChanged then carries over every later change, typed or not.
        swatch->setAccessibleName(name->text());
        connect(name, &QLineEdit::textChanged, swatch, &QWidget::setAccessibleName);

        grid->addWidget(swatch, n, 0);
        grid->addWidget(name, n, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_closeButton = new QPushButton(closeLabel(), this);
    m_closeButton->setDefault(true);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { closePopover(); });
    buttons->addWidget(m_closeButton);
    layout->addLayout(buttons);
}

CustomiseColourViewController::~CustomiseColourViewController()
{
    // Only hides the dialog; as a child of this widget it is deleted by Qt along with the swatches
    // and fields.
    releaseColorPanel();
}

Color CustomiseColourViewController::color(int n) const
{
    return NoteColorSets::color(n);
}

void CustomiseColourViewController::setColor(int n, const Color &color)
{
    NoteColorSets::setColor(n, color);
    // The range test protects the array index. The store is given n as it came, so the handling of
    // other numbers is up to NoteColorSets.
    if (n >= 0 && n < NoteColorSets::Count)
        m_swatches[n]->update();
}

QString CustomiseColourViewController::colorTitle(int n) const
{
    return NoteColorSets::colorTitle(n);
}

void CustomiseColourViewController::setColorTitle(int n, const QString &title)
{
    NoteColorSets::setColorTitle(n, title);
}

QString CustomiseColourViewController::closeLabel()
{
    return platform::localized(QStringLiteral("Close"));
}

QString CustomiseColourViewController::customiseColourViewControllerTitle()
{
    return platform::localized(QStringLiteral("CustomiseColourViewControllerTitle"));
}

// The dialog is made on first use and kept. It is shown without blocking, so another swatch can be
// clicked while it is open: opened for set 2 and then asked for set 4, it switches to the colour
// of set 4, and the choice goes there.
void CustomiseColourViewController::chooseColor(int n)
{
    if (n < 0 || n >= NoteColorSets::Count)
        return;
    if (!m_colorPanel) {
        m_colorPanel = new QColorDialog(this);
        m_colorPanel->setOption(QColorDialog::DontUseNativeDialog);
        m_colorPanel->setWindowTitle(platform::localized(QStringLiteral("Colors")));
        // colorSelected comes only when the user confirms, so cancelling or trying out colours in
        // the dialog leaves the set as it was.
        connect(m_colorPanel, &QColorDialog::colorSelected, this,
                [this](const QColor &chosen) { colorPanelDidChoose(chosen); });
    }
    m_panelSet = n;
    m_colorPanel->setCurrentColor(color(n).toQColor());
    m_colorPanel->show();
    m_colorPanel->raise();
    m_colorPanel->activateWindow();
}

void CustomiseColourViewController::colorPanelDidChoose(const QColor &chosen)
{
    // A negative m_panelSet means the panel has been released, and a choice arriving after that is
    // dropped.
    if (m_panelSet < 0 || !chosen.isValid())
        return;
    setColor(m_panelSet, Color::fromQColor(chosen));
}

void CustomiseColourViewController::releaseColorPanel()
{
    // The dialog object stays for the next chooseColor, which sets m_panelSet again.
    m_panelSet = -1;
    if (m_colorPanel)
        m_colorPanel->hide();
}

void CustomiseColourViewController::closePopover()
{
    releaseColorPanel();
    // Kept as the last step: the delegate may close the popover in answer, and nothing here
    // touches the members afterwards. Without a delegate only the colour panel goes away.
    if (m_delegate)
        m_delegate->colorSetDidChange(this);
}
