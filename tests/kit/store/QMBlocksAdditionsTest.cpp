/*
 * Exercises the fetch and count helpers, first on an in-memory store and then on contexts built
 * with a null store, where fetches fail. In the fixture, add() fills the context with Note records
 * and named() supplies the condition that the helpers turn into a predicate. Failures that a
 * context wants shown arrive through a signal and are collected in a list, so a test can check
 * both the answer and the number of messages. No test saves, so the helpers have to find records
 * that are merely inserted.
 */
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace {

class Note : public ManagedObject {};

// The static is filled on the first call and shared afterwards, so the fixture's context and its
// store are built on the same model object and not on two equal ones.
std::shared_ptr<const ObjectModel> noteModel()
{
    static const auto model = [] {
        std::vector<EntityDescription> entities;
        // Attributes and relationships are numbered separately, each from 0. Here children and
        // parent name one another as inverses, both ending at Note.
        entities.push_back(EntityDescription(QStringLiteral("Note"), [] { return new Note; })
                               .attribute(0, QStringLiteral("name"), AttributeType::String)
                               .attribute(1, QStringLiteral("date"), AttributeType::Date)
                               .toMany(0, QStringLiteral("children"), QStringLiteral("Note"), QStringLiteral("parent"))
                               .toOne(1, QStringLiteral("parent"), QStringLiteral("Note"), QStringLiteral("children")));
        return std::make_shared<const ObjectModel>(std::move(entities));
    }();
    return model;
}

class FetchHelpersTest : public testing::Test {
protected:
    FetchHelpersTest()
    {
        // Connected in the constructor body, when context and shownFailures both exist. A lambda
        // without a receiver object runs directly in the emitting call, so the list is up to date
        // as soon as a helper returns.
        QObject::connect(&context, &ManagedObjectContext::fetchFailureToShow,
                         [this](const GMError& error) { shownFailures.append(error); });
    }
    ManagedObjectContext context{noteModel(), ObjectStore::inMemory(noteModel())};
    QList<GMError> shownFailures;
    // The day is a day of January 2024 at midnight UTC. It is chosen apart from the order of the
    // calls, so tests can tell insertion order from date order.
    ManagedObject* add(const QString& name, int day)
    {
        ManagedObject* note = context.insertNewObject(QStringLiteral("Note"));
        note->setValueForKey(name, QStringLiteral("name"));
        note->setValueForKey(QDateTime(QDate(2024, 1, day), QTime(0, 0), QTimeZone::utc()), QStringLiteral("date"));
        return note;
    }
    // There are two layers: the helper calls the block to get a predicate, and the predicate then
    // judges single records. Both lambdas hold the name by value, because the caller's string is
    // usually a temporary.
    static PredicateBlock named(const QString& name)
    {
        return [name] { return Predicate([name](const ManagedObject& o) { return o.valueForKey(QStringLiteral("name")) == name; }); };
    }
};

} // namespace

TEST_F(FetchHelpersTest, EmptyBlockOrEmptyPredicateMatchesEveryRecord)
{
    add(QStringLiteral("a"), 1);
    add(QStringLiteral("b"), 2);
    EXPECT_EQ(fetchObjectsOfEntityNamed(&context, QStringLiteral("Note"), PredicateBlock())->size(), 2);
    EXPECT_EQ(fetchObjectsOfEntityNamed(&context, QStringLiteral("Note"), [] { return Predicate(); })->size(), 2);
    EXPECT_EQ(countObjectsOfEntityNamed(&context, QStringLiteral("Note"), {}), 2u);
    // The block has to run once per fetch, not once per record: with two notes stored the count is
    // still 1.
    int calls = 0;
    fetchObjectsOfEntityNamed(&context, QStringLiteral("Note"), [&] { ++calls; return Predicate(); });
    EXPECT_EQ(calls, 1);
}

