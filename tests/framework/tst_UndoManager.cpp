/*
 * Checks UndoManager through closures that log or change a counter. An edit registers its inverse,
 * and an inverse that runs during undo registers its own inverse as the redo. Steps are formed by
 * explicit groups, by single registrations when grouping by event is off, or by event loop turns
 * when it is on.
 */
#include "framework/UndoManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>

using orvik::UndoManager;

namespace {

// A counter whose changes register their inverse, as an undoable edit does.
struct Counter {
    int value = 0;
    UndoManager *undo = nullptr;

    void add(int n)
    {
        // The inverse calls add again, and that is what creates the redo: undoing add(5) runs
        // add(-5), which registers add(5). The closure keeps this, so the Counter must stay in
        // place while its steps can still run.
        undo->registerUndo([this, n] { add(-n); });
        value += n;
    }
};

} // namespace

TEST(UndoManager, UndoRegistersTheRedoAndRedoTheUndo)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Counter c{0, &undo};
    c.add(5);
    c.add(2);
    EXPECT_TRUE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo());

    undo.undo();
    EXPECT_EQ(c.value, 5);
    EXPECT_TRUE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(c.value, 0);
    EXPECT_FALSE(undo.canUndo());

    undo.redo();
    EXPECT_EQ(c.value, 5);
    undo.redo();
    EXPECT_EQ(c.value, 7);
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(c.value, 5) << "a redo registers its undo again";

    // At this point the value is 5 with one step to undo. The edit makes it 15, and the two undos
    // go back to 5 and then 0.
    c.add(10);
    EXPECT_FALSE(undo.canRedo()) << "a new edit drops the redo steps";
    undo.undo();
    undo.undo();
    EXPECT_EQ(c.value, 0);
}

TEST(UndoManager, AGroupIsOneStepUndoneInReverseOrder)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    QStringList log;
    undo.beginUndoGrouping();
    undo.registerUndo([&] { log << QStringLiteral("first"); });
    // The inner group becomes part of the outer one, so closing it does not yet make a step that
    // can be undone.
    undo.beginUndoGrouping();
    undo.registerUndo([&] { log << QStringLiteral("second"); });
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo()) << "an open group cannot be undone";
    undo.setActionName(QStringLiteral("Typing"));
    undo.endUndoGrouping();
    undo.endUndoGrouping(); // unbalanced: ignored

    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Typing"));
    undo.undo();
    EXPECT_EQ(log, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    EXPECT_FALSE(undo.canUndo());
    EXPECT_FALSE(undo.canRedo()) << "inverses that register nothing leave no redo";

    undo.beginUndoGrouping();
    undo.endUndoGrouping();
    EXPECT_FALSE(undo.canUndo()) << "an empty group is dropped";
}

TEST(UndoManager, ActionNamesFollowTheStepsBetweenUndoAndRedo)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Counter c{0, &undo};
    undo.beginUndoGrouping();
    undo.setActionName(QStringLiteral("Add"));
    c.add(1);
    undo.endUndoGrouping();
    undo.undo();
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Add"));
    EXPECT_EQ(undo.undoActionName(), QString());
    undo.redo();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Add"));
}

TEST(UndoManager, GroupingByEventMakesOneStepPerEventLoopTurn)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // Grouping by event is left on here, so it is the default.
    UndoManager undo;
    Counter c{0, &undo};
    c.add(1);
    c.add(2);
    // Nobody called beginUndoGrouping: the first registration opened the group, and the second
    // joined it.
    EXPECT_EQ(undo.groupingLevel(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(undo.groupingLevel(), 0);
    c.add(4);
    EXPECT_TRUE(undo.canUndo()) << "undo closes the group of this turn first";
    // Takes back only the 4, from 7 to 3, because processEvents closed the first turn's group
    // before that edit.
    undo.undo();
    EXPECT_EQ(c.value, 3);
    undo.undo();
    EXPECT_EQ(c.value, 0) << "the first turn's two edits are one step";
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(c.value, 3);
}
