#pragma once

#include "AlertPresenter.h"

#include <QList>
#include <deque>

// An alert presenter for tests: records every alert and error it is shown and
// answers with scripted button indexes (the first button when nothing is scripted).
class ScriptedAlertPresenter : public AlertPresenter {
public:
    using AlertPresenter::runAlert;
    using AlertPresenter::show;
    int runAlert(const Alert& alert) override;
    // Records the alert and answers at once, as if the user had clicked.
    void show(const Alert& alert, Answer answered = {}) override;
    void presentError(const GMError& error) override;

    void scriptAnswer(int buttonIndex) { m_answers.push_back(buttonIndex); }

    QList<Alert> alerts;
    QList<GMError> errors;

private:
    std::deque<int> m_answers;
};

// The presenter the current test runs with (installed fresh before every test).
ScriptedAlertPresenter& scriptedAlerts();
