#include "AlertPresenter.h"

#include "MessageBoxAlertPresenter.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTimer>

namespace {
QMutex g_mutex;
std::shared_ptr<AlertPresenter> g_shared;
} // namespace

int AlertPresenter::runAlert(const QString& title, const QString& message,
                             const QStringList& buttons, Style style)
{
    return runAlert(Alert{title, message, buttons, style});
}

void AlertPresenter::show(const Alert& alert, Answer answered)
{
    // Presenters that can show an alert without blocking override this; the
    // fallback runs the alert from a fresh pass of the event loop, never
    // inside the caller's handler.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, alert, answered = std::move(answered)] {
        const int index = runAlert(alert);
        if (answered)
            answered(index);
    });
}

void AlertPresenter::show(const QString& title, const QString& message, const QStringList& buttons,
                          Style style, Answer answered)
{
    show(Alert{title, message, buttons, style}, std::move(answered));
}

AlertPresenter& AlertPresenter::shared()
{
    QMutexLocker lock(&g_mutex);
    if (!g_shared)
        g_shared = std::make_shared<MessageBoxAlertPresenter>();
    return *g_shared;
}

void AlertPresenter::setShared(std::shared_ptr<AlertPresenter> presenter)
{
    QMutexLocker lock(&g_mutex);
    g_shared = std::move(presenter);
}
