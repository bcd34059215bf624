/*
 * Checks undo and redo by the value left after each step, with steps grouped by event-loop turn,
 * grouped by hand, or dropped while registration is disabled.
 */
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

// A value whose changes register their own inverse, as the store's records do.
struct Value {
    UndoManager* undo;
    int value = 0;
    void set(int v)
    {
        const int old = value;
        value = v;
        // Undoing calls set again, which registers the opposite change for redo to run. The
        // closure holds this, so the Value must stay in place while its steps remain.
        undo->registerUndo([this, old] { set(old); });
    }
};

} // namespace

TEST(UndoManager, StepsOfOneEventLoopPassUndoTogether)
{
    UndoManager undo;
    Value x{&undo};
    x.set(1);
    x.set(2);
    QCoreApplication::processEvents();
    x.set(3);
    QCoreApplication::processEvents();
    // Takes back 3 alone; the next undo reverses the first turn's two steps, 2 to 1 to 0.
    undo.undo();
    EXPECT_EQ(x.value, 2);
    undo.undo();
    EXPECT_EQ(x.value, 0);
    EXPECT_FALSE(undo.canUndo());
    undo.redo();
    EXPECT_EQ(x.value, 2);
    undo.redo();
    EXPECT_EQ(x.value, 3);
}

TEST(UndoManager, NewStepClearsRedoAndExplicitGroupsNest)
{
    UndoManager undo;
    undo.setGroupsByEvent(false);
    Value x{&undo};
    undo.beginUndoGrouping();
    x.set(1);
    undo.beginUndoGrouping();
    x.set(2);
    undo.endUndoGrouping();
    undo.setActionName(QStringLiteral("Twice"));
    undo.endUndoGrouping();
    EXPECT_EQ(undo.undoActionName(), QStringLiteral("Twice"));
    // The inner group belongs to the outer, so one undo takes back both.
    undo.undo();
    EXPECT_EQ(x.value, 0);
    EXPECT_EQ(undo.redoActionName(), QStringLiteral("Twice"));
    x.set(5); // outside a group with event grouping off: a group of its own
    EXPECT_FALSE(undo.canRedo());
    undo.undo();
    EXPECT_EQ(x.value, 0);
}

TEST(UndoManager, DisabledRegistrationNestsAndIgnoresSteps)
{
    UndoManager undo;
    Value x{&undo};
    {
        UndoManager::RegistrationDisabled outer(&undo);
        {
            UndoManager::RegistrationDisabled inner(&undo);
            x.set(1);
        }
        // The inner scope has ended, but the outer one still holds registration off.
        EXPECT_FALSE(undo.isUndoRegistrationEnabled());
        x.set(2);
    }
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
    QCoreApplication::processEvents();
    EXPECT_FALSE(undo.canUndo());
    int undone = 0;
    QObject::connect(&undo, &UndoManager::didUndoChange, [&] { ++undone; });
    undo.registerUndo([] {});
    // No event-loop turn has passed since registerUndo, so the step's group has not been closed by
    // one.
    undo.undo();
    EXPECT_EQ(undone, 1);
}
