// The click-delay and opacity popovers: what their controls store, the ranges they keep, and
// values written elsewhere.
#include <gtest/gtest.h>

#include "app/preferences/ClickDelayViewController.h"
#include "app/preferences/TransparencyViewController.h"
#include "app/settings/SettingsTable.h"
#include "platform/defaults/UserDefaults.h"

#include <QLabel>
#include <QSlider>

#include <cmath>
#include <limits>

namespace {

// The one store shared by the popovers and the tests. A test that writes here directly plays the
// part of another writer, while reads show what a popover's control has stored.
platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

TEST(ClickDelayPopover, ShowsTheDelayAsSoonAsItIsSet)
{
    ClickDelayViewController popover;
    // The label must follow without the slider being touched, and the setting must be stored as a
    // double although it is read back as a float.
    popover.setClickDelay(1.5);
    EXPECT_EQ(popover.valueLabel()->text(), QStringLiteral("1.5sec"));
    EXPECT_EQ(popover.clickDelayString(), QStringLiteral("1.5sec"));
    EXPECT_EQ(defaults().objectForKey(SettingsTable::KeyClickDelay).typeId(), QMetaType::Double);
    EXPECT_FLOAT_EQ(defaults().floatForKey(SettingsTable::KeyClickDelay), 1.5f);

    // The slider stores in tenths; a value written elsewhere is shown at once and at the next opening.
    popover.slider()->setValue(7);
    EXPECT_FLOAT_EQ(defaults().floatForKey(SettingsTable::KeyClickDelay), 0.7f);
    // This write bypasses the popover, so the open controls can only follow by noticing the change
    // in the store: 2.0 seconds becomes 20 tenths on the slider.
    defaults().setFloat(SettingsTable::KeyClickDelay, 2.0f);
    EXPECT_EQ(popover.valueLabel()->text(), QStringLiteral("2.0sec"));
    EXPECT_EQ(popover.slider()->value(), 20);
    ClickDelayViewController again;
    EXPECT_EQ(again.valueLabel()->text(), QStringLiteral("2.0sec"));
}

TEST(ClickDelayPopover, DelayIsKeptInTheSlidersRange)
{
    // Values outside 0.1 to 5.0 go to the nearer end. NaN has no nearer end and is expected at the
    // shortest delay. 0.35 lies between two slider steps and must be stored unrounded.
    const struct { double set; float stored; } rows[] = {
        {9.0, 5.0f}, {0.0, 0.1f}, {-1.0, 0.1f}, {std::numeric_limits<double>::quiet_NaN(), 0.1f}, {0.35, 0.35f}};
    ClickDelayViewController popover;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.set);
        popover.setClickDelay(row.set);
        EXPECT_FLOAT_EQ(defaults().floatForKey(SettingsTable::KeyClickDelay), row.stored);
    }
    // A stored value below the range shows as the range's end and is left as it is.
    defaults().setFloat(SettingsTable::KeyClickDelay, 0.05f);
    ClickDelayViewController opened;
    EXPECT_EQ(opened.slider()->value(), 1);
    EXPECT_EQ(opened.valueLabel()->text(), QStringLiteral("0.1sec"));
    // Fails if placing the slider at 1 while opening writes 0.1 back to the store.
    EXPECT_FLOAT_EQ(defaults().floatForKey(SettingsTable::KeyClickDelay), 0.05f);
}

TEST(TransparencyPopover, SlidersStoreFloatsAndFollowTheSettings)
{
    // Needs both opacity keys to be unset at this point, since the first two checks expect the
    // default.
    TransparencyViewController popover;
    // Neither stored: fully opaque.
    EXPECT_EQ(popover.expandedSlider()->value(), 100);
    EXPECT_EQ(popover.collapsedSlider()->value(), 100);

    const struct { const char *name; QSlider *slider; const QString &key; } rows[] = {
        {"expanded", popover.expandedSlider(), SettingsTable::KeyNotesTransparency},
        {"collapsed", popover.collapsedSlider(), SettingsTable::KeyNotesTransparencyCollapsed},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        row.slider->setValue(50);
        EXPECT_EQ(defaults().objectForKey(row.key).typeId(), QMetaType::Double);
        // Exact comparison works because 0.5 has an exact binary form.
        EXPECT_EQ(defaults().doubleForKey(row.key), double(0.5f));
        // 0.7f is slightly less than 0.7, so widened to double and multiplied by 100 it falls just
        // short of 70; plain truncation would then show 69.
        defaults().setFloat(row.key, 0.7f);
        EXPECT_EQ(row.slider->value(), 70);
    }
}

TEST(TransparencyPopover, OpacityIsKeptInTheSlidersRange)
{
    // NaN ends at 1.0, fully opaque, whereas the click delay sends it to its lower end.
    const struct { double set; float stored; } rows[] = {
        {0.05, 0.2f}, {0.0, 0.2f}, {1.7, 1.0f}, {std::numeric_limits<double>::quiet_NaN(), 1.0f}, {0.45, 0.45f}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.set);
        // No popover exists yet, so the range has to be kept by the static setters themselves and
        // not by a slider.
        TransparencyViewController::setTransparency(row.set);
        TransparencyViewController::setTransparencyCollapsed(row.set);
        EXPECT_FLOAT_EQ(defaults().floatForKey(SettingsTable::KeyNotesTransparency), row.stored);
        EXPECT_FLOAT_EQ(defaults().floatForKey(SettingsTable::KeyNotesTransparencyCollapsed), row.stored);
    }
    defaults().setFloat(SettingsTable::KeyNotesTransparency, 0.1f);
    TransparencyViewController opened;
    EXPECT_EQ(opened.expandedSlider()->value(), 20);
    EXPECT_FLOAT_EQ(defaults().floatForKey(SettingsTable::KeyNotesTransparency), 0.1f);
}

} // namespace
