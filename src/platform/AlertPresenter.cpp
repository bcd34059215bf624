#include "AlertPresenter.h"

#include "MessageBoxAlertPresenter.h"

#include <QMutex>

namespace {
QMutex g_mutex;
std::shared_ptr<AlertPresenter> g_shared;
} // namespace

int AlertPresenter::runAlert(const QString& title, const QString& message,
                             const QStringList& buttons, Style style)
{
    return runAlert(Alert{title, message, buttons, style});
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
