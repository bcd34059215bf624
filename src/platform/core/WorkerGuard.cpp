/*
 * Runs a body of work so that an exception becomes a log line and a reason text instead of leaving
 * the thread. run() does this on the calling thread, and start() queues a pool task that goes
 * through run() for both the body and the failure callback.
 */
#include "WorkerGuard.h"

#include "WorkerThreads.h"

#include <QCoreApplication>
#include <QException>
#include <QThreadPool>
#include <QtDebug>

#include <exception>
#include <new>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("WorkerGuard", text);
}

// The reason an exception gives; what QtConcurrent wrapped is unwrapped first.
QString reasonOf(const std::exception_ptr& thrown)
{
    // The order of the handlers matters: QUnhandledException and std::bad_alloc both derive from
    // std::exception, so its handler would take them if it came first.
    try {
        std::rethrow_exception(thrown);
    } catch (const QUnhandledException& wrapped) {
        if (wrapped.exception())
            return reasonOf(wrapped.exception());
        return tr("it stopped on an unknown error");
    } catch (const std::bad_alloc&) {
        return tr("there was not enough memory");
    } catch (const std::exception& error) {
        const QString text = QString::fromLocal8Bit(error.what());
        return text.isEmpty() ? tr("it stopped on an unknown error") : text;
    } catch (...) {
        return tr("it stopped on an unknown error");
    }
}

} // namespace

bool WorkerGuard::run(const char* what, const std::function<void()>& body, QString* failure)
{
    if (!body)
        return true;
    std::exception_ptr thrown;
    try {
        body();
        return true;
    } catch (...) {
        thrown = std::current_exception();
    }
    // Told outside the handler: what it says needs memory, which may just
    // have run out.
    QString reason;
    try {
        reason = reasonOf(thrown);
        qWarning().noquote() << QStringLiteral("%1 failed: %2").arg(QString::fromUtf8(what), reason);
    } catch (...) {
        // Even the report could not be made; the caller still gets false, with an empty reason.
        reason.clear();
    }
    if (failure)
        *failure = reason;
    return false;
}

void WorkerGuard::start(const char* what, std::function<void()> body,
                        std::function<void(const QString& failure)> onFailure, QThreadPool* pool)
{
    if (!body)
        return;
    if (!pool)
        pool = WorkerThreads::pool(WorkerThreads::Kind::Background);
    // Only the pointer what is captured, so its text must live until the task has run, as a string
    // literal does.
    pool->start([what, body = std::move(body), onFailure = std::move(onFailure), pool] {
        WorkerThreads::enterPool(pool);
        QString failure;
        // The callback may throw as well, so it gets the same guard; its failure is only logged.
        if (!run(what, body, &failure) && onFailure)
            run(what, [&] { onFailure(failure); });
    });
}
