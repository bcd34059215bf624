/*
 * Has the design write its report, then opens the file or tells the user why there is none. The
 * outcome is handled in the callback given to createDesignReport(), where the caller's done runs
 * last on both branches.
 */
#include "GMDesignReport.h"

#include "AlertPresenter.h"
#include "GMTemplate.h"
#include "QMRAnalytics.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace {

void presentReportError(AlertPresenter& alerts, const QString& reason)
{
    GMError error;
    error.domain = GMError::kGildmarkDomain;
    error.code = 1;
    error.localizedDescription = QCoreApplication::translate("GMTemplate", "The design report could not be made.");
    error.localizedRecoverySuggestion = reason;
    alerts.presentError(error);
}

} // namespace

void GMDesignReport::open(GMTemplate& design, AlertPresenter& alerts, QMRAnalytics& analytics,
                          std::function<void(const QString& path)> done, Opener opener)
{
    // Calling an empty std::function throws, so the default is filled in before the lambda below
    // copies it.
    if (!opener)
        opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    // done and opener are copied because open() may have returned when this runs; the two
    // references need their objects alive until then.
    design.createDesignReport([done, &alerts, &analytics, opener](const QString& path, const QString& failure) {
        if (path.isEmpty()) {
            presentReportError(alerts, failure);
        } else {
            if (!opener(QUrl::fromLocalFile(path))) {
                // Nothing opened it (no PDF viewer): the user still learns where it is.
                alerts.show(
                    QCoreApplication::translate("GMTemplate", "The design report was written."),
                    QCoreApplication::translate("GMTemplate", "No application could open it. The report is “%1”.")
                        .arg(QDir::toNativeSeparators(path)),
                    {}, AlertPresenter::Style::Informational);
            }
            // Counted once the report exists, even if no application opened it.
            analytics.track(QStringLiteral("Usage"), {{QStringLiteral("Action"), QStringLiteral("Design Report")}});
        }
        if (done)
            done(path);
    });
}
