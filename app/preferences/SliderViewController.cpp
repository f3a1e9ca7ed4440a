/*
 * Keeps a real-valued location within two bounds and mirrors it in a slider that counts whole
 * hundredths. Slider moves and callers both go through setSliderLocation, which clamps, refreshes
 * the controls and reports to the delegate. Reports are held back until the first show, which
 * sends the current value once.
 */
#include "app/preferences/SliderViewController.h"

#include "platform/bundle/Bundle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

int stepsOf(double value)
{
    // Rounding matters: 0.29 * 100 comes out just below 29 in floating point, and a plain cast
    // would give 28.
    return int(std::lround(value * SliderViewController::StepsPerUnit));
}

} // namespace

SliderViewController::SliderViewController(QWidget *parent)
    : QWidget(parent)
    , unitString_(platform::localized(QStringLiteral("sec")))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 12);
    titleLabel_ = new QLabel(platform::localized(QStringLiteral("Animation Speed")), this);
    QFont titleFont = titleLabel_->font();
    titleFont.setPixelSize(13);
    titleFont.setBold(true);
    titleLabel_->setFont(titleFont);
    layout->addWidget(titleLabel_);

    auto *row = new QHBoxLayout;
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setMinimumWidth(160);
    slider_->setSingleStep(1);
    slider_->setPageStep(5);
    row->addWidget(slider_, 1);
    valueLabel_ = new QLabel(this);
    QFont valueFont = valueLabel_->font();
    valueFont.setPixelSize(12);
    valueLabel_->setFont(valueFont);
    valueLabel_->setMinimumWidth(64);
    valueLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(valueLabel_);
    layout->addLayout(row);

    updateSlider();
    connect(slider_, &QSlider::valueChanged, this, [this](int steps) { setSliderLocation(double(steps) / StepsPerUnit); });
}

SliderViewController::~SliderViewController() = default;

QString SliderViewController::title() const
{
    return titleLabel_->text();
}

void SliderViewController::setTitle(const QString &title)
{
    titleLabel_->setText(title);
}

void SliderViewController::setUnitString(const QString &unit)
{
    unitString_ = unit;
    valueLabel_->setText(sliderValueString());
}

void SliderViewController::setSliderMin(double minimum)
{
    if (!std::isfinite(minimum))
        return;
    sliderMin_ = minimum;
    // The upper bound is raised before the value is clamped, since std::clamp needs ordered
    // bounds: a minimum of 0.8 over a maximum of 0.5 makes both 0.8.
    sliderMax_ = std::max(sliderMax_, sliderMin_);
    setSliderLocation(sliderLocation_);
    updateSlider();
}

void SliderViewController::setSliderMax(double maximum)
{
    if (!std::isfinite(maximum))
        return;
    // When moving to a lower range, set the minimum first: from 1–2, a maximum of 0.5 is held at 1
    // until the minimum drops.
    sliderMax_ = std::max(maximum, sliderMin_);
    setSliderLocation(sliderLocation_);
    // Needed even after setSliderLocation, which returns early when the value stays the same and
    // so leaves the slider's old range.
    updateSlider();
}

void SliderViewController::setSliderLocation(double value)
{
    const double location = std::isnan(value) ? sliderMin_ : std::clamp(value, sliderMin_, sliderMax_);
    // This also ends the round trip from the slider and keeps repeated values from the delegate.
    if (location == sliderLocation_)
        return;
    sliderLocation_ = location;
    updateSlider();
    valueDidChange();
}

QString SliderViewController::sliderValueString() const
{
    // The unit is appended outside the format, so a percent sign in it is harmless.
    return QString::asprintf("%.2f ", sliderLocation_) + unitString_;
}

void SliderViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Hiding and showing again sends no second report.
    if (shown_)
        return;
    shown_ = true;
    valueDidChange();
}

void SliderViewController::updateSlider()
{
    // Unblocked, the slider would send its rounded position back: 0.256 sits at step 26 and would
    // become 0.26.
    const QSignalBlocker block(slider_);
    slider_->setRange(stepsOf(sliderMin_), stepsOf(sliderMax_));
    slider_->setValue(stepsOf(sliderLocation_));
    valueLabel_->setText(sliderValueString());
}

void SliderViewController::valueDidChange()
{
    valueLabel_->setText(sliderValueString());
    // Before the popover shows, the opener is still setting it up: the first report comes
    // with the first show.
    if (shown_ && delegate_)
        delegate_->sliderViewControllerDidChange(this, sliderLocation_);
}
