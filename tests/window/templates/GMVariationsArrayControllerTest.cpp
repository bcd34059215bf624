// The record list of the browsers over a real in-memory store, checked by
// Qt's model tester at every step.
#include "GMVariationsArrayController.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "TemplatesModel.h"
#include "UndoManager.h"
#include "Variation.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTextDocument>

#include <random>

namespace {

// Every call makes a separate store, so no test sees the records of another. The caller owns the
// context, while the lists get only a raw pointer to it.
std::unique_ptr<ManagedObjectContext> memoryStore()
{
    return std::make_unique<ManagedObjectContext>(TemplatesModel(), ObjectStore::inMemory(TemplatesModel()));
}

Variation* insert(ManagedObjectContext* store, const QString& name)
{
    Variation* record = Variation::insertInManagedObjectContext(store);
    record->setName(name);
    return record;
}

} // namespace

// Records come, go and come back (undo) in any order, the filter changes,
// and the list always shows the live records that pass it in the order they
// were made, while the selected ones that stay keep their selection.
TEST(GMVariationsArrayController, FollowsEveryChangeOfTheStoreAndKeepsTheSelection)
{
    auto store = memoryStore();
    // Each insertion and deletion below opens and closes its own undo group, so one undo() takes
    // back a single step and not the whole run.
    store->undoManager()->setGroupsByEvent(false);
    GMVariationsArrayController list;
    // Attached before the content is set, so the first fill is checked too. In Fatal mode the
    // first inconsistent row signal stops the run at the step that caused it.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setContent(store.get());

    // The seed is fixed and the sequence of mt19937 is set by the standard, so a failing step
    // number fails again on the next run.
    std::mt19937 random(20240611);
    // Holds every record ever made, deleted ones too, in the order of insertion. It is the model
    // that the list is compared with, and an undo may revive any entry.
    QList<Variation*> made;
    bool filtered = false;
    const auto passes = [](const Variation& record) { return record.name().endsWith(QLatin1Char('a')); };
    for (int step = 0; step < 300; ++step) {
        const QList<Variation*> selectedBefore = list.selectedObjects();
        switch (random() % 6) {
        case 0:
        case 1:
            store->undoManager()->beginUndoGrouping();
            made.append(insert(store.get(), QStringLiteral("r%1%2").arg(step).arg(random() % 2 ? 'a' : 'b')));
            store->undoManager()->endUndoGrouping();
            break;
        case 2:
            if (!made.isEmpty()) {
                store->undoManager()->beginUndoGrouping();
                // The pick may be a record that is deleted already, since made never shrinks.
                // Deleting it again must leave the list right as well.
                store->deleteObject(made[int(random() % made.size())]);
                store->undoManager()->endUndoGrouping();
            }
            break;
        case 3:
            if (store->undoManager()->canUndo())
                store->undoManager()->undo();
            break;
        case 4:
            filtered = !filtered;
            list.setFilterPredicate(filtered ? GMVariationsArrayController::FilterPredicate(passes) : nullptr);
            break;
        case 5: {
            QList<Variation*> chosen;
            for (Variation* record : list.arrangedObjects()) {
                if (random() % 3 == 0)
                    chosen.append(record);
            }
            list.setSelectedObjects(chosen);
            // Skips the comparison below, because selectedBefore no longer says what should be
            // selected.
            continue;
        }
        }
        // No event loop runs in this test, so the pending changes are handed out here before the
        // list is compared.
        store->processPendingChanges();

        QList<Variation*> expected;
        // Walking made in order puts a revived record back in its old place. After r0a, r1b and
        // r2a, deleting r0a and undoing gives r0a, r1b, r2a again, or r0a, r2a under the filter.
        for (Variation* record : made) {
            if (!record->isDeleted() && (!filtered || passes(*record)))
                expected.append(record);
        }
        ASSERT_EQ(list.arrangedObjects(), expected) << "step " << step;
        QList<Variation*> stillSelected;
        // Only records selected before the step can be selected after it. A new or revived record
        // comes in unselected.
        for (Variation* record : selectedBefore) {
            if (expected.contains(record))
                stillSelected.append(record);
        }
        ASSERT_EQ(list.selectedObjects(), stillSelected) << "step " << step;
    }
}

TEST(GMVariationsArrayController, AddingDropsTheFilterAndSelectsAndRemovingDeletes)
{
    auto store = memoryStore();
    GMVariationsArrayController list;
    list.setContent(store.get());
    Variation* first = insert(store.get(), QStringLiteral("first"));
    Variation* second = insert(store.get(), QStringLiteral("second"));
    list.setFilterPredicate([](const Variation& record) { return record.name() == QStringLiteral("first"); });
    ASSERT_EQ(list.arrangedObjects(), QList<Variation*>{first});

    QSignalSpy selectionChanges(&list, &GMVariationsArrayController::selectionDidChange);
    // The name does not pass the filter, so the record would stay hidden if addObject kept the
    // filter.
    Variation* added = insert(store.get(), QStringLiteral("added"));
    list.addObject(added);
    EXPECT_FALSE(list.hasFilterPredicate());
    EXPECT_EQ(list.arrangedObjects(), (QList<Variation*>{first, second, added}));
    EXPECT_EQ(list.selectedObjects(), QList<Variation*>{added});
    // Dropping the filter and selecting the new record together announce one change, not two.
    EXPECT_EQ(selectionChanges.count(), 1);

    list.setSelectedObjects({added, first});
    EXPECT_EQ(list.selectedObjects(), (QList<Variation*>{first, added})) << "in row order";
    EXPECT_EQ(list.lastSelectedObject(), added);
    // The selected rows are 0 and 2 with the kept record between them. Removing row 0 moves the
    // other one to row 1, so the indexes must not be applied one by one as they stand.
    list.removeObjectsAtArrangedObjectIndexes(list.selectionIndexes());
    EXPECT_TRUE(first->isDeleted());
    EXPECT_TRUE(added->isDeleted());
    EXPECT_EQ(list.arrangedObjects(), QList<Variation*>{second});
    EXPECT_TRUE(list.selectedObjects().isEmpty());
    EXPECT_EQ(list.lastSelectedObject(), nullptr);

    // A list without content is empty, and so is one whose store goes away.
    list.setContent(nullptr);
    EXPECT_EQ(list.rowCount(), 0);
    list.setContent(store.get());
    EXPECT_EQ(list.rowCount(), 1);
    // The list still points at this context, so it must let go of it as the context is destroyed.
    store.reset();
    EXPECT_EQ(list.rowCount(), 0);
}

// A name that looks like markup is shown as it is in the row's tooltip.
TEST(GMVariationsArrayController, TooltipsShowNamesAsTheyAre)
{
    auto store = memoryStore();
    GMVariationsArrayController list;
    list.setContent(store.get());
    insert(store.get(), QStringLiteral("<h1>Big</h1><img src=x>"));
    store->processPendingChanges();
    ASSERT_EQ(list.rowCount(), 1);
    const QString tip = list.data(list.index(0, 0), Qt::ToolTipRole).toString();
    QTextDocument shown;
    // Parsing turns an escaped &lt;h1&gt; back into the text <h1>. An unescaped name would become
    // a real heading, and the plain text would have lost its tags.
    shown.setHtml(tip); // as a tooltip renders text that looks like markup
    EXPECT_EQ(shown.toPlainText(), QStringLiteral("<h1>Big</h1><img src=x>"));
}
