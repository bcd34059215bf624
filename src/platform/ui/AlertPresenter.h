#pragma once

#include "GMError.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

// The one way the program shows alerts and errors. Nothing waits for an
// alert: show() returns at once and the answer arrives later through a
// callback, so an alert may be asked for from any handler (socket, timer,
// store, network, window activation, start-up) without the program running
// inside itself. The program makes one presenter in main(), which shows
// message boxes one at a time, and hands it to every part that shows alerts
// (through the application's context and the makers of each part); tests hand
// theirs one with scripted answers. Main thread only.
class AlertPresenter {
public:
    enum class Style { Warning, Informational, Critical };

    struct Alert {
        QString title;       // the bold message text
        QString message;     // the informative text below it
        QStringList buttons; // first is the default button; empty means one "OK"
        Style style = Style::Warning;
        // What the alert is about, when that is a file: its full path. It is
        // shown shortened in the middle above the message, and in full in the
        // details.
        QString subject;
        // Longer text behind "Show Details…".
        QString details;
        // Alerts that say the same thing about different files name the
        // sentence for several of them, "%1 files could not be opened" (%1 is
        // the number). One of them arriving while another is up or waiting
        // joins it, and the one alert then lists every file with its message.
        // Only alerts without a choice (one button) are joined.
        QString mergedTitle;
        // The window the alert belongs to (it then blocks only that window);
        // by default the active window, else the whole application.
        QPointer<QWidget> window;
    };

    // Receives the index of the button pressed (0 = first), on the main thread.
    // An alert that goes away unanswered (its window closed) answers as Escape
    // does: the second button when there are several, else the first.
    using Answer = std::function<void(int buttonIndex)>;

    virtual ~AlertPresenter() = default;

    // Shows the alert without waiting for it: the call returns at once and
    // `answered` runs later with the button pressed, never inside this call's
    // caller. An alert saying exactly what one already up or waiting says is
    // not shown twice (both answers arrive).
    virtual void show(const Alert& alert, Answer answered = {}) = 0;
    void show(const QString& title, const QString& message, const QStringList& buttons = {},
              Style style = Style::Warning, Answer answered = {});
    // Shows the error as a critical alert (its description, then its recovery
    // suggestion), without waiting either.
    virtual void presentError(const GMError& error, Answer answered = {});

    // The alert an error is shown as.
    static Alert alertForError(const GMError& error);

    // A window whose controls must answer whatever alert is up (a long task's
    // window with its Cancel): an alert over it stands without blocking it.
    static void setNeverBlocked(QWidget* window);
    static bool isNeverBlocked(const QWidget* window);
};
