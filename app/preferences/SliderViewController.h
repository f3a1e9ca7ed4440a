#pragma once

// The content of a small popover with one slider: a title, the slider and its value written
// out with a unit ("0.25 sec"). It knows nothing of settings: every new value goes to the
// delegate with the popover's tag, the value shown when the popover first appears included.

#include <QString>
#include <QWidget>

class QLabel;
class QSlider;
class SliderViewController;

class SliderViewControllerDelegate {
public:
    virtual ~SliderViewControllerDelegate() = default;
    // Not answering: the value goes nowhere.
    virtual void sliderViewControllerDidChange(SliderViewController *controller, double value)
    {
        Q_UNUSED(controller);
        Q_UNUSED(value);
    }
};

class SliderViewController : public QWidget {
public:
    // The slider moves in hundredths.
    static constexpr int StepsPerUnit = 100;

    // Title "Animation Speed", 0 to 0.5, unit "sec".
    explicit SliderViewController(QWidget *parent = nullptr);
    ~SliderViewController() override;

    QString title() const;
    void setTitle(const QString &title);
    QString unitString() const { return unitString_; }
    void setUnitString(const QString &unit);
    qint64 tag() const { return tag_; }
    void setTag(qint64 tag) { tag_ = tag; }

    // The bounds; an upper bound below the lower one is taken as the lower one. The value is
    // brought into them again.
    double sliderMin() const { return sliderMin_; }
    double sliderMax() const { return sliderMax_; }
    void setSliderMin(double minimum);
    void setSliderMax(double maximum);
    // Brought into the bounds (NaN reads as the lower bound). Once shown, a new value goes to
    // the delegate.
    double sliderLocation() const { return sliderLocation_; }
    void setSliderLocation(double value);

    // "%.2f %@" of the value and the unit: "0.50 sec".
    QString sliderValueString() const;

    // Not owned.
    SliderViewControllerDelegate *delegate() const { return delegate_; }
    void setDelegate(SliderViewControllerDelegate *delegate) { delegate_ = delegate; }

    QSlider *slider() const { return slider_; }
    QLabel *valueLabel() const { return valueLabel_; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateSlider();
    void valueDidChange();

    double sliderLocation_ = 0;
    double sliderMin_ = 0;
    double sliderMax_ = 0.5;
    SliderViewControllerDelegate *delegate_ = nullptr;
    qint64 tag_ = 0;
    QString unitString_;
    bool shown_ = false;
    QLabel *titleLabel_ = nullptr;
    QSlider *slider_ = nullptr;
    QLabel *valueLabel_ = nullptr;
};
