// The Notes pane: each control writes its setting with its type and follows the setting when
// it is written elsewhere; values kept in the controls' ranges; one popover at a time.
#include <gtest/gtest.h>

#include "app/preferences/FolderSelectorViewController.h"
#include "app/preferences/FontWell.h"
#include "app/preferences/PreferenceNotesViewController.h"
#include "app/settings/SettingsTable.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ubiquity/CloudContainer.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QColor>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <functional>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

QFont dejaVu(double points)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(points);
    return f;
}

TEST(NotesPane, ControlsWriteTheirSettingsAndFollowThem)
{
    // A cloud folder, so that the cloud check box may show on.
    const QString container = testsupport::makeTempDir();
    platform::CloudContainer::setContainerPath(container);
    PreferenceNotesViewController pane;

    // One control checked in both directions. change() works the control, and the setting under
    // key must then have the given type and value. After that writeElsewhere() sets the store
    // directly, and shown() must give shownAfter. The functions refer to the pane, so the rows
    // must not outlive it.
    struct Row {
        const char *control;
        std::function<void()> change;
        QString key;
        int type;
        QVariant written;
        std::function<void()> writeElsewhere;
        std::function<QVariant()> shown;
        QVariant shownAfter;
    };
    const Row rows[] = {
        {"tab size", [&] { pane.headerSizeSlider()->setValue(37); }, SettingsTable::KeyHeaderWindowSize, QMetaType::LongLong,
         qint64(37), [] { defaults().setInteger(SettingsTable::KeyHeaderWindowSize, 80); },
         [&] { return QVariant(pane.headerSizeSlider()->value()); }, 80},
        {"plain text", [&] { pane.forcePlainTextBox()->click(); }, SettingsTable::KeyForcePlainText, QMetaType::Bool, true,
         [] { defaults().setBool(SettingsTable::KeyForcePlainText, false); },
         [&] { return QVariant(pane.forcePlainTextBox()->isChecked()); }, false},
        {"font size", [&] { pane.fontWell()->changeFont(dejaVu(15)); }, SettingsTable::KeyDefaultFontPointSize,
         QMetaType::LongLong, qint64(15), [] { defaults().setInteger(SettingsTable::KeyDefaultFontPointSize, 20); },
         [&] { return QVariant(pane.fontWell()->wellFont().pointSizeF()); }, 20.0},
        {"font family", [&] { pane.fontWell()->changeFont(dejaVu(15)); }, SettingsTable::KeyDefaultFontFamilyName,
         QMetaType::QString, QStringLiteral("DejaVu Sans"),
         [] {
             // This row reads the family key but writes the font name key, because a new name
             // alone must be enough to change the family that the well shows.
             defaults().setObject(SettingsTable::KeyDefaultFontName, QStringLiteral("DejaVu Serif"));
         },
         [&] { return QVariant(pane.fontWell()->wellFont().family()); }, QStringLiteral("DejaVu Serif")},
        {"text colour", [&] { pane.fontWell()->changeColor(QColor(255, 0, 0)); }, SettingsTable::KeyDefaultFontColor,
         QMetaType::QString, QStringLiteral("#ff0000"),
         [] { defaults().setObject(SettingsTable::KeyDefaultFontColor, QStringLiteral("#00ff00")); },
         [&] { return QVariant(pane.fontWell()->color().value_or(QColor())); }, QColor(0, 255, 0)},
        {"cloud", [] {}, QString(), 0, QVariant(),
         [] { defaults().setBool(SettingsTable::KeyDefaultUsesICloud, true); },
         [&] { return QVariant(pane.iCloudBox()->isChecked()); }, true},
    };
    for (const Row &row : rows) {
        // For the tab size the steps are: the slider goes to 37, the store holds 37 as a 64-bit
        // integer, the store is set to 80, and the slider shows 80.
        SCOPED_TRACE(row.control);
        row.change();
        // The cloud row has no key: its change() does nothing, and only the way from the setting
        // to the box is checked.
        if (!row.key.isEmpty()) {
            const QVariant stored = defaults().objectForKey(row.key);
            // The type needs its own check, since QVariant compares numbers across types: an int
            // 37 equals a 64-bit 37, and the value check alone would let the wrong type through.
            EXPECT_EQ(stored.typeId(), row.type);
            EXPECT_EQ(stored, row.written);
        }
        row.writeElsewhere();
        // Read straight after the write, with no event loop in between, so a control has to follow
        // the setting within the write itself.
        EXPECT_EQ(row.shown(), row.shownAfter);
    }
}

