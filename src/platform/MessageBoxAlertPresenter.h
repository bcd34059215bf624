#pragma once

#include "AlertPresenter.h"

// Shows alerts as application-modal message boxes with plain text.
// Must be called on the main thread.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    using AlertPresenter::runAlert;
    int runAlert(const Alert& alert) override;
    void presentError(const GMError& error) override;
};
