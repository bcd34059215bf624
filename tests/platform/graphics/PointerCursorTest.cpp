/*
 * Steps the application's one override cursor from open hand to closed hand to arrow, reading it
 * back from QGuiApplication after each change.
 */
#include "PointerCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(PointerCursor, HandsAreOneOverrideCursorAndTheArrowRemovesIt)
{
    PointerCursor::show(PointerCursor::Shape::OpenHand);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::OpenHandCursor);
    PointerCursor::show(PointerCursor::Shape::ClosedHand);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
    EXPECT_EQ(PointerCursor::current(), PointerCursor::Shape::ClosedHand);
    PointerCursor::show(PointerCursor::Shape::Arrow);
    // Null after a single arrow shows that the closed hand replaced the open one; a second stacked
    // override would still be showing here.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    PointerCursor::show(PointerCursor::Shape::Arrow);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(PointerCursor::current(), PointerCursor::Shape::Arrow);
}
