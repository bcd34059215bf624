#include "ModifierRelay.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QSignalSpy>

namespace {

// One key event as the platform delivers it (QTest would add presses and
// releases of the modifier keys around it).
void send(QWidget* widget, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(type, key, modifiers);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

TEST(ModifierRelay, ModifierKeysPressedInAnyWidgetOfTheWindowAreRelayedOncePerChange)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    QWidget otherWindow;
    ModifierRelay relay(&window);
    QSignalSpy spy(&relay, &ModifierRelay::flagsChanged);

    send(field, QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);                       // some platforms
    send(field, QEvent::KeyPress, Qt::Key_Shift, Qt::AltModifier | Qt::ShiftModifier); // others include the key
    send(field, QEvent::KeyPress, Qt::Key_A, Qt::AltModifier | Qt::ShiftModifier);     // not a modifier key
    send(field, QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier | Qt::ShiftModifier);
    send(&otherWindow, QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);        // another window
    send(field, QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier);

    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy[0][0].value<Qt::KeyboardModifiers>(), Qt::AltModifier);
    EXPECT_EQ(spy[1][0].value<Qt::KeyboardModifiers>(), Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(spy[2][0].value<Qt::KeyboardModifiers>(), Qt::ShiftModifier);
    EXPECT_EQ(spy[3][0].value<Qt::KeyboardModifiers>(), Qt::NoModifier);
    EXPECT_EQ(relay.modifiers(), Qt::NoModifier);
}

// Nothing asks the display server for the keyboard (a round trip that a busy
// server makes long): the pointer's events and other keys carry the
// modifiers held, so a change made in another application shows with the
// first of them in the window.
TEST(ModifierRelay, ThePointersEventsAndOtherKeysCarryTheModifiersHeld)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    QWidget otherWindow;
    ModifierRelay relay(&window);
    QSignalSpy spy(&relay, &ModifierRelay::flagsChanged);
    const auto move = [](QWidget* widget, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(widget, &event);
    };

    move(field, Qt::AltModifier);                                             // Option went down elsewhere
    move(field, Qt::AltModifier);                                             // no change
    move(&otherWindow, Qt::NoModifier);                                       // another window
    send(field, QEvent::KeyPress, Qt::Key_B, Qt::AltModifier | Qt::ShiftModifier); // Shift as well
    move(field, Qt::NoModifier);                                              // both up elsewhere

    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy[0][0].value<Qt::KeyboardModifiers>(), Qt::AltModifier);
    EXPECT_EQ(spy[1][0].value<Qt::KeyboardModifiers>(), Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(spy[2][0].value<Qt::KeyboardModifiers>(), Qt::NoModifier);
}
