#include <gtest/gtest.h>

#include "app/preferences/SliderViewController.h"
#include "app/windows/NotePopover.h"

#include <QApplication>
#include <QLocale>
#include <QSlider>
#include <QLabel>

#include <clocale>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Recorder : SliderViewControllerDelegate {
    void sliderViewControllerDidChange(SliderViewController *controller, double value) override
    {
        calls.push_back({controller, value});
    }
    struct Call {
        SliderViewController *controller;
        double value;
    };
    std::vector<Call> calls;
};

// A delegate that does not take the call.
struct Deaf : SliderViewControllerDelegate {};

TEST(SliderViewController, StartsAsTheAnimationSpeedFromZeroToAHalf)
{
    SliderViewController slider;
    EXPECT_EQ(slider.title(), QStringLiteral("Animation Speed"));
    EXPECT_EQ(slider.unitString(), QStringLiteral("sec"));
    EXPECT_EQ(slider.sliderMin(), 0.0);
    EXPECT_EQ(slider.sliderMax(), 0.5);
    EXPECT_EQ(slider.slider()->minimum(), 0);
    EXPECT_EQ(slider.slider()->maximum(), 50);
}

// Two decimals always, never the locale's decimal comma, then the unit.
TEST(SliderViewController, ValueStringHasTwoDecimalsAndTheUnit)
{
    const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    QLocale::setDefault(QLocale(QLocale::German));
    struct Row {
        double value;
        QString unit;
        QString text;
    };
    const Row rows[] = {
        {0.5, QStringLiteral("sec"), QStringLiteral("0.50 sec")},
        {0.25, QStringLiteral("sec"), QStringLiteral("0.25 sec")},
        {0.0, QStringLiteral("sec"), QStringLiteral("0.00 sec")},
        {0.37, QStringLiteral("s"), QStringLiteral("0.37 s")},
        {0.3, QString(), QStringLiteral("0.30 ")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        SliderViewController slider;
        slider.setUnitString(row.unit);
        slider.setSliderLocation(row.value);
        EXPECT_EQ(slider.sliderValueString(), row.text);
        EXPECT_EQ(slider.valueLabel()->text(), row.text);
    }
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, oldLocale.c_str());
    if (!comma)
        GTEST_SKIP() << "checked without a comma-decimal C locale (de_DE.UTF-8 missing)";
}

// Set up before it shows: nothing reported. The first show reports the value once (not per
// repaint, not per later show); every move after that reports, through the integer slider.
TEST(SliderViewController, ReportsOnFirstShowThenEveryMove)
{
    Recorder recorder;
    auto content = std::make_unique<SliderViewController>();
    SliderViewController *slider = content.get();
    slider->setDelegate(&recorder);
    slider->setTag(1);
    slider->setSliderLocation(0.2);
    slider->setSliderLocation(0.3);
    EXPECT_TRUE(recorder.calls.empty());

    NotePopover popover(true);
    popover.setBehavior(NotePopover::Behavior::ApplicationDefined);
    popover.setContent(std::move(content));
    popover.showRelativeToRect(QRectF(100, 100, 20, 20), NotePopover::Side::Right);
    QApplication::processEvents();
    slider->repaint();
    QApplication::processEvents();
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].controller, slider);
    EXPECT_EQ(recorder.calls[0].value, 0.3);

    popover.close();
    popover.showRelativeToRect(QRectF(100, 100, 20, 20), NotePopover::Side::Right);
    QApplication::processEvents();
    EXPECT_EQ(recorder.calls.size(), 1u);

    slider->slider()->setValue(37);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1].value, 0.37);
    EXPECT_EQ(slider->sliderLocation(), 0.37);
    EXPECT_EQ(slider->valueLabel()->text(), QStringLiteral("0.37 sec"));
    // The same value again is no change.
    slider->setSliderLocation(0.37);
    EXPECT_EQ(recorder.calls.size(), 2u);
    popover.close();
}

TEST(SliderViewController, DelegateThatDoesNotAnswerGetsNothingAndTheTextStillUpdates)
{
    Deaf deaf;
    for (SliderViewControllerDelegate *delegate : {static_cast<SliderViewControllerDelegate *>(&deaf),
                                                   static_cast<SliderViewControllerDelegate *>(nullptr)}) {
        SliderViewController slider;
        slider.setDelegate(delegate);
        slider.show();
        QApplication::processEvents();
        slider.slider()->setValue(12);
        EXPECT_EQ(slider.valueLabel()->text(), QStringLiteral("0.12 sec"));
        EXPECT_EQ(slider.sliderLocation(), 0.12);
    }
}

// Values and bounds are brought into range, whatever order the opener sets them in.
TEST(SliderViewController, ValuesAreClampedIntoTheBounds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double minimum;
        double maximum;
        double value;
        double location;
        int sliderValue;
    };
    const Row rows[] = {
        {0, 0.5, 0.25, 0.25, 25},
        {0, 0.5, 0.9, 0.5, 50},
        {0, 0.5, -1, 0, 0},
        {0, 0.5, nan, 0, 0},
        {0, 0.5, inf, 0.5, 50},
        {0.2, 1.0, 0.1, 0.2, 20},
        {0.2, 1.0, 1.0, 1.0, 100},
        // An upper bound below the lower one is the lower one.
        {0.3, 0.1, 0.2, 0.3, 30},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.minimum << ".." << row.maximum << " <- " << row.value);
        SliderViewController slider;
        slider.setSliderMin(row.minimum);
        slider.setSliderMax(row.maximum);
        slider.setSliderLocation(row.value);
        EXPECT_EQ(slider.sliderLocation(), row.location);
        EXPECT_EQ(slider.slider()->value(), row.sliderValue);
        EXPECT_LE(slider.sliderMin(), slider.sliderMax());
    }
    // Narrowed bounds bring the value in too.
    SliderViewController slider;
    slider.setSliderLocation(0.4);
    slider.setSliderMax(0.3);
    EXPECT_EQ(slider.sliderLocation(), 0.3);
}

} // namespace
