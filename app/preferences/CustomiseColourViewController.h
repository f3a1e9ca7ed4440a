#pragma once

// The popover content in which the user edits the six note colour sets: a swatch and a name
// field per set, and a close button. It keeps no copy of the sets: the swatches paint what the
// stores hold, and every change is written to the stores at once.

#include "framework/Color.h"

#include <QString>
#include <QWidget>

#include <array>

class QAbstractButton;
class QColorDialog;
class QLabel;
class QLineEdit;
class QPushButton;

class CustomiseColourViewController;

class CustomiseColourViewControllerDelegate {
public:
    virtual ~CustomiseColourViewControllerDelegate() = default;
    // The user asked to close the popover; the popover's owner closes it. Not answering leaves
    // it open.
    virtual void colorSetDidChange(CustomiseColourViewController *controller) { Q_UNUSED(controller); }
};

class CustomiseColourViewController : public QWidget {
public:
    explicit CustomiseColourViewController(QWidget *parent = nullptr);
    ~CustomiseColourViewController() override;

    // Colour set n (0 to 5), read from and written to the stores.
    Color color(int n) const;
    void setColor(int n, const Color &color);
    QString colorTitle(int n) const;
    void setColorTitle(int n, const QString &title);

    static QString closeLabel();
    static QString customiseColourViewControllerTitle();

    // Not owned.
    CustomiseColourViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(CustomiseColourViewControllerDelegate *delegate) { m_delegate = delegate; }

    // Opens the colour panel for set n; the colour chosen there becomes the set's colour.
    void chooseColor(int n);
    // Lets go of the colour panel and tells the delegate.
    void closePopover();

    QAbstractButton *swatch(int n) const { return m_swatches.at(n); }
    QLineEdit *colorName(int n) const { return m_names.at(n); }
    QPushButton *closeButton() const { return m_closeButton; }
    // Null until first opened.
    QColorDialog *colorPanel() const { return m_colorPanel; }

private:
    void colorPanelDidChoose(const QColor &color);
    void releaseColorPanel();

    CustomiseColourViewControllerDelegate *m_delegate = nullptr;
    QLabel *m_titleLabel = nullptr;
    std::array<QAbstractButton *, 6> m_swatches{};
    std::array<QLineEdit *, 6> m_names{};
    QPushButton *m_closeButton = nullptr;
    QColorDialog *m_colorPanel = nullptr;
    // The set the colour panel is working for; -1 when none.
    int m_panelSet = -1;
};