TEST(NotesPane, FontChangeWithoutAColourLeavesTheStoredColour)
{
    defaults().setObject(SettingsTable::KeyDefaultFontColor, QStringLiteral("#123456"));
    PreferenceNotesViewController pane;
    FontWell well;
    // This well has been given a font but no colour. It is also not the pane's own, so the values
    // stored must come from the well that is passed in.
    well.setWellFont(dejaVu(18));
    pane.fontWellDidChange(&well);
    // A missing colour means "leave it", not "clear it": the value stored before the pane was made
    // is still there.
    EXPECT_EQ(defaults().stringForKey(SettingsTable::KeyDefaultFontColor), QStringLiteral("#123456"));
    EXPECT_EQ(defaults().integerForKey(SettingsTable::KeyDefaultFontPointSize), 18);
    // What is stored reads back as the font chosen.
    const std::optional<QFont> read = pane.defaultFont();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(read->pointSizeF(), 18);
}

TEST(NotesPane, TabSizeIsStoredWholeAndKeptInRange)
{
    PreferenceNotesViewController pane;
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    ASSERT_TRUE(controller);
    // The store takes whole numbers, cut off and not rounded, while the controller gets the
    // fraction: 37.8 is stored as 37 and passed on as 37.8. The limits 0 and 100 apply to both, so
    // 150 becomes 100 and -3 becomes 0 in either place.
    const struct { double set; qint64 stored; double passed; } rows[] = {
        {37.8, 37, 37.8}, {150, 100, 100}, {-3, 0, 0}, {100, 100, 100}, {0.4, 0, 0.4}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.set);
        pane.setHeaderSize(row.set);
        EXPECT_EQ(defaults().objectForKey(SettingsTable::KeyHeaderWindowSize).typeId(), QMetaType::LongLong);
        EXPECT_EQ(defaults().integerForKey(SettingsTable::KeyHeaderWindowSize), row.stored);
        EXPECT_DOUBLE_EQ(controller->headerSize(), row.passed);
        // The slider agrees with the stored whole number, not with the finer value given to the
        // controller: for 0.4 it stands at 0.
        EXPECT_EQ(pane.headerSizeSlider()->value(), row.stored);
    }
    // Written elsewhere out of range: shown as the settings read it.
    defaults().setInteger(SettingsTable::KeyHeaderWindowSize, 150);
    // The 150 is written past the pane's own limits, so here the limit has to act on reading.
    EXPECT_EQ(pane.headerSizeSlider()->value(), 100);
    // The font size of the well: what is stored stays within the well's range.
    pane.fontWell()->changeFont(dejaVu(900));
    EXPECT_EQ(defaults().integerForKey(SettingsTable::KeyDefaultFontPointSize), 512);
}

TEST(NotesPane, OnePopoverAtATime)
{
    PreferenceNotesViewController pane;
    pane.show();
    pane.showFolderSelectorPopover();
    // A QPointer becomes null when its object is deleted, so the old popover can still be asked
    // about after the pane has replaced it.
    QPointer<NotePopover> folder = pane.popover();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->isShown());
    EXPECT_EQ(folder->behavior(), NotePopover::Behavior::ApplicationDefined);

    pane.downloadIOSVersion();
    ASSERT_TRUE(pane.popover());
    EXPECT_NE(pane.popover(), folder.data());
    EXPECT_TRUE(pane.popover()->isShown());
    EXPECT_EQ(pane.popover()->behavior(), NotePopover::Behavior::Transient);
    // The replaced popover may be deleted already or still be waiting for it. Either will do, as
    // long as it is no longer on screen.
    EXPECT_TRUE(!folder || !folder->isShown());

    // The folder popover's Close button closes it through the pane.
    pane.showFolderSelectorPopover();
    // The Close button belongs to the popover's content, so the content is cast to its real type
    // to reach it. A null result would mean that another popover is showing.
    auto *selector = dynamic_cast<FolderSelectorViewController *>(pane.popover()->content());
    ASSERT_TRUE(selector);
    // Kept apart from the pane, whose own pointer is cleared by the close.
    QPointer<NotePopover> shown = pane.popover();
    selector->closeButton()->click();
    EXPECT_EQ(pane.popover(), nullptr);
    EXPECT_TRUE(!shown || !shown->isShown());
    // Objects given to deleteLater() go only when their DeferredDelete event is handled. No event
    // loop runs here, so these events are sent by hand. The last check then shows that the closed
    // popover is destroyed and not just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(shown);
}

} // namespace
