/*
 * Checks the text edits of AttributedStringUndo, which change a RichString and register inverses
 * with the UndoManager they are given. Most tests edit a string of three attribute runs, undo, and
 * compare with the original, so an inverse that blurs run borders is caught. Undo::affectedRange()
 * takes no string or manager: it is shared state holding the range recorded last, and must be read
 * before another edit, undo or redo replaces it.
 */
#include "framework/AttributeKeys.h"
#include "framework/AttributedStringUndo.h"
#include "framework/Color.h"
#include "framework/Font.h"
#include "framework/OrvikLocalizable.h"
#include "framework/RichString.h"
#include "framework/UndoManager.h"

#include <gtest/gtest.h>

using namespace orvik;
namespace Undo = orvik::AttributedStringUndo;
namespace Key = orvik::AttributeKey;

namespace {

const QString kUnderline = Key::UnderlineStyle;

AttributeDictionary fontAttributes(const QString &name, double size)
{
    return {{Key::Font, QVariant::fromValue(Font(name, size))}};
}

RichString concat(std::initializer_list<RichString> parts)
{
    RichString s;
    for (const RichString &part : parts)
        s.append(part);
    return s;
}

// "ab" in Sans 12, "cd" in Serif 14, "ef" in Sans 12 underlined.
RichString threeRuns()
{
    // The first and last run share a font and differ only in the underline, so a range can cross a
    // font border, an underline border or both. Positions 0 and 1 are "ab", 2 and 3 "cd", 4 and 5
    // "ef".
    AttributeDictionary underlined = fontAttributes(QStringLiteral("DejaVuSans"), 12);
    underlined.insert(kUnderline, 1);
    return concat({RichString(QStringLiteral("ab"), fontAttributes(QStringLiteral("DejaVuSans"), 12)),
                   RichString(QStringLiteral("cd"), fontAttributes(QStringLiteral("DejaVuSerif"), 14)),
                   RichString(QStringLiteral("ef"), underlined)});
}

// Each edit is one step, with no event loop turns needed.
struct Fixture : ::testing::Test {
    Fixture() { undo.setGroupsByEvent(false); }
    UndoManager undo;
};

using UndoableEdits = Fixture;

} // namespace

TEST_F(UndoableEdits, ReplacingThreeCharactersByTwoUndoesAndRedoes)
{
    RichString s = threeRuns();
    const RichString original = s;
    // A Range is a start and a length, so this takes "bcd", which crosses from Sans into Serif.
    // The text shrinks by one: the edit affects two characters, while its undo affects three.
    Undo::replaceCharacters(s, Range{1, 3}, QStringLiteral("XY"), undo);
    const RichString edited = s;
    EXPECT_EQ(s.string(), QStringLiteral("aXYef"));
    EXPECT_EQ(Undo::affectedRange(), (Range{1, 2}));
    EXPECT_EQ(undo.undoActionName(), OrvikLocalizable(QStringLiteral("Editing")));
    EXPECT_FALSE(undo.undoActionName().isEmpty());

    undo.undo();
    EXPECT_EQ(s, original) << "the three characters come back with their two fonts";
    EXPECT_EQ(Undo::affectedRange(), (Range{1, 3}));
    undo.redo();
    EXPECT_EQ(s, edited);
    EXPECT_EQ(Undo::affectedRange(), (Range{1, 2}));
    undo.undo();
    EXPECT_EQ(s, original);
}

