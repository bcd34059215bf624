#pragma once

#include "AlertPresenter.h"

#include <QList>
#include <deque>
#include <functional>
#include <memory>

// An alert presenter for tests: records every alert and error it is shown.
// By default it answers at once, inside show(), with the scripted button
// indexes (the first button when nothing is scripted; an error, which has
// one button, takes no scripted answer). Told to leave alerts
// open, it answers nothing until the test does, as a user who has not yet
// looked at the screen.
class ScriptedAlertPresenter : public AlertPresenter {
public:
    using AlertPresenter::show;
    void show(const Alert& alert, Answer answered = {}) override;
    void presentError(const GMError& error, Answer answered = {}) override;

    // Forgets every alert, error, scripted answer and open alert, and answers
    // at once again, as a presenter fresh for the next test.
    void reset();

    void scriptAnswer(int buttonIndex) { m_answers.push_back(buttonIndex); }

    // Alerts and errors stay open until answerOpenAlert() (off by default).
    void setLeavesAlertsOpen(bool open) { m_leaveOpen = open; }
    int openAlertCount() const { return int(m_open.size()); }
    // Answers the oldest open alert or error with the button; false when none is open.
    bool answerOpenAlert(int buttonIndex = 0);

    QList<Alert> alerts;
    QList<GMError> errors;

private:
    void answerOrKeep(Answer answered);

    std::deque<int> m_answers;
    bool m_leaveOpen = false;
    std::deque<Answer> m_open;
};

// The presenter the current test runs with: one for the whole test binary,
// cleared before every test, so that whatever a test builds may be handed it
// (and keep it) while the next test still starts from nothing.
ScriptedAlertPresenter& scriptedAlerts();
std::shared_ptr<ScriptedAlertPresenter> scriptedAlertsPointer();
