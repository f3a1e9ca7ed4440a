/*
 * Lets the user set the click delay with a slider and shows the value as text beside it. The user
 * defaults hold the only copy: moving the slider stores a value, and showStoredValue reads it back
 * into slider and label. An observer on the same key runs that refresh for changes made elsewhere.
 * Signals are blocked during the refresh, so showing a value does not store it again.
 */
#include "app/preferences/ClickDelayViewController.h"

#include "app/settings/SettingsTable.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The slider counts in tenths of a second.
constexpr int Steps = 10;

} // namespace

ClickDelayViewController::ClickDelayViewController(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    auto *description = new QLabel(clickDelayDescriptionLabel(), this);
    description->setWordWrap(true);
    description->setMaximumWidth(260);
    layout->addWidget(description);

    auto *row = new QHBoxLayout;
    slider_ = new QSlider(Qt::Horizontal, this);
    // Gives 1 to 50. Rounding matters because a product such as 0.1 * 10 need not be exact, and a
    // plain cast would cut 0.999 to 0.
    slider_->setRange(int(std::lround(Minimum * Steps)), int(std::lround(Maximum * Steps)));
    slider_->setMinimumWidth(160);
    value_ = new QLabel(this);
    // Reserves room for the text of the maximum plus 4 pixels, so the slider keeps its width as
    // the text changes.
    value_->setMinimumWidth(value_->fontMetrics().horizontalAdvance(clickDelayString(Maximum)) + 4);
    row->addWidget(slider_, 1);
    row->addWidget(value_);
    layout->addLayout(row);

    showStoredValue();
    // Connected only after setRange, which moves the slider from its initial 0 to 1 and emits
    // valueChanged; an earlier connection would overwrite the stored delay with 0.1 on opening.
    connect(slider_, &QSlider::valueChanged, this, [this](int v) { setClickDelay(double(v) / Steps); });
    observer_ = platform::UserDefaults::standard().addObserver(SettingsTable::KeyClickDelay,
                                                               [this](const QString &, const QVariant &) { showStoredValue(); });
}

ClickDelayViewController::~ClickDelayViewController()
{
    // The observer's callback captures this, so it must be gone before the object is.
    platform::UserDefaults::standard().removeObserver(observer_);
}

double ClickDelayViewController::clamped(double seconds)
{
    // Every comparison with NaN is false, so std::clamp would return it unchanged and it would
    // reach the rounding for the slider.
    if (std::isnan(seconds))
        return Minimum;
    return std::clamp(seconds, Minimum, Maximum);
}

double ClickDelayViewController::clickDelay()
{
    return clamped(double(SettingsTable::checkedFloat(SettingsTable::KeyClickDelay)));
}

void ClickDelayViewController::setClickDelay(double seconds)
{
    platform::UserDefaults::standard().setFloat(SettingsTable::KeyClickDelay, float(clamped(seconds)));
    // Shows what was stored, not what was asked for: 7.0 is stored as 5.0 and puts the slider at
    // 50.
    showStoredValue();
}

QString ClickDelayViewController::clickDelayString(double seconds)
{
    // The number is put in by hand: a translated format is never handed to a formatter.
    const QString number = QString::number(seconds, 'f', 1);
    const QString format = platform::localized(QStringLiteral("%.1fsec"));
    // A translation is used only if it has exactly one "%.1f" and no other percent sign. For 1.5,
    // "%.1f s" gives "1.5 s", while "%.1f %d" falls back to "1.5sec".
    if (format.count(QStringLiteral("%.1f")) == 1 && format.count(QLatin1Char('%')) == 1)
        return QString(format).replace(QStringLiteral("%.1f"), number);
    return number + QStringLiteral("sec");
}

QString ClickDelayViewController::clickDelayDescriptionLabel()
{
    return platform::localized(QStringLiteral("clickDelayDescriptionLabel"));
}

void ClickDelayViewController::showStoredValue()
{
    const double seconds = clickDelay();
    // Without the blocker, setValue would call setClickDelay, and mere display would round the
    // stored value: 1.26 puts the slider at 13 and would be written back as 1.3.
    const QSignalBlocker block(slider_);
    slider_->setValue(int(std::lround(seconds * Steps)));
    value_->setText(clickDelayString(seconds));
}
