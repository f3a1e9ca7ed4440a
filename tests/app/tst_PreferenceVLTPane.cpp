#include "app/preferences/PreferenceVLTViewController.h"

#include "app/preferences/SliderViewController.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/SettingsTable.h"
#include "app/windows/NotePopover.h"
#include "platform/defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <functional>

namespace {

using platform::UserDefaults;
namespace ST = SettingsTable;

UserDefaults &defaults()
{
    return UserDefaults::standard();
}

const QString PaneKeys[] = {ST::KeyIconSize, ST::KeyIconSpacing, ST::KeyGridFontSize, ST::KeyListFontSize,
                            ST::KeyMiniVLT, ST::KeyGetOriginalIcon, ST::KeyVLTThemeSelectedTag,
                            ST::KeyIncludeRevealInFinder, ST::KeyOpenFolderAliasInFinder, ST::KeyDimSmartFolderIcon,
                            ST::KeyBrowserOpacity};

class VLTPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString &key : PaneKeys)
            defaults().removeObject(key);
        vltSelectedThemeTag = 0;
    }
    void TearDown() override { vltSelectedThemeTag = 0; }
};

// Each control writes its key with its type, and shows a value written behind the pane.
TEST_F(VLTPaneTest, EachControlWritesItsKeyAndFollowsChangesMadeElsewhere)
{
    PreferenceVLTViewController pane;
    struct Row {
        const char *name;
        QString key;
        int type;
        std::function<void()> act;             // the user's change
        QVariant written;                      // what it stores
        QVariant elsewhere;                    // a value another writer stores
        std::function<QVariant()> shown;       // what the control shows
        QVariant shownElsewhere;
    };
    const Row rows[] = {
        {"icon size", ST::KeyIconSize, QMetaType::LongLong, [&] { pane.iconSizeSlider()->setValue(120); }, qint64(120),
         qint64(200), [&] { return QVariant(pane.iconSizeSlider()->value()); }, 200},
        {"icon spacing", ST::KeyIconSpacing, QMetaType::LongLong, [&] { pane.iconSpacingSlider()->setValue(30); },
         qint64(30), qint64(70), [&] { return QVariant(pane.iconSpacingSlider()->value()); }, 70},
        {"grid font", ST::KeyGridFontSize, QMetaType::LongLong, [&] { pane.gridFontSizeControl()->setValue(9); },
         qint64(9), qint64(11), [&] { return QVariant(pane.gridFontSizeText()->text()); }, QStringLiteral("11")},
        {"list font", ST::KeyListFontSize, QMetaType::LongLong, [&] { pane.listFontSizeControl()->setValue(15); },
         qint64(15), qint64(4), [&] { return QVariant(pane.listFontSizeText()->text()); }, QStringLiteral("4")},
        {"mini tab", ST::KeyMiniVLT, QMetaType::Bool, [&] { pane.miniVLTCheckBox()->click(); }, true, false,
         [&] { return QVariant(pane.miniVLTCheckBox()->isChecked()); }, false},
        {"original icon", ST::KeyGetOriginalIcon, QMetaType::Bool, [&] { pane.originalIconCheckBox()->click(); }, true,
         false, [&] { return QVariant(pane.originalIconCheckBox()->isChecked()); }, false},
        {"white look", ST::KeyVLTThemeSelectedTag, QMetaType::LongLong, [&] { pane.whiteThemeButton()->click(); },
         qint64(1), qint64(0), [&] { return QVariant(pane.blackThemeButton()->isChecked()); }, true},
        {"reveal item", ST::KeyIncludeRevealInFinder, QMetaType::Bool,
         [&] { pane.optionCheckBox(ST::KeyIncludeRevealInFinder)->click(); }, true, false,
         [&] { return QVariant(pane.optionCheckBox(ST::KeyIncludeRevealInFinder)->isChecked()); }, false},
        {"alias in file manager", ST::KeyOpenFolderAliasInFinder, QMetaType::Bool,
         [&] { pane.optionCheckBox(ST::KeyOpenFolderAliasInFinder)->click(); }, true, false,
         [&] { return QVariant(pane.optionCheckBox(ST::KeyOpenFolderAliasInFinder)->isChecked()); }, false},
        {"dim saved searches", ST::KeyDimSmartFolderIcon, QMetaType::Bool,
         [&] { pane.optionCheckBox(ST::KeyDimSmartFolderIcon)->click(); }, true, false,
         [&] { return QVariant(pane.optionCheckBox(ST::KeyDimSmartFolderIcon)->isChecked()); }, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.act();
        const QVariant stored = defaults().objectForKey(row.key);
        EXPECT_EQ(stored.typeId(), row.type);
        EXPECT_EQ(stored, row.written);
        defaults().setObject(row.key, row.elsewhere);
        EXPECT_EQ(row.shown(), row.shownElsewhere);
        EXPECT_EQ(defaults().objectForKey(row.key), row.elsewhere) << "following a change writes nothing back";
    }
}

TEST_F(VLTPaneTest, ValuesAreBroughtIntoTheControlsRanges)
{
    PreferenceVLTViewController pane;
    struct Row {
        const char *name;
        std::function<void(double)> set;
        QString key;
        double given;
        qint64 stored;
    };
    const Row rows[] = {
        {"icon size above", [&](double v) { pane.setIconSize(v); }, ST::KeyIconSize, 300, 256},
        {"icon size below", [&](double v) { pane.setIconSize(v); }, ST::KeyIconSize, 10, 60},
        {"icon size whole part", [&](double v) { pane.setIconSize(v); }, ST::KeyIconSize, 100.7, 100},
        {"spacing below", [&](double v) { pane.setIconSpacing(v); }, ST::KeyIconSpacing, -5, 0},
        {"spacing above", [&](double v) { pane.setIconSpacing(v); }, ST::KeyIconSpacing, 150, 100},
        {"grid font above", [&](double v) { pane.setGridFontSize(long(v)); }, ST::KeyGridFontSize, 40, 16},
        {"grid font below", [&](double v) { pane.setGridFontSize(long(v)); }, ST::KeyGridFontSize, 1, 3},
        {"list font above", [&](double v) { pane.setListFontSize(long(v)); }, ST::KeyListFontSize, 17, 16},
        {"list font zero", [&](double v) { pane.setListFontSize(long(v)); }, ST::KeyListFontSize, 0, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        row.set(row.given);
        EXPECT_EQ(defaults().objectForKey(row.key), QVariant(row.stored));
    }
    for (const auto &[given, stored] : {std::pair{0.05, 0.2f}, std::pair{2.0, 1.0f}, std::pair{0.37, 0.37f}}) {
        SCOPED_TRACE(given);
        pane.setOpacity(given);
        EXPECT_EQ(defaults().objectForKey(ST::KeyBrowserOpacity).typeId(), QMetaType::Double);
        EXPECT_EQ(defaults().floatForKey(ST::KeyBrowserOpacity), stored);
    }
}

// A stored value outside a control's range is shown clamped and not written back.
TEST_F(VLTPaneTest, StoredValuesOutsideTheRangesShowClampedWithoutWriting)
{
    defaults().setInteger(ST::KeyIconSize, 500);
    defaults().setInteger(ST::KeyIconSpacing, -20);
    PreferenceVLTViewController pane;
    EXPECT_EQ(pane.iconSizeSlider()->value(), 256);
    EXPECT_EQ(pane.iconSpacingSlider()->value(), 0);
    EXPECT_EQ(defaults().integerForKey(ST::KeyIconSize), 500);
    EXPECT_EQ(defaults().integerForKey(ST::KeyIconSpacing), -20);
    EXPECT_FALSE(pane.iconSpacingSmall()->pixmap().isNull());
    EXPECT_FALSE(pane.iconSpacingLarge()->pixmap().isNull());
}

// The font sizes show what the browsers use: 13 and 14 for nothing usable.
TEST_F(VLTPaneTest, FontSizesShowWhatTheBrowsersUse)
{
    struct Row {
        QVariant stored;
        long grid;
        long list;
    };
    const Row rows[] = {{QVariant(), 13, 14}, {qint64(0), 13, 14}, {qint64(5), 5, 5}, {qint64(20), 13, 14}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored.toString().toStdString());
        defaults().setObject(ST::KeyGridFontSize, row.stored);
        defaults().setObject(ST::KeyListFontSize, row.stored);
        PreferenceVLTViewController pane;
        EXPECT_EQ(pane.gridFontSize(), row.grid);
        EXPECT_EQ(pane.listFontSize(), row.list);
        EXPECT_EQ(pane.gridFontSizeString(), QString::number(row.grid));
        EXPECT_EQ(pane.gridFontSizeText()->text(), QString::number(row.grid));
        EXPECT_EQ(pane.listFontSizeText()->text(), QString::number(row.list));
        EXPECT_EQ(pane.gridFontSizeControl()->value(), row.grid);
    }
}

TEST_F(VLTPaneTest, TheWhiteLookSetsTheProcessTagBeforeTheAnnouncement)
{
    PreferenceVLTViewController pane;
    pane.whiteThemeButton()->click();
    EXPECT_EQ(vltSelectedThemeTag, 1);
    EXPECT_EQ(defaults().integerForKey(ST::KeyVLTThemeSelectedTag), 1);
    pane.blackThemeButton()->click();
    EXPECT_EQ(vltSelectedThemeTag, 0);
    EXPECT_EQ(defaults().integerForKey(ST::KeyVLTThemeSelectedTag), 0);
}

TEST_F(VLTPaneTest, OpacityPopoverIsOneAndStartsWithinItsRange)
{
    PreferenceVLTViewController pane;
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    // Nothing stored: the slider starts at full opacity, and its first report writes that.
    pane.opacityButton()->click();
    QPointer<NotePopover> first = pane.popover();
    ASSERT_TRUE(first);
    auto *slider = dynamic_cast<SliderViewController *>(first->content());
    ASSERT_NE(slider, nullptr);
    EXPECT_DOUBLE_EQ(slider->sliderLocation(), 1.0);
    EXPECT_DOUBLE_EQ(slider->sliderMin(), 0.2);
    EXPECT_EQ(defaults().floatForKey(ST::KeyBrowserOpacity), 1.0f);

    defaults().setFloat(ST::KeyBrowserOpacity, 0.05f);
    pane.opacityButton()->click();
    QTest::qWait(0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the first popover is dropped";
    ASSERT_TRUE(pane.popover());
    EXPECT_TRUE(pane.popover()->isShown());
    slider = dynamic_cast<SliderViewController *>(pane.popover()->content());
    ASSERT_NE(slider, nullptr);
    EXPECT_DOUBLE_EQ(slider->sliderLocation(), 0.2);
    int shown = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        shown += qobject_cast<NotePopover *>(widget) && widget->isVisible();
    EXPECT_EQ(shown, 1);
}

} // namespace
