// The design report of GMTemplate: the layers' report dictionaries and the PDF.
#include "GMTemplate.h"

#include "AlertPresenter.h"
#include "GMReportView.h"
#include "QMRAnalytics.h"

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

QString GMTemplate::createDesignReport()
{
    const QString folder =
        QDir(QDir::tempPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder)) {
        presentReportError(QCoreApplication::translate("GMTemplate", "The folder %1 could not be created.")
                               .arg(QDir::toNativeSeparators(folder)));
        return QString();
    }
    const QString path = QDir(folder).filePath(QStringLiteral("Gildmark Report.pdf"));

    const GMReportView view(*this);
    QSaveFile file(path);
    QString reason;
    // Unbuffered, so a write that fails (a full disk) fails the commit instead
    // of being lost when a buffered file commits.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        reason = file.errorString();
    } else if (!view.writePDF(&file, &reason)) {
        file.cancelWriting();
    } else if (!file.commit()) {
        reason = file.errorString();
    }
    if (!reason.isEmpty()) {
        presentReportError(reason);
        return QString();
    }

    if (reportOpener())
        reportOpener()(QUrl::fromLocalFile(path));
    QMRAnalytics::trackEvent(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Design Report")}});
    return path;
}
