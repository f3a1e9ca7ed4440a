/*
 * Two sliders edit the stored transparency of expanded and collapsed notes. A move goes through a
 * static setter to store, which clamps the value, writes it to the user defaults and passes it to
 * the document controller. The way back runs through observers on both keys, which reload the
 * sliders with their signals blocked, so a change made elsewhere shows here without being written
 * again.
 */
#include "app/preferences/TransparencyViewController.h"

#include "app/settings/PreferenceController.h"
#include "app/settings/SettingsTable.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"

#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace {

// The sliders count in hundredths.
constexpr int Steps = 100;

QSlider *makeSlider(QWidget *parent)
{
    auto *slider = new QSlider(Qt::Horizontal, parent);
    // The range is set before any value, as QSlider would otherwise clamp the value to its default
    // range.
    slider->setRange(int(std::lround(TransparencyViewController::Minimum * Steps)),
                     int(std::lround(TransparencyViewController::Maximum * Steps)));
    slider->setSingleStep(1);
    slider->setPageStep(10);
    slider->setMinimumWidth(160);
    return slider;
}

void store(const QString &key, double value)
{
    const double v = TransparencyViewController::clamped(value);
    platform::UserDefaults::standard().setFloat(key, float(v));
    // With no document controller the value is still stored, just not passed on.
    if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController())
        controller->setTransparency(v);
}

} // namespace

TransparencyViewController::TransparencyViewController(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QFormLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    expanded_ = makeSlider(this);
    collapsed_ = makeSlider(this);
    layout->addRow(new QLabel(transparencyExpandedLabel(), this), expanded_);
    layout->addRow(new QLabel(transparencyCollapsedLabel(), this), collapsed_);
    // The sliders are filled before they are connected, so opening the view writes nothing to the
    // defaults.
    showStoredValues();
    connect(expanded_, &QSlider::valueChanged, this, [](int v) { setTransparency(double(v) / Steps); });
    connect(collapsed_, &QSlider::valueChanged, this, [](int v) { setTransparencyCollapsed(double(v) / Steps); });

    platform::UserDefaults &defaults = platform::UserDefaults::standard();
    // A change of either key reloads both sliders.
    auto follow = [this](const QString &, const QVariant &) { showStoredValues(); };
    observers_[0] = defaults.addObserver(SettingsTable::KeyNotesTransparency, follow);
    observers_[1] = defaults.addObserver(SettingsTable::KeyNotesTransparencyCollapsed, follow);
}

TransparencyViewController::~TransparencyViewController()
{
    // The callbacks capture this, so they must be gone before the view is.
    for (int token : observers_)
        platform::UserDefaults::standard().removeObserver(token);
}

double TransparencyViewController::clamped(double value)
{
    // std::clamp would let NaN through, because its comparisons with NaN are false.
    if (std::isnan(value))
        return Maximum;
    return std::clamp(value, Minimum, Maximum);
}

double TransparencyViewController::transparency()
{
    // Clamping on reading as well keeps a stored value outside the range from reaching callers.
    return clamped(PreferenceController::sharedPreferenceController().transparency(false));
}

double TransparencyViewController::transparencyCollapsed()
{
    return clamped(PreferenceController::sharedPreferenceController().transparency(true));
}

void TransparencyViewController::setTransparency(double value)
{
    store(SettingsTable::KeyNotesTransparency, value);
}

void TransparencyViewController::setTransparencyCollapsed(double value)
{
    store(SettingsTable::KeyNotesTransparencyCollapsed, value);
}

QString TransparencyViewController::transparencyExpandedLabel()
{
    return platform::localized(QStringLiteral("transparencyExpandedLabel"));
}

QString TransparencyViewController::transparencyCollapsedLabel()
{
    return platform::localized(QStringLiteral("transparencyCollapsedLabel"));
}

void TransparencyViewController::showStoredValues()
{
    // Unblocked, loading a stored 0.333 would put the slider at 33 and write 0.33 back over it.
    const QSignalBlocker a(expanded_);
    const QSignalBlocker b(collapsed_);
    // Values are stored as float, where 0.35 is slightly less than 0.35; rounding brings it back
    // to step 35, while cutting off would show 34.
    expanded_->setValue(int(std::lround(transparency() * Steps)));
    collapsed_->setValue(int(std::lround(transparencyCollapsed() * Steps)));
}
