/*
 * Stores good and bad values under the numeric settings and checks what the table hands out for
 * them. A usable value reads as itself, while others give the fallback or, for some settings, the
 * nearest limit. A second test compares those fallbacks with the defaults resource, and a third
 * follows a bad tab size through Theme and the document controller. The tests write to the shared
 * standard defaults, so their fixture takes a snapshot first and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include "app/settings/SettingsTable.h"
#include "app/storage/RBDocumentController.h"
#include "app/themes/Theme.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/PlistValue.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>

#include <cmath>
#include <limits>

namespace {

using platform::UserDefaults;
using SettingsTable::Entry;
using SettingsTable::Kind;

// Ordered comparisons with NaN are false, so a range check that asks whether a value is too small
// or too large would let it through. It needs rows of its own.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Label for failure messages. The type name is included because the number 50 and the string 50
// are different cases here; arrays and dictionaries have no useful text form and get a fixed name.
QString text(const QVariant &v)
{
    if (v.typeId() == QMetaType::QVariantList)
        return QStringLiteral("<array>");
    if (v.typeId() == QMetaType::QVariantMap)
        return QStringLiteral("<dict>");
    return QStringLiteral("%1 (%2)").arg(v.toString(), QString::fromLatin1(v.typeName()));
}

// Puts the stored values back when a test ends, so that later tests see the settings they had.
class SettingsRanges : public ::testing::Test {
protected:
    // Taken before the test body runs, while the stored values are still those of the tests
    // before.
    void SetUp() override { saved = UserDefaults::standard().dictionaryRepresentation(); }
    void TearDown() override
    {
        // A key missing from the snapshot yields an invalid QVariant, which stands for nothing
        // stored. Just the keys in entries() are put back, so a test that writes another key has
        // to restore it itself.
        UserDefaults &d = UserDefaults::standard();
        for (const Entry &e : SettingsTable::entries())
            d.setObject(e.key, saved.value(e.key));
    }

    QVariantMap saved;
};

// Stores each row's value as it is, then reads it through the checked reader for that setting's
// kind. Settings differ in how they treat zero and values out of range, so the expected number
// belongs to the key and not to the value alone.
TEST_F(SettingsRanges, StoredValueReadsAsItselfOrAsTheFallback)
{
    struct Row {
        // A reference, so a row has to name a string that outlives the table, such as the key
        // constants.
        const QString &key;
        QVariant stored;   // invalid: nothing stored
        double read;       // for single-precision settings, compared as a float
    };
    const QVariantList array{qint64(50)};
    const QVariantMap dict{{QStringLiteral("value"), qint64(50)}};
    using namespace SettingsTable;
    // Whole-number settings drop the fraction: 37.9 reads as 37, while 0.5 would become 0 and so
    // gives 50. Numeric strings are accepted, with spaces around them too, but only if the whole
    // string is a number: 12abc falls back. Booleans, byte arrays and dates fall back although
    // they could be converted. The value 1e300 does not fit single precision and has to be
    // rejected, not narrowed.
    const Row rows[] = {
        // Tab size: 0 lies in 0...100 but cannot serve.
        {KeyHeaderWindowSize, qint64(37), 37},
        {KeyHeaderWindowSize, qint64(1), 1},
        {KeyHeaderWindowSize, qint64(100), 100},
        {KeyHeaderWindowSize, 37.9, 37},
        {KeyHeaderWindowSize, QStringLiteral(" 70 "), 70},
        {KeyHeaderWindowSize, qint64(0), 50},
        {KeyHeaderWindowSize, 0.5, 50},
        {KeyHeaderWindowSize, qint64(-1), 50},
        {KeyHeaderWindowSize, qint64(101), 50},
        {KeyHeaderWindowSize, NaN, 50},
        {KeyHeaderWindowSize, Inf, 50},
        {KeyHeaderWindowSize, -Inf, 50},
        {KeyHeaderWindowSize, QStringLiteral("abc"), 50},
        {KeyHeaderWindowSize, QStringLiteral("12abc"), 50},
        {KeyHeaderWindowSize, QStringLiteral("nan"), 50},
        {KeyHeaderWindowSize, true, 50},
        {KeyHeaderWindowSize, QByteArray("50"), 50},
        {KeyHeaderWindowSize, QDateTime::fromSecsSinceEpoch(50, Qt::UTC), 50},
        {KeyHeaderWindowSize, array, 50},
        {KeyHeaderWindowSize, dict, 50},
        {KeyHeaderWindowSize, QVariant(), 50},
        // Durations in seconds, read in single precision; 0 ends the animation at once.
        {KeyFoldAnimationSpeed, 0.1, 0.1},
        {KeyFoldAnimationSpeed, 0.5, 0.5},
        {KeyFoldAnimationSpeed, QStringLiteral("0.25"), 0.25},
        {KeyFoldAnimationSpeed, 0.0, 0},
        {KeyFoldAnimationSpeed, 0.6, 0.3},
        {KeyFoldAnimationSpeed, -0.1, 0.3},
        {KeyFoldAnimationSpeed, NaN, 0.3},
        {KeyFoldAnimationSpeed, 1e300, 0.3},
        {KeyFoldAnimationSpeed, false, 0.3},
        {KeyFoldAnimationSpeed, QVariant(), 0.3},
        {KeyHideAnimationSpeed, 0.05, 0.05},
        {KeyHideAnimationSpeed, qint64(0), 0},
        {KeyHideAnimationSpeed, Inf, 0.2},
        {KeyHideAnimationSpeed, array, 0.2},
        {KeyClickDelay, 1.5, 1.5},
        {KeyClickDelay, qint64(2), 2},
        {KeyClickDelay, 0.0, 0.5},
        {KeyClickDelay, 60.0, 0.5},
        {KeyClickDelay, QStringLiteral("soon"), 0.5},
        // Opacities: 0 is a choice, not a fault.
        {KeyNotesTransparency, 0.7, 0.7},
        {KeyNotesTransparency, 0.0, 0},
        {KeyNotesTransparency, 1.5, 1},
        {KeyNotesTransparency, -0.1, 1},
        {KeyNotesTransparency, NaN, 1},
        {KeyNotesTransparency, QStringLiteral("abc"), 1},
        {KeyNotesTransparency, QVariant(), 1},
        {KeyNotesTransparencyCollapsed, 0.4, 0.4},
        {KeyNotesTransparencyCollapsed, dict, 1},
        {KeyNotesTransparencyCollapsed, -Inf, 1},
        {KeyBrowserOpacity, 0.2, 0.2},
        {KeyBrowserOpacity, 0.1, 1},
        // Browser cell sizes are clamped into their range; what is not a number falls back.
        {KeyIconSize, qint64(100), 100},
        {KeyIconSize, qint64(0), 60},
        {KeyIconSize, qint64(300), 256},
        {KeyIconSize, NaN, 60},
        {KeyIconSize, QStringLiteral("big"), 60},
        {KeyIconSpacing, qint64(-5), 0},
        {KeyIconSpacing, qint64(150), 100},
        {KeyIconSpacing, Inf, 0},
        // Font sizes.
        {KeyGridFontSize, qint64(16), 16},
        {KeyGridFontSize, qint64(2), 13},
        {KeyGridFontSize, qint64(17), 13},
        {KeyListFontSize, qint64(3), 3},
        {KeyListFontSize, qint64(0), 14},
        {KeyListFontSize, true, 14},
        {KeyDefaultFontPointSize, qint64(15), 15},
        {KeyDefaultFontPointSize, qint64(-3), 0},
        {KeyDefaultFontPointSize, 1e9, 0},
        {KeyDefaultFontPointSize, QVariant(), 0},
        // Zoom, colour index, edge and view style.
        {KeyDefaultZoomFactor, 1.5, 1.5},
        {KeyDefaultZoomFactor, 0.0, 1},
        {KeyDefaultZoomFactor, 3.0, 1},
        {KeyDefaultBackgroundColor, qint64(6), 6},
        {KeyDefaultBackgroundColor, qint64(7), 0},
        {KeyDefaultNewNoteAnchor, qint64(3), 3},
        {KeyDefaultNewNoteAnchor, qint64(-1), 0},
        {KeyFolderStackType, qint64(1), 1},
        {KeyFolderStackType, qint64(2), 0},
    };
    UserDefaults &d = UserDefaults::standard();
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.key.toStdString() << " = " << text(row.stored).toStdString());
        d.setObject(row.key, row.stored);
        // Confirms that the defaults hold the value with its type. Otherwise a row that expects
        // the fallback could pass merely because nothing was stored.
        ASSERT_EQ(d.objectForKey(row.key).typeId(), row.stored.typeId()) << "the value was not stored";
        const Entry *e = SettingsTable::entry(row.key);
        ASSERT_NE(e, nullptr);
        // The entry's kind picks the reader. The expected number is narrowed to float as well,
        // because 0.1 in single precision does not equal 0.1 in double precision.
        if (e->kind == Kind::Float) {
            EXPECT_EQ(SettingsTable::checkedFloat(row.key), float(row.read));
        } else {
            EXPECT_EQ(SettingsTable::checkedInteger(row.key), qint64(row.read));
        }
    }
}

// Every fallback the table takes from the defaults resource is there, with the same type and
// value; where zero cannot serve, the resource holds something else.
TEST_F(SettingsRanges, FallbacksAreTheResourceDefaults)
{
    // The resources folder is reached by going two levels up from the fixtures; cleanPath folds
    // the dots, which keeps the path readable in the failure message.
    const QString path = QDir::cleanPath(testsupport::fixturePath() + QStringLiteral("/../../resources/UserDefaults.plist"));
    const std::optional<QVariant> root = platform::readPlistFile(path);
    ASSERT_TRUE(root && root->typeId() == QMetaType::QVariantMap) << path.toStdString();
    const QVariantMap resource = root->toMap();
    for (const Entry &e : SettingsTable::entries()) {
        SCOPED_TRACE(e.key.toStdString());
        const QVariant value = resource.value(e.key);
        // An entry marked this way has a fallback of its own, and the resource must not hold the
        // key, or the two could come to disagree.
        if (e.has(SettingsTable::NotInResource)) {
            EXPECT_FALSE(value.isValid());
            continue;
        }
        ASSERT_TRUE(value.isValid());
        // The stored type matters as well as the number: a whole number in the resource reads as
        // LongLong and a real as Double, so a float setting written as an integer fails here.
        EXPECT_EQ(value.typeId(), e.kind == Kind::Integer ? QMetaType::LongLong : QMetaType::Double);
        EXPECT_EQ(value.toDouble(), e.fallback);
        // The default serves as it is: it is in range, and not zero where zero cannot serve.
        EXPECT_EQ(SettingsTable::checkedValue(e, value), e.kind == Kind::Float ? double(float(e.fallback)) : e.fallback);
        if (e.has(SettingsTable::ZeroUnusable)) {
            EXPECT_NE(value.toDouble(), 0.0);
        }
    }
    // Without the folding effect notes slide: the resource turns it on.
    EXPECT_EQ(resource.value(QStringLiteral("RBFoldingEffect")), QVariant(true));
}

// Makes start() public so that the test can run it without an application around the controller.
class StartedController : public RBDocumentController {
public:
    using RBDocumentController::start;
};

// A tab size that cannot serve draws tabs at the default size, and is left as it is stored.
TEST_F(SettingsRanges, UnusableTabSizeGivesTheDefaultScaleAndSize)
{
    const double defaultScale = Theme::scaleForHeaderSize(50);
    // Fixes the scale that belongs to size 50. Without it the checks below would compare two
    // results of the same function and miss a change in both.
    ASSERT_DOUBLE_EQ(defaultScale, 0.6);
    ASSERT_TRUE(QDir().mkpath(RBDocumentController::applicationSupportFolderPath()));
    UserDefaults &d = UserDefaults::standard();
    // Three ways of being unusable: zero, which is in range but cannot serve; a double that is not
    // a number; and text that cannot be read as one.
    for (const QVariant &stored : {QVariant(qint64(0)), QVariant(NaN), QVariant(QStringLiteral("abc"))}) {
        SCOPED_TRACE(text(stored).toStdString());
        d.setObject(SettingsTable::KeyHeaderWindowSize, stored);
        EXPECT_DOUBLE_EQ(Theme::scaleFromSettings(), defaultScale);
        // Built after the value is stored, since a new Theme takes its scale from the settings.
        Theme theme;
        EXPECT_DOUBLE_EQ(theme.scale(), defaultScale);

        StartedController controller;
        controller.start();
        ASSERT_TRUE(controller.folderHeldElsewhere().isEmpty());
        EXPECT_EQ(controller.headerSize(), 50);

        // The type is compared and not the value, because NaN does not equal itself and its round
        // would fail even with the setting untouched.
        const QVariant after = d.objectForKey(SettingsTable::KeyHeaderWindowSize);
        EXPECT_EQ(after.typeId(), stored.typeId());
    }
    // In range, the stored size is the tab size.
    d.setInteger(SettingsTable::KeyHeaderWindowSize, 25);
    // Size 25 gives 0.4 where 50 gives 0.6, so halving the size does not halve the scale. The
    // result also differs from the default, which shows that a usable value is not replaced.
    EXPECT_DOUBLE_EQ(Theme::scaleFromSettings(), 0.4);
}

} // namespace