TEST_F(UndoableEdits, DeletingRegistersTheInsertionOfTheOldText)
{
    RichString s = threeRuns();
    const RichString original = s;
    Undo::replaceCharacters(s, Range{1, 4}, RichString(), undo);
    EXPECT_EQ(s.string(), QStringLiteral("af"));
    // Nothing is left of the deleted text, so the range is empty but still marks where it was.
    EXPECT_EQ(Undo::affectedRange(), (Range{1, 0}));

    undo.undo();
    EXPECT_EQ(s, original);
    EXPECT_EQ(Undo::affectedRange(), (Range{1, 4})) << "recorded by the inverse insertion";
    undo.redo();
    EXPECT_EQ(s.string(), QStringLiteral("af"));

    // A range past the end is clipped, and its inverse restores exactly what was there.
    RichString t = threeRuns();
    // Position 99 is clipped to 6, the length of the text. The inverse must use the clipped
    // position, or undo would not remove the "!".
    Undo::insertAttributedString(t, RichString(QStringLiteral("!")), 99, undo);
    EXPECT_EQ(t.string(), QStringLiteral("abcdef!"));
    EXPECT_EQ(Undo::affectedRange(), (Range{6, 1}));
    undo.undo();
    EXPECT_EQ(t, threeRuns());
}

TEST_F(UndoableEdits, AddingAFontOverTwoFontRunsRestoresBothOnUndo)
{
    RichString s = threeRuns();
    const RichString original = s;
    const QVariant bold = QVariant::fromValue(Font(QStringLiteral("DejaVuSans-Bold"), 12));
    // The range holds "b" in Sans 12 and "c" in Serif 14. One inverse with a single old font would
    // get one of them wrong.
    Undo::addAttribute(s, Key::Font, bold, Range{1, 2}, undo);
    EXPECT_EQ(s.attributeAt(Key::Font, 1), bold);
    EXPECT_EQ(s.attributeAt(Key::Font, 2), bold);
    EXPECT_EQ(undo.undoActionName(), OrvikLocalizable(QStringLiteral("Styling")));
    EXPECT_EQ(Undo::affectedRange(), (Range{1, 2}));

    undo.undo();
    EXPECT_EQ(s, original);
    undo.redo();
    EXPECT_EQ(s.attributeAt(Key::Font, 2), bold);

    // Over a run without the attribute, the inverse removes it again.
    RichString t = threeRuns();
    // "d" has no underline while "e" and "f" have style 1. Undo must take it off the first and put
    // the old style back on the other two.
    Undo::addAttribute(t, kUnderline, 2, Range{3, 3}, undo);
    undo.undo();
    EXPECT_EQ(t, threeRuns());
}

TEST_F(UndoableEdits, RemovingAnAbsentAttributeRegistersNothing)
{
    RichString s = threeRuns();
    // The underline only starts at 4, so there is nothing to remove and no step to register. The
    // affected range is recorded all the same.
    Undo::removeAttribute(s, kUnderline, Range{0, 4}, undo);
    EXPECT_EQ(s, threeRuns());
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(Undo::affectedRange(), (Range{0, 4}));
}

TEST_F(UndoableEdits, AfterARedoOfARemovalTheAffectedRangeIsTheRunsRange)
{
    RichString s = threeRuns();
    // Only the run at 4 and 5 is underlined, so the range asked for is wider than what changes.
    // That difference is what the two affected ranges below tell apart.
    Undo::removeAttribute(s, kUnderline, Range{0, 6}, undo);
    EXPECT_FALSE(s.attributeAt(kUnderline, 5).isValid());
    undo.undo();
    EXPECT_EQ(s, threeRuns());
    EXPECT_EQ(Undo::affectedRange(), (Range{0, 6})) << "the inverse carries the original range";
    undo.redo();
    EXPECT_FALSE(s.attributeAt(kUnderline, 5).isValid());
    EXPECT_EQ(Undo::affectedRange(), (Range{4, 2})) << "the redo was given the run's range";
}