TEST_F(FetchHelpersTest, SingleObjectFormsAnswerLastOrFirstInOrder)
{
    // Inserted with days 1, 9 and 5. Without a sort order the single-object form answers the last
    // record, day 5.
    add(QStringLiteral("same"), 1);
    ManagedObject* newest = add(QStringLiteral("same"), 9);
    ManagedObject* last = add(QStringLiteral("same"), 5);
    EXPECT_EQ(fetchOneObjectOfEntityNamed(&context, QStringLiteral("Note"), named(QStringLiteral("same"))), last);
    // The false asks for descending dates, so the order is 9, 5, 1 and the sorted form answers its
    // first record, day 9.
    EXPECT_EQ(fetchOneObjectOfEntityNamed(&context, QStringLiteral("Note"),
                                          {SortDescriptor{QStringLiteral("date"), false, {}}}, {}),
              newest);
    // These forms take a record in place of a context and entity name. The record itself is among
    // the results, hence 3 and not 2.
    EXPECT_EQ(objectsWithPredicateBlock(newest, named(QStringLiteral("same")))->size(), 3);
    EXPECT_EQ(countObjectsWithPredicateBlock(newest, named(QStringLiteral("same"))), 3u);
}

TEST_F(FetchHelpersTest, NoMatchGivesEmptyArrayAndNullObject)
{
    add(QStringLiteral("a"), 1);
    const auto none = fetchObjectsOfEntityNamed(&context, QStringLiteral("Note"), named(QStringLiteral("zz")));
    // No match is an empty list inside a filled optional, whereas a failed fetch gives an unfilled
    // one. The assertion must come first because the next line dereferences it.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(fetchOneObjectOfEntityNamed(&context, QStringLiteral("Note"), named(QStringLiteral("zz"))), nullptr);
    EXPECT_TRUE(shownFailures.isEmpty());
}

// A store that keeps failing is shown once per context, not at every fetch
// (a browser fetches again whenever its window comes to the front).
TEST(FetchHelpersErrors, ErrorsAreShownOncePerContextAndGiveEmptyAnswers)
{
    // Each context's failures to show are shown, as the application's stores do.
    QList<GMError> shown;
    const auto showFailures = [&shown](ManagedObjectContext& context) {
        QObject::connect(&context, &ManagedObjectContext::fetchFailureToShow,
                         [&shown](const GMError& error) { shown.append(error); });
    };
    ManagedObjectContext broken(noteModel(), nullptr);
    showFailures(broken);
    // A failed count answers the largest signed 64-bit value, which cannot be mistaken for a store
    // without matches.
    EXPECT_EQ(countObjectsOfEntityNamed(&broken, QStringLiteral("Note"), {}), 9223372036854775807ULL);
    EXPECT_EQ(shown.size(), 1);
    EXPECT_FALSE(fetchObjectsOfEntityNamed(&broken, QStringLiteral("Note"), {}).has_value());
    EXPECT_EQ(fetchOneObjectOfEntityNamed(&broken, QStringLiteral("Note"), {}), nullptr);
    EXPECT_EQ(shown.size(), 1);
    // Without a context there is nothing to signal through: the list is unfilled, the count is 0
    // and no message is added.
    EXPECT_FALSE(fetchObjectsOfEntityNamed(nullptr, QStringLiteral("Note"), {}).has_value());
    EXPECT_EQ(countObjectsOfEntityNamed(nullptr, QStringLiteral("Note"), {}), 0u);
    EXPECT_EQ(shown.size(), 1);
    // Another context says so once more; one already reported says nothing.
    ManagedObjectContext other(noteModel(), nullptr);
    showFailures(other);
    EXPECT_FALSE(fetchObjectsOfEntityNamed(&other, QStringLiteral("Note"), {}).has_value());
    EXPECT_EQ(shown.size(), 2);
    ManagedObjectContext reported(noteModel(), nullptr);
    showFailures(reported);
    // Puts the context in the state it would have after a first message, so its failing fetch
    // leaves the total at 2.
    reported.markFetchFailureShown();
    EXPECT_FALSE(fetchObjectsOfEntityNamed(&reported, QStringLiteral("Note"), {}).has_value());
    EXPECT_EQ(shown.size(), 2);
}
