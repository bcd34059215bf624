#include "AlertPresenter.h"

#include "MessageBoxAlertPresenter.h"

#include <QMutex>

namespace {
QMutex g_mutex;
std::shared_ptr<AlertPresenter> g_shared;
} // namespace

void AlertPresenter::show(const QString& title, const QString& message, const QStringList& buttons, Style style,
                          Answer answered)
{
    show(Alert{title, message, buttons, style, {}, {}, {}, {}}, std::move(answered));
}

AlertPresenter::Alert AlertPresenter::alertForError(const GMError& error)
{
    return Alert{error.localizedDescription, error.localizedRecoverySuggestion, {}, Style::Critical, {}, {}, {}, {}};
}

void AlertPresenter::presentError(const GMError& error, Answer answered)
{
    show(alertForError(error), std::move(answered));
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
    std::shared_ptr<AlertPresenter> previous;
    QMutexLocker lock(&g_mutex);
    previous = std::exchange(g_shared, std::move(presenter));
    lock.unlock(); // the old presenter goes without the lock held
}
