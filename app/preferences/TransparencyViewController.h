#pragma once

// The popover content for the opacity of notes: one slider for open notes, one for closed tabs.
// The values live in the user defaults; each change is stored and handed to every note at once.

#include <QString>
#include <QWidget>

class QLabel;
class QSlider;

class TransparencyViewController : public QWidget {
public:
    explicit TransparencyViewController(QWidget *parent = nullptr);
    ~TransparencyViewController() override;

    // The sliders' range. Below it a note could not be seen, nor found again.
    static constexpr double Minimum = 0.2;
    static constexpr double Maximum = 1.0;
    // A value brought into the range; NaN reads as fully opaque.
    static double clamped(double value);

    // Stored values as the controls show them (1.0 when absent).
    static double transparency();
    static double transparencyCollapsed();
    // Store the value brought into the range, then every note applies its opacity again.
    static void setTransparency(double value);
    static void setTransparencyCollapsed(double value);

    static QString transparencyExpandedLabel();
    static QString transparencyCollapsedLabel();

    QSlider *expandedSlider() const { return expanded_; }
    QSlider *collapsedSlider() const { return collapsed_; }

private:
    void showStoredValues();

    QSlider *expanded_ = nullptr;
    QSlider *collapsed_ = nullptr;
    int observers_[2] = {-1, -1};
};
