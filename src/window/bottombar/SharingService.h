#pragma once

#include "ImageEncoding.h"

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AlertPresenter;
class GMDesignSnapshot;
class QWidget;

// One way this desktop offers of handing a picture on: copying it to the
// clipboard, saving a copy, opening it in the default viewer, attaching it to
// an e-mail. A service writes what it hands to other programs into a fresh
// temporary folder (removed when the application quits). The picture is
// encoded (and written) on a worker; when that takes a moment a panel over the
// window shows its progress and offers Cancel. The clipboard gets PNG bytes,
// so a paste in another program costs the main thread nothing.
// Main thread only.
class SharingService {
public:
    // What is shared: a text (a subject or caption) and the picture; the base
    // name names the files written for the picture; the format, as its
    // extension (an extension of the table of export formats; PNG when
    // empty), is the one a saved copy is proposed in. The design the picture
    // was drawn from gives the files its export metadata, quality and colour
    // profile, as a save does; without one the bare picture is written.
    struct Items {
        QString text;
        QImage image;
        QString baseName;
        QString format;
        std::shared_ptr<const GMDesignSnapshot> design;
    };
    // Called once on the main thread when the service ended: shared, or not
    // with a message for the user (an empty message for a cancel).
    using Completion = std::function<void(bool shared, const QString& error)>;

    virtual ~SharingService();
    virtual QString title() const = 0;
    // Starts handing the items on; dialogs open window-modal over the parent.
    virtual void perform(const Items& items, QWidget* parent, Completion completion) = 0;

    // The services of this desktop, made afresh: "Copy", "Save As…", "Open in
    // Viewer" and, when xdg-email is installed, "E-mail". A service that asks
    // the user something asks through `alerts`.
    static QList<std::shared_ptr<SharingService>> availableServices(AlertPresenter& alerts);
    // A source of services, asked each time they are offered
    // (availableServices unless the one that offers them is given another).
    using ServicesSource = std::function<QList<std::shared_ptr<SharingService>>(AlertPresenter& alerts)>;

    // The extensions of the formats a picture is written in, lower case.
    static QStringList writableExtensions();
    // The format of the path's extension (one of writableExtensions); none,
    // with a message, for any other extension.
    static std::optional<ImageFormat> formatForPath(const QString& path, QString* error = nullptr);
    // Encodes the picture through the design's export job (GMExportJob), so
    // with the metadata, quality and profile a save writes; without a design
    // the bare picture, a lossy format at quality 90. A format without
    // transparency gets the picture onto white; the others keep it. Reports
    // the percent of its rows read and stops when cancel answers true. None
    // when it is cancelled (no message) or fails (with a message).
    static std::optional<QByteArray> encodeImage(const QImage& image, ImageFormat format, QString* error,
                                                 std::function<void(double percent)> progress = {},
                                                 std::function<bool()> cancel = {},
                                                 const std::shared_ptr<const GMDesignSnapshot>& design = {});
    // Encodes the picture in the format of the path's extension and writes it
    // atomically, on the calling thread; false with a message, and nothing
    // written, for an extension of no format it writes.
    static bool writeImage(const QImage& image, const QString& path, QString* error,
                           const std::shared_ptr<const GMDesignSnapshot>& design = {});
};
