/*
 * Drives the general preferences pane through its own widgets and checks three results: the value
 * and type left in the shared user defaults, the state a widget shows, and the calls made on the
 * live objects. The fixture hands the pane a recorder that appends to a string list, so the order
 * and number of calls are compared as plain text. Data also runs the other way, when a test writes
 * a key directly and expects the widget to follow. The defaults are one shared object, so a test
 * first sets the keys it depends on.
 */
#include <gtest/gtest.h>

#include "app/preferences/PreferenceGeneralViewController.h"
#include "app/preferences/SliderViewController.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/SettingsTable.h"
#include "app/windows/NotePopover.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/loginitems/LoginItems.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include <limits>
#include <memory>

namespace {

using platform::UserDefaults;
using Pane = PreferenceGeneralViewController;

// Notes every call the pane makes on the live objects.
struct Calls : Pane::LiveObjects {
    // The list is borrowed, not owned: it must outlive the pane that holds this recorder.
    explicit Calls(QStringList *log) : log(log) {}
    void updateWindowLevel() override { log->append(QStringLiteral("updateWindowLevel")); }
    void alignAll() override { log->append(QStringLiteral("alignAll")); }
    void hideDocuments() override { log->append(QStringLiteral("hideDocuments")); }
    void unhideDocuments() override { log->append(QStringLiteral("unhideDocuments")); }
    void setUsesSmallMenuIcon(bool small) override
    {
        // The flag is folded into the entry's text, so that ticking and unticking leave different
        // logs.
        log->append(small ? QStringLiteral("smallIcon") : QStringLiteral("largeIcon"));
    }
    void editEdges() override { log->append(QStringLiteral("editEdges")); }
    QStringList *log;
};

class GeneralPane : public ::testing::Test {
protected:
    void SetUp() override
    {
        pane = std::make_unique<Pane>();
        pane->setLiveObjects(std::make_unique<Calls>(&calls));
    }
    // The pane goes while the list its recorder points to is still alive.
    void TearDown() override { pane.reset(); }

    UserDefaults &d = UserDefaults::standard();
    QStringList calls;
    std::unique_ptr<Pane> pane;
};

// Each check box writes its key with the key's type, tells the live objects what its setting
// changes, and follows the key when something else writes it.
TEST_F(GeneralPane, EachControlWritesItsKeyAndFollowsIt)
{
    using namespace SettingsTable;
    struct Row {
        const QString &key;
        QVariant on;          // what ticking the box stores
        QVariant off;         // what unticking stores
        QStringList onCalls;  // what ticking tells the live objects
        QStringList offCalls;
    };
    const QStringList none;
    const QStringList level{QStringLiteral("updateWindowLevel")};
    // Floating is stored as an integer, the other keys as booleans. Its two calls are compared in
    // order: the window level first, then the alignment. An empty list means that the key is
    // written and no live object is told.
    const Row rows[] = {
        {KeyFloatOnTop, qint64(1), qint64(0), {QStringLiteral("updateWindowLevel"), QStringLiteral("alignAll")},
         {QStringLiteral("updateWindowLevel"), QStringLiteral("alignAll")}},
        {KeyEdgeBelowMenuBar, true, false, {QStringLiteral("alignAll")}, {QStringLiteral("alignAll")}},
        {KeyMiniMenuIcon, true, false, {QStringLiteral("smallIcon")}, {QStringLiteral("largeIcon")}},
        {KeyAutoHide, true, false, {QStringLiteral("hideDocuments")}, {QStringLiteral("unhideDocuments")}},
        {KeyCanJoinAllSpaces, true, false, level, level},
        {KeyShowInMissionControl, true, false, level, level},
        {KeyExpandWithMouseOver, true, false, none, none},
        {KeyBubblePreview, true, false, none, none},
        {KeyFoldingEffect, true, false, none, none},
        {KeyCloseWhenInactive, true, false, none, none},
        {KeyLaunchOnStartup, true, false, none, none},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key.toStdString());
        // Below the menu bar is a choice only while tabs float.
        d.setInteger(KeyFloatOnTop, row.key == KeyEdgeBelowMenuBar ? 1 : 0);
        // Starting from the off value makes the first click a tick. This write comes before calls
        // is cleared, so anything it sets off is not counted.
        d.setObject(row.key, row.off);
        QCheckBox *box = pane->checkBox(row.key);
        ASSERT_NE(box, nullptr);
        // click() does nothing on a disabled box, so stop here rather than fail on the stored
        // value.
        ASSERT_TRUE(box->isEnabled());
        ASSERT_FALSE(box->isChecked());

        calls.clear();
        box->click();
        EXPECT_TRUE(box->isChecked());
        EXPECT_EQ(d.objectForKey(row.key), row.on);
        // QVariant compares numeric types by value, so qint64(1) and true would pass as equal
        // above; the type id tells them apart.
        EXPECT_EQ(d.objectForKey(row.key).typeId(), row.on.typeId());
        EXPECT_EQ(calls, row.onCalls);

        calls.clear();
        box->click();
        EXPECT_FALSE(box->isChecked());
        EXPECT_EQ(d.objectForKey(row.key), row.off);
        EXPECT_EQ(d.objectForKey(row.key).typeId(), row.off.typeId());
        EXPECT_EQ(calls, row.offCalls);

        // Written elsewhere: the box follows, and nothing is told again.
        calls.clear();
        d.setObject(row.key, row.on);
        EXPECT_TRUE(box->isChecked());
        d.setObject(row.key, row.off);
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(' ')).toStdString();
    }
    // The login row can leave an autostart file behind. The result is ignored, since unticking may
    // already have removed it.
    QFile::remove(platform::LoginItems::entryPath(PreferenceController::launcherIdentifierFor({})));
}

