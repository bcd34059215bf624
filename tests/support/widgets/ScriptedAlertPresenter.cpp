#include "ScriptedAlertPresenter.h"

void ScriptedAlertPresenter::show(const Alert& alert, Answer answered)
{
    alerts.append(alert);
    answerOrKeep(std::move(answered));
}

void ScriptedAlertPresenter::presentError(const GMError& error, Answer answered)
{
    errors.append(error);
    // An error has one button: it takes no scripted answer.
    if (m_leaveOpen)
        m_open.push_back(std::move(answered));
    else if (answered)
        answered(0);
}

void ScriptedAlertPresenter::answerOrKeep(Answer answered)
{
    if (m_leaveOpen) {
        m_open.push_back(std::move(answered));
        return;
    }
    int answer = 0;
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    if (answered)
        answered(answer);
}

bool ScriptedAlertPresenter::answerOpenAlert(int buttonIndex)
{
    if (m_open.empty())
        return false;
    Answer answered = std::move(m_open.front());
    m_open.pop_front();
    if (answered)
        answered(buttonIndex);
    return true;
}

void ScriptedAlertPresenter::reset()
{
    alerts.clear();
    errors.clear();
    m_answers.clear();
    m_leaveOpen = false;
    // The answers left open go after the presenter is clear, so whatever
    // their ending does lands in the fresh state.
    const auto open = std::move(m_open);
    m_open.clear();
}

std::shared_ptr<ScriptedAlertPresenter> scriptedAlertsPointer()
{
    static const auto presenter = std::make_shared<ScriptedAlertPresenter>();
    return presenter;
}

ScriptedAlertPresenter& scriptedAlerts()
{
    return *scriptedAlertsPointer();
}
