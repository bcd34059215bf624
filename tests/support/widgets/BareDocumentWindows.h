#pragma once

// Documents opened through the shared document controller in tests that need
// no real document window: each gets a plain 300 × 200 window (with what
// `furnish` puts into it), open failures go to the test's alert presenter, and
// the documents use the test's settings (which outlive them) and the shared
// analytics.
#include "AppSettings.h"
#include "GMDocumentController.h"
#include "QMRAnalytics.h"
#include "ScriptedAlertPresenter.h"
#include "XSDocument.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <functional>

namespace BareDocumentWindows {

inline void use(AppSettings& settings, std::function<void(XSDocument& document, QWidget* window)> furnish = {})
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    controller->setAlertPresenter(scriptedAlerts());
    controller->setDocumentSettings(settings, QMRAnalytics::sharedAnalytics());
    controller->setWindowFactory([furnish = std::move(furnish)](XSDocument& document) {
        auto* window = new QWidget;
        window->resize(300, 200);
        if (furnish)
            furnish(document, window);
        document.windowControllerDidLoadNib();
        return window;
    });
}

// Closes every document and their windows, and forgets the window maker.
inline void closeAll()
{
    GMDocumentController* controller = GMDocumentController::sharedDocumentController();
    controller->setLastDocumentCloseHandler({});
    controller->closeAllDocuments();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    controller->setWindowFactory({});
}

} // namespace BareDocumentWindows