// While tabs do not float, the box below the menu bar is ticked whatever is stored; floating
// shows the stored value again.
TEST_F(GeneralPane, BelowTheMenuBarFollowsFloating)
{
    using namespace SettingsTable;
    struct Row {
        QVariant floatOnTop;
        bool stored;
        bool shown;
    };
    // 2 and true count as floating, an empty value does not. The fourth row keeps false stored and
    // changes only floating, from empty to 1, so the box has to react to a key other than its own.
    const Row rows[] = {
        {qint64(0), false, true},
        {qint64(0), true, true},
        {QVariant(), false, true},
        {qint64(1), false, false},
        {qint64(1), true, true},
        {qint64(2), false, false},
        {true, false, false},
    };
    QCheckBox *below = pane->checkBox(KeyEdgeBelowMenuBar);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.floatOnTop.toString().toStdString() << " / " << row.stored);
        d.setBool(KeyEdgeBelowMenuBar, row.stored);
        d.setObject(KeyFloatOnTop, row.floatOnTop);
        EXPECT_EQ(pane->edgeBelowMenuBar(), row.shown);
        EXPECT_EQ(below->isChecked(), row.shown);
        EXPECT_EQ(below->isEnabled(), pane->floatOnTop());
    }
    // Turning floating on through its box shows what is stored.
    d.setInteger(KeyFloatOnTop, 0);
    d.setBool(KeyEdgeBelowMenuBar, false);
    // Ticked although false is stored, so the click on the other box must visibly change this one.
    ASSERT_TRUE(below->isChecked());
    pane->checkBox(KeyFloatOnTop)->click();
    EXPECT_FALSE(below->isChecked());
    EXPECT_TRUE(below->isEnabled());
}

TEST_F(GeneralPane, EditEdgesAsksForTheOverlays)
{
    pane->editEdgesButton()->click();
    // The whole list is compared, so an extra call fails as well.
    EXPECT_EQ(calls, QStringList{QStringLiteral("editEdges")});
}

// Opening a duration popover shows the stored duration brought into 0...0.5 and writes it
// back once; what is not a number shows the default.
TEST_F(GeneralPane, DurationPopoverShowsAndWritesTheClampedValue)
{
    using namespace SettingsTable;
    // NaN compares false with both bounds, so a clamp by comparison alone would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        qint64 tag;
        QVariant stored;
        double shown;
    };
    // Numbers are clamped: 0.9 becomes 0.5 and -1.0 becomes 0. Text counts if it reads as a
    // number. The rest gives the default, 0.2 for hiding and 0.3 for folding; true is not read as
    // 1, which would clamp to 0.5.
    const Row rows[] = {
        {Pane::HideDuration, 0.37, 0.37},
        {Pane::HideDuration, 0.9, 0.5},
        {Pane::HideDuration, -1.0, 0},
        {Pane::HideDuration, qint64(0), 0},
        {Pane::HideDuration, QStringLiteral("0.1"), 0.1},
        {Pane::HideDuration, QStringLiteral("fast"), 0.2},
        {Pane::HideDuration, nan, 0.2},
        {Pane::HideDuration, QVariant(), 0.2},
        {Pane::FoldDuration, 1e300, 0.5},
        {Pane::FoldDuration, QVariant(), 0.3},
        {Pane::FoldDuration, true, 0.3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.tag << " " << row.stored.toString().toStdString());
        const QString &key = row.tag == Pane::HideDuration ? KeyHideAnimationSpeed : KeyFoldAnimationSpeed;
        d.setObject(key, row.stored);
        if (row.tag == Pane::HideDuration)
            pane->hideSpeedButton()->click();
        else
            pane->foldSpeedButton()->click();
        // Pending events run first, so the popover is inspected only after they have been handled.
        QApplication::processEvents();
        ASSERT_NE(pane->popover(), nullptr);
        ASSERT_TRUE(pane->popover()->isShown());
        auto *slider = dynamic_cast<SliderViewController *>(pane->popover()->content());
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->tag(), row.tag);
        EXPECT_EQ(slider->sliderMin(), 0.0);
        EXPECT_EQ(slider->sliderMax(), 0.5);
        EXPECT_EQ(slider->title(), QStringLiteral("Animation Duration"));
        EXPECT_FLOAT_EQ(float(slider->sliderLocation()), float(row.shown));
        const QVariant written = d.objectForKey(key);
        // Opening alone rewrites the key as a double that was widened from single precision: 0.37
        // comes back as about 0.370000005. Comparing with row.shown directly would fail, hence the
        // double(float()) round trip.
        EXPECT_EQ(written.typeId(), QMetaType::Double);
        EXPECT_EQ(written.toDouble(), double(float(row.shown)));
        EXPECT_EQ(SettingsTable::checkedFloat(key), float(row.shown));
        pane->closePopover();
    }
}

