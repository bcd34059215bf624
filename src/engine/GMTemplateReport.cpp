// The design report of GMTemplate: the layers' report dictionaries and the PDF.
#include "GMTemplate.h"

#include "AlertPresenter.h"
#include "GMReportView.h"
#include "QMRAnalytics.h"
#include "ThreadHelpers.h"
#include "WorkerGuard.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QSaveFile>
#include <QUrl>
#include <QUuid>

namespace {

std::function<bool(const QUrl&)>& reportOpener()
{
    static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

void presentReportError(const QString& reason)
{
    GMError error;
    error.domain = GMError::kGildmarkDomain;
    error.code = 1;
    error.localizedDescription = QCoreApplication::translate("GMTemplate", "The design report could not be made.");
    error.localizedRecoverySuggestion = reason;
    AlertPresenter::shared().presentError(error);
}

} // namespace

QList<QVariantMap> GMTemplate::reportForRealSize() const
{
    return reportForRealSize(sizeOfPreFramedImageForWidth(realWidth()));
}

QList<QVariantMap> GMTemplate::reportForRealSize(const QSizeF& size) const
{
    QList<QVariantMap> reports;
    QSizeF current = size;
    doFromInnerLayer([&](const GMLayerPtr& layer) {
        reports.append(layer->reportForRealSize(current));
        current = layer->resultingRectForRect(QRectF(QPointF(0, 0), current)).size();
        return true;
    });
    return reports;
}

void GMTemplate::setReportOpener(std::function<bool(const QUrl&)> opener)
{
    reportOpener() = std::move(opener);
}

void GMTemplate::createDesignReport(std::function<void(const QString& path)> done)
{
    const auto finish = [done](const QString& path) {
        if (done)
            done(path);
    };
    const QString folder =
        QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder)) {
        presentReportError(QCoreApplication::translate("GMTemplate", "The folder %1 could not be created.")
                               .arg(QDir::toNativeSeparators(folder)));
        finish(QString());
        return;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("Gildmark Report.pdf"));

    // The blocks and the picture's size are read here; the picture is drawn
    // from a snapshot, and the page laid out and written, on a worker.
    const QList<QVariantMap> report = reportForRealSize();
    const QSizeF fitted = finalFramedRectFittingStartRect(QRectF(0, 0, GMReportView::kPageWidth, GMReportView::kPageWidth)).size();
    const std::shared_ptr<GMTemplate> snapshot = renderSnapshot();
    RunInBackground([snapshot, report, fitted, path, finish] {
        QString reason;
        QString failure;
        const bool ran = WorkerGuard::run("Making the design report", [&] {
            const QImage picture = fitted.isEmpty() ? QImage() : snapshot->imageWithSize(fitted);
            const GMReportView view(report, fitted, picture);
            QSaveFile file(path);
            // Unbuffered, so a write that fails (a full disk) fails the commit
            // instead of being lost when a buffered file commits.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                reason = file.errorString();
            } else if (!view.writePDF(&file, &reason)) {
                file.cancelWriting();
            } else if (!file.commit()) {
                reason = file.errorString();
            }
        }, &failure);
        if (!ran)
            reason = failure;
        RunOnMainThread(false, [path, reason, finish] {
            if (!reason.isEmpty()) {
                presentReportError(reason);
                finish(QString());
                return;
            }
            if (reportOpener() && !reportOpener()(QUrl::fromLocalFile(path))) {
                // Nothing opened it (no PDF viewer): the user still learns where it is.
                AlertPresenter::shared().show(
                    QCoreApplication::translate("GMTemplate", "The design report was written."),
                    QCoreApplication::translate("GMTemplate", "No application could open it. The report is “%1”.")
                        .arg(QDir::toNativeSeparators(path)),
                    {}, AlertPresenter::Style::Informational);
            }
            QMRAnalytics::trackEvent(QStringLiteral("Usage"),
                                     {{QStringLiteral("Action"), QStringLiteral("Design Report")}});
            finish(path);
        });
    });
}
