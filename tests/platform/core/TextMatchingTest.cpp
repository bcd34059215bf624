/*
 * Checks two kinds of text rule with tables of cases: comparison that ignores case and accents,
 * and the test that a GUID can serve as a plain file name. The two share no state, and each row
 * stands alone.
 */
#include "GuidCheck.h"
#include "TextMatching.h"

#include <gtest/gtest.h>

TEST(TextMatching, FoldsCaseAndAccentsOnBothSides)
{
    struct Case {
        const char* text;
        const char* part;
        bool contains;
    } cases[] = {
        {"Oak", "oa", true},   {"Boat", "oa", true}, {"Ōak", "oa", true},  {"oak", "ŌA", true},
        {"Crème", "CREME", true}, {"Pine", "oa", false}, {"", "", true},
    };
    // Folding applies to the text and the part alike, so "oak" contains "ŌA". An empty part is
    // found even in empty text.
    for (const Case& c : cases)
        EXPECT_EQ(ContainsFolded(QString::fromUtf8(c.text), QString::fromUtf8(c.part)), c.contains)
            << c.text << " / " << c.part;
    EXPECT_TRUE(EqualsFolded(QStringLiteral("Ōak"), QStringLiteral("oak")));
}

TEST(GuidCheck, AcceptsOnlyPlainStemsWithAnOptionalExtension)
{
    // The edges are a stem of 64 characters against 65 and an extension of 10 against 11. The rows
    // with a zero character matter because a check that stopped there would see only "abc" or
    // "abc.png".
    struct Case {
        QString guid;
        bool safe;
    } cases[] = {
        {QStringLiteral("5F0C5B1E-6A3B-4F0E-9C1D-0123456789AB"), true},
        {QStringLiteral("5F0C5B1E-6A3B-4F0E-9C1D-0123456789AB.PNG"), true},
        {QStringLiteral("abc.jpg"), true},
        {QString(64, QLatin1Char('a')), true},
        {QString(65, QLatin1Char('a')), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QString(), false},
        {QStringLiteral(".hidden"), false},
        {QStringLiteral("a."), false},
        {QStringLiteral("a.b.c"), false},
        {QStringLiteral("a b"), false},
        {QStringLiteral("ab\ncd"), false},
        {QStringLiteral("abc") + QChar(0) + QStringLiteral("x"), false},
        {QStringLiteral("abc.png") + QChar(0), false},
        {QStringLiteral("ab%2F"), false},
        {QStringLiteral("a.1234567890"), true},
        {QStringLiteral("a.12345678901"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsSafeGUID(c.guid), c.safe) << c.guid.toStdString();
}
