/*
 * Drives the colour set view through its own widgets and checks the result in two places: the
 * pixels it draws and the two settings stores behind NoteColorSets. Names and colours typed or
 * picked in the view are written to both stores, and painting reads them back from there. Those
 * stores are shared by the whole process, so the fixture empties the colour set keys around each
 * test. The delegates cover the ways the close button can be answered.
 */
#include "app/preferences/CustomiseColourViewController.h"

#include "app/settings/NoteColorSets.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/ubiquity/KeyValueStore.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

platform::KeyValueStore &store()
{
    return platform::KeyValueStore::defaultStore();
}

// Both stores have to be emptied, since a value left in either one would replace the built-in name
// or colour.
void clearSets()
{
    for (int n = 0; n < NoteColorSets::Count; ++n) {
        for (const QString &key : {NoteColorSets::colorKey(n), NoteColorSets::titleKey(n)}) {
            defaults().removeObject(key);
            store().removeObject(key);
        }
    }
}

// The colour in the middle of a swatch as it is drawn now.
QColor swatchCentre(CustomiseColourViewController &view, int n)
{
    // Grabbing renders the view again, so the result reflects the stores at this moment and not an
    // earlier paint.
    const QImage image = view.grab().toImage();
    const QAbstractButton *swatch = view.swatch(n);
    const QPoint centre = swatch->mapTo(&view, swatch->rect().center());
    // The mapped centre is in logical units while the grabbed image is in device pixels; at a
    // ratio of 2, a centre at 30 is read at pixel 60.
    const qreal scale = image.devicePixelRatio();
    return image.pixelColor(int(centre.x() * scale), int(centre.y() * scale));
}

// Closes the window from inside the callback, so the view must cope with being hidden while it
// handles its own button click.
struct ClosingDelegate : CustomiseColourViewControllerDelegate {
    void colorSetDidChange(CustomiseColourViewController *controller) override
    {
        ++calls;
        seen = controller;
        controller->window()->close();
    }
    int calls = 0;
    CustomiseColourViewController *seen = nullptr;
};

// Answers nothing: keeps the default body.
struct SilentDelegate : CustomiseColourViewControllerDelegate {};

class CustomiseColourViewTest : public ::testing::Test {
protected:
    // Clearing beforehand removes what an earlier run may have stored, and clearing afterwards
    // keeps later tests on the built-in sets.
    void SetUp() override { clearSets(); }
    void TearDown() override { clearSets(); }
};

TEST_F(CustomiseColourViewTest, ShowsTheBuiltInSetsWithEnglishNames)
{
    CustomiseColourViewController view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const QStringList english = {QStringLiteral("Yellow"), QStringLiteral("Blue"), QStringLiteral("Green"),
                                 QStringLiteral("Pink"), QStringLiteral("Purple"), QStringLiteral("Gray")};
    for (int n = 0; n < NoteColorSets::Count; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(view.colorName(n)->text(), english.at(n));
        // QColor equality also compares the colour model, so the built-in colour is converted to
        // RGB to match what pixelColor returns.
        EXPECT_EQ(swatchCentre(view, n), NoteColorSets::builtInColor(n).toQColor().toRgb());
    }
    EXPECT_EQ(view.closeButton()->text(), platform::localized(QStringLiteral("Close")));
    const QList<QLabel *> labels = view.findChildren<QLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    // Relies on the title being the first label found among the view's children. A label created
    // ahead of it would break this check.
    EXPECT_EQ(labels.first()->text(), platform::localized(QStringLiteral("CustomiseColourViewControllerTitle")));

    // Kept for a look at the layout.
    const QString artifacts = QStringLiteral(QT_TESTCASE_BUILDDIR) + QStringLiteral("/artifacts");
    QDir().mkpath(artifacts);
    view.grab().save(artifacts + QStringLiteral("/CustomiseColourView.png"));
}

TEST_F(CustomiseColourViewTest, ShowsStoredSetsAndPaintsWhatTheStoresHoldNow)
{
    // The title goes into one store and the colour into the other, which shows that a value found
    // in just one of them is used.
    ASSERT_TRUE(store().setObject(NoteColorSets::titleKey(3), QStringLiteral("Urgent")));
    defaults().setObject(NoteColorSets::colorKey(3), QStringLiteral("#204080"));
    CustomiseColourViewController view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.colorName(3)->text(), QStringLiteral("Urgent"));
    EXPECT_EQ(swatchCentre(view, 3), QColor(0x20, 0x40, 0x80));

    // No copy is held: a change in the store shows at the next paint.
    ASSERT_TRUE(store().setObject(NoteColorSets::colorKey(3), QStringLiteral("#008000")));
    EXPECT_EQ(swatchCentre(view, 3), QColor(0, 0x80, 0));
}

