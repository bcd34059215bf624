#pragma once

#include "GMError.h"

#include <QStringList>
#include <functional>
#include <memory>

// The one way the program shows alerts and errors. The application installs a
// presenter that shows message boxes; tests install one with scripted answers.
class AlertPresenter {
public:
    enum class Style { Warning, Informational, Critical };

    struct Alert {
        QString title;       // the bold message text
        QString message;     // the informative text below it
        QStringList buttons; // first is the default button; empty means one "OK"
        Style style = Style::Warning;
    };

    // Receives the index of the button pressed (0 = first), on the main thread.
    using Answer = std::function<void(int buttonIndex)>;

    virtual ~AlertPresenter() = default;

    // Shows the alert without waiting for it: the call returns at once and
    // `answered` runs later with the button pressed. This is the form to use
    // from any handler (socket, timer, store, network, window activation).
    virtual void show(const Alert& alert, Answer answered = {});
    void show(const QString& title, const QString& message, const QStringList& buttons = {},
              Style style = Style::Warning, Answer answered = {});

    // Shows the alert modally; answers the index of the button pressed (0 = first).
    virtual int runAlert(const Alert& alert) = 0;
    virtual void presentError(const GMError& error) = 0;

    // Convenience: an alert with a title, a message and the given buttons.
    int runAlert(const QString& title, const QString& message,
                 const QStringList& buttons = {}, Style style = Style::Warning);

    static AlertPresenter& shared();
    static void setShared(std::shared_ptr<AlertPresenter> presenter);
};