TEST_F(UndoableEdits, TheTextColourClearedByAnAdditionComesBackOnUndo)
{
    const QVariant red = QVariant::fromValue(Color::calibratedRGB(1, 0, 0));
    const QVariant blue = QVariant::fromValue(Color::calibratedRGB(0, 0, 1));
    RichString s = threeRuns();
    s.addAttribute(Key::NSForegroundColor, red, Range{0, 3});
    s.addAttribute(Key::NSForegroundColor, blue, Range{3, 3});
    const RichString original = s;

    // Adding an underline also clears NSForegroundColor over its range, here positions 1 to 4.
    // That takes part of the red run and part of the blue one, so undo has two colours to restore
    // besides the underline.
    Undo::addAttribute(s, kUnderline, 2, Range{1, 4}, undo);
    for (qsizetype i = 1; i < 5; ++i)
        EXPECT_FALSE(s.attributeAt(Key::NSForegroundColor, i).isValid()) << i;
    EXPECT_EQ(s.attributeAt(Key::NSForegroundColor, 0), red);
    EXPECT_EQ(s.attributeAt(Key::NSForegroundColor, 5), blue);
    // Kept to prove that redo clears the colours again and does not merely add the underline.
    const RichString added = s;

    undo.undo();
    EXPECT_EQ(s, original) << "both colour runs come back";
    undo.redo();
    EXPECT_EQ(s, added);
    undo.undo();
    EXPECT_EQ(s, original);

    // Undoing a removal adds the attribute back, which must not cost the colour either.
    Undo::removeAttribute(s, kUnderline, Range{0, 6}, undo);
    undo.undo();
    EXPECT_EQ(s, original);
    undo.redo();
    EXPECT_FALSE(s.attributeAt(kUnderline, 5).isValid());
    EXPECT_EQ(s.attributeAt(Key::NSForegroundColor, 5), blue);
    undo.undo();
    EXPECT_EQ(s, original);

    // Adding the colour itself restores the old colours through its own inverses.
    Undo::addAttribute(s, Key::NSForegroundColor, blue, Range{0, 6}, undo);
    undo.undo();
    EXPECT_EQ(s, original);
}

TEST_F(UndoableEdits, SettingAttributesUndoesEachRunAsItWas)
{
    RichString s = threeRuns();
    // Setting attributes does not record a range, so the value left by whatever ran earlier must
    // still be there afterwards.
    const Range before = Undo::affectedRange();
    const AttributeDictionary plain = fontAttributes(QStringLiteral("DejaVuSansMono"), 10);
    Undo::setAttributes(s, plain, Range{1, 5}, undo);
    EXPECT_EQ(s.attributesAt(3), plain);
    EXPECT_EQ(Undo::affectedRange(), before);

    undo.undo();
    EXPECT_EQ(s, threeRuns()) << "three runs, not the first character's attributes over all";
    undo.redo();
    EXPECT_EQ(s.attributesAt(5), plain);

    // At the end of the text there is nothing to read or to set.
    RichString t = threeRuns();
    // Position 6 is just past the last character. A range starting there is tried with a length
    // and without one; neither may change the text or register a step.
    Undo::setAttributes(t, plain, Range{6, 3}, undo);
    EXPECT_EQ(t, threeRuns());
    Undo::setAttributes(t, plain, Range{6, 0}, undo);
    EXPECT_EQ(t, threeRuns());
    // Both strings share this manager. Had the edits of t registered anything, this undo would
    // have run that first and left s in the plain font.
    undo.undo(); // the earlier redo of s
    EXPECT_EQ(s, threeRuns());
    EXPECT_FALSE(undo.canUndo()) << "the edits at the end registered nothing";
}

TEST_F(UndoableEdits, EditsOfOneEventLoopTurnAreOneStep)
{
    // Turns the fixture's setting back on. No events are processed between the edits, so both fall
    // into one group, which undo closes itself.
    undo.setGroupsByEvent(true);
    RichString s = threeRuns();
    Undo::replaceCharacters(s, Range{0, 1}, QStringLiteral("A"), undo);
    Undo::addAttribute(s, kUnderline, 3, Range{0, 6}, undo);
    // The group runs backwards: the underline goes first, then "A" becomes "a" again with its old
    // attributes.
    undo.undo();
    EXPECT_EQ(s, threeRuns());
    EXPECT_FALSE(undo.canUndo());
}