TEST_F(CustomiseColourViewTest, SwatchOpensThePanelAndTheChosenColourIsStored)
{
    CustomiseColourViewController view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    QTest::mouseClick(view.swatch(2), Qt::LeftButton);
    QColorDialog *panel = view.colorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // The panel starts from the set's present colour, here the built-in one because nothing is
    // stored.
    EXPECT_EQ(panel->currentColor(), NoteColorSets::builtInColor(2).toQColor().toRgb());

    // The alpha of 128 must be dropped: the stored text has six hex digits and the colour reads
    // back as opaque.
    panel->setCurrentColor(QColor(255, 0, 0, 128));
    panel->accept();
    EXPECT_EQ(store().stringForKey(NoteColorSets::colorKey(2)), QStringLiteral("#ff0000"));
    EXPECT_EQ(defaults().stringForKey(NoteColorSets::colorKey(2)), QStringLiteral("#ff0000"));
    EXPECT_EQ(view.color(2).alpha(), 1.0);
    EXPECT_EQ(swatchCentre(view, 2), QColor(255, 0, 0));
    // Only the set the panel was opened for changes.
    EXPECT_FALSE(store().objectForKey(NoteColorSets::colorKey(0)).isValid());

    // A cancelled panel changes nothing.
    QTest::mouseClick(view.swatch(0), Qt::LeftButton);
    // The colour changes while the panel is open and is then rejected, so nothing may be stored
    // before the panel is accepted.
    panel->setCurrentColor(QColor(0, 0, 255));
    panel->reject();
    EXPECT_FALSE(store().objectForKey(NoteColorSets::colorKey(0)).isValid());
    EXPECT_EQ(store().stringForKey(NoteColorSets::colorKey(2)), QStringLiteral("#ff0000"));
}

TEST_F(CustomiseColourViewTest, EditingANameWritesItToBothStores)
{
    CustomiseColourViewController view;
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QLineEdit *name = view.colorName(0);
    name->setFocus();
    // The field already shows the built-in name; selecting it makes the typed text replace it
    // instead of adding to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Ideas"));
    // Read while the field still has focus and without Return, so the name must be written as it
    // is typed.
    EXPECT_EQ(store().stringForKey(NoteColorSets::titleKey(0)), QStringLiteral("Ideas"));
    EXPECT_EQ(defaults().stringForKey(NoteColorSets::titleKey(0)), QStringLiteral("Ideas"));
    // Set 0 is at index 1, because the label list has one entry ahead of the sets.
    EXPECT_EQ(NoteColorSets::backgroundColorLabels().at(1), QStringLiteral("Ideas"));

    // Clearing the field stores the empty name rather than keeping the old one.
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text(), QString());
    // An empty title that is stored differs from no title at all: without an entry, set 0 would
    // show its built-in name again.
    EXPECT_TRUE(store().objectForKey(NoteColorSets::titleKey(0)).isValid());
    EXPECT_EQ(NoteColorSets::colorTitle(0), QString());
}

TEST_F(CustomiseColourViewTest, CloseButtonAsksTheDelegateToClose)
{
    struct Case {
        const char *what;
        bool hasDelegate;
        bool answers;
    };
    for (const Case &c : {Case{"answering delegate", true, true}, Case{"silent delegate", true, false},
                          Case{"no delegate", false, false}}) {
        SCOPED_TRACE(c.what);
        // Declared before the view, so that the delegates outlive the view that may point to them.
        ClosingDelegate closing;
        SilentDelegate silent;
        CustomiseColourViewController view;
        // The cast gives both branches a common type; the two delegate classes are otherwise
        // unrelated pointers.
        if (c.hasDelegate)
            view.setDelegate(c.answers ? static_cast<CustomiseColourViewControllerDelegate *>(&closing) : &silent);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The panel is opened first, so that its closing can be observed in each of the three
        // cases.
        QTest::mouseClick(view.swatch(1), Qt::LeftButton);
        ASSERT_TRUE(view.colorPanel()->isVisible());

        QTest::mouseClick(view.closeButton(), Qt::LeftButton);
        EXPECT_FALSE(view.colorPanel()->isVisible());
        // The panel closes in each case, but the view itself stays open unless the delegate closes
        // it. With no delegate or a silent one it remains visible.
        EXPECT_EQ(view.isVisible(), !c.answers);
        EXPECT_EQ(closing.calls, c.answers ? 1 : 0);
        if (c.answers) {
            EXPECT_EQ(closing.seen, &view);
        }

        // The released panel no longer writes into the set it was opened for.
        view.colorPanel()->setCurrentColor(QColor(0, 0, 255));
        // Accepting would store blue in set 1 if the panel were still tied to it. Nothing else
        // here writes that key, so it must still have no entry.
        view.colorPanel()->accept();
        EXPECT_FALSE(store().objectForKey(NoteColorSets::colorKey(1)).isValid());
    }
}

} // namespace
