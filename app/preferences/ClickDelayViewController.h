#pragma once

// The popover content for the click delay: how long the pointer rests on a click-to-create
// strip before the strip arms. The value lives in the user defaults.

#include <QString>
#include <QWidget>

class QLabel;
class QSlider;

class ClickDelayViewController : public QWidget {
public:
    explicit ClickDelayViewController(QWidget *parent = nullptr);
    ~ClickDelayViewController() override;

    // The slider's range in seconds; no delay at all would arm a strip at every touch.
    static constexpr double Minimum = 0.1;
    static constexpr double Maximum = 5.0;   // the longest the settings take
    static double clamped(double seconds);

    // Seconds, as the slider shows them.
    static double clickDelay();
    // Stores the value brought into the range; the value text follows at once.
    void setClickDelay(double seconds);
    // "1.5sec": one decimal, then the unit.
    static QString clickDelayString(double seconds);
    QString clickDelayString() const { return clickDelayString(clickDelay()); }
    static QString clickDelayDescriptionLabel();

    QSlider *slider() const { return slider_; }
    QLabel *valueLabel() const { return value_; }

private:
    void showStoredValue();

    QSlider *slider_ = nullptr;
    QLabel *value_ = nullptr;
    int observer_ = -1;
};
