#pragma once

#include "GMError.h"

#include <QStringList>

#include <functional>
#include <optional>

// What the application asks of the library update window, which lives in a
// layer above the application: the pending-update counts, showing the window,
// starting a run and stopping one before quitting. The application's context
// holds the maker of the real window (AppContext::Factories).
class LibraryUpdateWindowInterface {
public:
    virtual ~LibraryUpdateWindowInterface() = default;

    // The numbers of updated items (standard, then Vantor) as decimal texts, or
    // nullopt with *error when a request failed. Any thread but the main one;
    // blocks that thread while it asks the server.
    virtual std::optional<QStringList> checkUpdates(GMError* error) = 0;
    // Main thread.
    virtual void showWindow() = 0;
    virtual void startUpdating() = 0;
    virtual bool isUpdating() const = 0;
    // Cancels a run and any pending-update check and returns once they have
    // ended (for quitting; the main thread's events are not served meanwhile).
    // Nothing is written, and nothing starts afterwards.
    virtual void stopForQuit() = 0;
    // Called on the main thread whenever a run has ended, completed or
    // cancelled (what it stored is then in the library context).
    virtual void setRunEndedHandler(std::function<void()> ended) = 0;
};
