// The design report of GMTemplate: the layers' report dictionaries and the PDF.
#include "GMTemplate.h"

#include "GMExportResult.h"
#include "GMReportView.h"
#include "ThreadHelpers.h"
#include "WorkerGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QUuid>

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

void GMTemplate::createDesignReport(std::function<void(const QString& path, const QString& failure)> done)
{
    const auto finish = [done](const QString& path, const QString& failure) {
        if (done)
            done(path, failure);
    };
    const QString folder =
        QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder)) {
        finish(QString(), QCoreApplication::translate("GMTemplate", "The folder %1 could not be created.")
                              .arg(QDir::toNativeSeparators(folder)));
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
            GMExportResult drawn;
            const QImage picture = fitted.isEmpty() ? QImage() : snapshot->imageWithSize(fitted, &drawn);
            const GMReportView view(report, fitted, picture);
            QSaveFile file(path);
            // A picture that could not be drawn fails the report with its
            // reason (the one report the application gives).
            // Unbuffered, so a write that fails (a full disk) fails the commit
            // instead of being lost when a buffered file commits.
            if (!drawn) {
                reason = drawn.reason();
            } else if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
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
            if (!reason.isEmpty())
                finish(QString(), reason);
            else
                finish(path, QString());
        });
    });
}
