/*
 * Records alerts and errors instead of showing them, and takes scripted answers in the order they
 * were queued.
 */
#include "ScriptedAlertPresenter.h"

int ScriptedAlertPresenter::runAlert(const Alert& alert)
{
    alerts.append(alert);
    if (m_answers.empty())
        return 0;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void ScriptedAlertPresenter::show(const Alert& alert, Answer answered)
{
    const int answer = runAlert(alert);
    if (answered)
        answered(answer);
}

void ScriptedAlertPresenter::presentError(const GMError& error)
{
    errors.append(error);
}

ScriptedAlertPresenter& scriptedAlerts()
{
    // The cast is unchecked: the shared presenter must already be a scripted one.
    return static_cast<ScriptedAlertPresenter&>(AlertPresenter::shared());
}