// The slider's values are stored under the key of the popover's tag, in single precision;
// another tag stores nothing; the other popover closes the open one first.
TEST_F(GeneralPane, SliderMovesStoreTheDurationOfItsTag)
{
    using namespace SettingsTable;
    d.setFloat(KeyHideAnimationSpeed, 0.2f);
    d.setFloat(KeyFoldAnimationSpeed, 0.3f);
    pane->autoHideSpeed();
    QApplication::processEvents();
    // Opening the other popover may delete this one. The QPointer then turns null, and the check
    // below accepts either a deleted or a hidden popover.
    QPointer<NotePopover> hide = pane->popover();
    ASSERT_TRUE(hide);
    auto *slider = dynamic_cast<SliderViewController *>(hide->content());
    ASSERT_NE(slider, nullptr);
    // The slider's whole steps are hundredths, so 37 is stored as 0.37f widened to double.
    slider->slider()->setValue(37);
    EXPECT_EQ(d.objectForKey(KeyHideAnimationSpeed).toDouble(), double(0.37f));
    EXPECT_EQ(d.floatForKey(KeyFoldAnimationSpeed), 0.3f);

    pane->foldingAnimationSpeed();
    QApplication::processEvents();
    EXPECT_TRUE(!hide || !hide->isShown());
    ASSERT_NE(pane->popover(), nullptr);
    EXPECT_NE(pane->popover(), hide.data());
    auto *fold = dynamic_cast<SliderViewController *>(pane->popover()->content());
    ASSERT_NE(fold, nullptr);
    // Zero is a proper duration: it must be stored and read back, not replaced by the default 0.3.
    fold->slider()->setValue(0);
    EXPECT_EQ(d.objectForKey(KeyFoldAnimationSpeed).toDouble(), 0.0);
    EXPECT_EQ(d.objectForKey(KeyHideAnimationSpeed).toDouble(), double(0.37f));
    EXPECT_EQ(SettingsTable::checkedFloat(KeyFoldAnimationSpeed), 0.0f);

    // Out of range or of another tag, straight from a delegate call.
    SliderViewController other;
    other.setTag(Pane::FoldDuration);
    // The slider ends at 0.5, so only a direct call can deliver 0.9; the pane clamps here as well
    // as on opening.
    pane->sliderViewControllerDidChange(&other, 0.9);
    EXPECT_EQ(d.floatForKey(KeyFoldAnimationSpeed), 0.5f);
    other.setTag(2);
    // Comparing the whole store catches a write under any key, not just the two durations.
    const QVariantMap before = d.dictionaryRepresentation();
    pane->sliderViewControllerDidChange(&other, 0.1);
    EXPECT_EQ(d.dictionaryRepresentation(), before);
    pane->closePopover();
}

// Start at login shows what the autostart entry says afterwards: the launcher beside the
// program when it could be registered, off when the autostart folder cannot be written.
TEST_F(GeneralPane, StartAtLoginShowsTheRealOutcome)
{
    using namespace SettingsTable;
    const QString launcher = PreferenceController::launcherIdentifierFor(QStringLiteral("com.pellmoor.skerrit"));
    const QString entry = platform::LoginItems::entryPath(launcher);
    QCheckBox *box = pane->checkBox(KeyLaunchOnStartup);
    d.setBool(KeyLaunchOnStartup, false);

    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(d.boolForKey(KeyLaunchOnStartup));
    // The expected path starts from the folder of the running test program, which stands in for
    // the application here.
    EXPECT_EQ(platform::LoginItems::program(launcher), QCoreApplication::applicationDirPath() + QStringLiteral("/skerrit-launcher"));
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(QFile::exists(entry));

    const QString folder = QFileInfo(entry).path();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // A plain file in the folder's place makes registration fail even for a user whom permissions
    // would not stop.
    ASSERT_TRUE(testsupport::writeFile(folder, "not a folder"));
    QStringList messages;
    {
        testsupport::MessageCapture capture(&messages);
        box->click();
    }
    // The click itself ticks the box, so finding it off means that the pane set it back after the
    // failure. The key and the pane's own answer must agree with it.
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(d.boolForKey(KeyLaunchOnStartup));
    EXPECT_FALSE(pane->launchOnStartup());
    // Left in place, the file would keep later tests from creating the autostart folder.
    ASSERT_TRUE(QFile::remove(folder));
}

} // namespace
