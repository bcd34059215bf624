/*
 * Alerts and errors sent through AlertPresenter::shared() land in the scripted presenter, which
 * keeps them in two separate lists and answers alerts from a script.
 */
#include "AlertPresenter.h"
#include "ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

TEST(AlertPresenter, ScriptedPresenterRecordsAndAnswers)
{
    scriptedAlerts().scriptAnswer(1);
    const int first = AlertPresenter::shared().runAlert("Quit anyway?", "A library update is running.",
                                                        {"Cancel", "Quit"});
    const int second = AlertPresenter::shared().runAlert("Done", "");
    AlertPresenter::shared().presentError({GMError::kGildmarkDomain, 1, "Image could not be opened", {}});

    EXPECT_EQ(first, 1);
    // The one scripted answer went to the first alert. Without another, the result is 0.
    EXPECT_EQ(second, 0);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 2);
    EXPECT_EQ(scriptedAlerts().alerts[0].buttons, QStringList({"Cancel", "Quit"}));
    ASSERT_EQ(scriptedAlerts().errors.size(), 1);
    EXPECT_EQ(scriptedAlerts().errors[0].code, 1);
}
