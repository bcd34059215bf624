#pragma once

#include <QString>
#include <functional>

class AlertPresenter;
class GMTemplate;
class QMRAnalytics;
class QUrl;

// The design report as the user asks for it: the design writes the PDF, and
// this opens it in the default application, tells the user where it is when
// nothing opens it, shows why when it could not be made, and counts the use.
class GMDesignReport {
public:
    // Opens a finished report; false when nothing could open it.
    using Opener = std::function<bool(const QUrl& url)>;
    // done gets the report's path on the main thread, or an empty string
    // after the user has been told what went wrong (through `alerts`). The
    // report opens with the opener its owner gives (the desktop's,
    // QDesktopServices, when empty). The use is counted in `analytics`, which,
    // like `alerts`, outlives the report's making.
    static void open(GMTemplate& design, AlertPresenter& alerts, QMRAnalytics& analytics,
                     std::function<void(const QString& path)> done = {}, Opener opener = {});
};
