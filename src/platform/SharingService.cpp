/*
 * Hands a picture to the clipboard, a file the user picks, the default viewer or an e-mail
 * program. A caller takes services from availableServices and calls perform, whose outcome arrives
 * through the completion callback. Apart from the clipboard copy, each service settles on a path
 * and passes it to writeInBackground, which runs writeImage on a worker and resumes the service
 * once the file is written or has failed. The suffix of that path alone selects the encoding.
 */
#include "SharingService.h"

#include "FileWriting.h"
#include "TemporaryFolders.h"
#include "WorkerGuard.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

namespace {

// Kept inside a function so it exists before its first use, and returned by reference so the
// setter can assign to it. An empty function means no override.
std::function<QList<std::shared_ptr<SharingService>>()>& servicesOverride()
{
    static std::function<QList<std::shared_ptr<SharingService>>()> services;
    return services;
}

QString safeBaseName(const SharingService::Items& items)
{
    // Folders and the last suffix go: "photos/trip.v2.jpg" becomes "trip.v2", ready for a service
    // to append its own suffix.
    QString name = QFileInfo(items.baseName).completeBaseName();
    name.remove(QLatin1Char('/'));
    return name.isEmpty() ? QCoreApplication::translate("SharingService", "Framed picture") : name;
}

// Writes the picture on a worker, then calls back on the main thread.
void writeInBackground(QObject* context, const QImage& image, const QString& path,
                       std::function<void(bool ok, const QString& error)> done)
{
    // The context owns the watcher, so if the context is destroyed before the write ends, done is
    // not called.
    auto* watcher = new QFutureWatcher<QString>(context);
    // Connected before setFuture, so a write that ends at once cannot finish unheard.
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, watcher, [watcher, done] {
        const QString error = watcher->result();
        watcher->deleteLater();
        done(error.isEmpty(), error);
    });
    // The image and path are captured by value because the caller's own have usually gone out of
    // scope when the worker runs. The future carries just a string, with empty meaning success.
    watcher->setFuture(QtConcurrent::run([image, path] {
        QString error;
        bool written = false;
        QString failure;
        if (!WorkerGuard::run("Writing the shared picture",
                              [&] { written = SharingService::writeImage(image, path, &error); }, &failure))
            error = QCoreApplication::translate("SharingService", "The picture could not be written: %1.").arg(failure);
        // A failure without a reason still needs some text here, since an empty string would be
        // read as success.
        if (!written)
            return error.isEmpty() ? QStringLiteral("The picture could not be written.") : error;
        return QString();
    }));
}

// ---- Copy ----

class CopyService : public SharingService {
public:
    QString title() const override { return QCoreApplication::translate("SharingService", "Copy"); }
    void perform(const Items& items, QWidget*, Completion completion) override
    {
        auto* data = new QMimeData;
        data->setImageData(items.image);
        // The clipboard takes ownership of data.
        QGuiApplication::clipboard()->setMimeData(data);
        completion(true, {});
    }
};

// ---- Save As ----

class SaveAsService : public SharingService {
public:
    QString title() const override { return QCoreApplication::translate("SharingService", "Save As…"); }
    void perform(const Items& items, QWidget* parent, Completion completion) override
    {
        // Allocated on the heap because perform returns while the dialog is still open;
        // WA_DeleteOnClose frees it.
        auto* dialog = new QFileDialog(parent ? parent->window() : nullptr,
                                       QCoreApplication::translate("SharingService", "Save a Copy"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setNameFilters({QCoreApplication::translate("SharingService", "PNG image (*.png)"),
                                QCoreApplication::translate("SharingService", "JPEG image (*.jpg *.jpeg)"),
                                QCoreApplication::translate("SharingService", "TIFF image (*.tif *.tiff)")});
        // A name typed without a suffix, such as "trip", becomes "trip.png", so writeImage has a
        // suffix to go by.
        dialog->setDefaultSuffix(QStringLiteral("png"));
        dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
        dialog->selectFile(safeBaseName(items) + QStringLiteral(".png"));
        // Window modality needs a parent window to block; without one the dialog blocks the whole
        // application.
        dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        // Shared by both handlers, which each hold a copy of the pointer. It relies on
        // fileSelected being emitted before finished: an accepted dialog has set it by then, and
        // completion is left to the background write.
        auto chosen = std::make_shared<bool>(false);
        const QImage image = items.image;
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [dialog, chosen, image, completion](const QString& path) {
            *chosen = true;
            writeInBackground(qApp, image, path, completion);
            Q_UNUSED(dialog);
        });
        QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen, completion](int) {
            // Cancelling reports false with an empty message, which sets it apart from a failed
            // write, where the message has text.
            if (!*chosen)
                completion(false, {});
        });
        dialog->open();
    }
};

// ---- Open in the default viewer ----

class OpenService : public SharingService {
public:
    QString title() const override { return QCoreApplication::translate("SharingService", "Open in Viewer"); }
    void perform(const Items& items, QWidget*, Completion completion) override
    {
        const QString folder = TemporaryFolders::makeFolder();
        if (folder.isEmpty()) {
            completion(false, QCoreApplication::translate("SharingService", "No temporary folder could be made."));
            return;
        }
        // PNG keeps transparency and loses no detail.
        const QString path = QDir(folder).filePath(safeBaseName(items) + QStringLiteral(".png"));
        // The viewer is started from the callback, so it finds a complete file. The file has to
        // outlive completion, because the viewer may read it later.
        writeInBackground(qApp, items.image, path, [path, completion](bool ok, const QString& error) {
            if (!ok) {
                completion(false, error);
                return;
            }
            // True means the desktop accepted the request, not that the picture is on screen.
            if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
                completion(false, QCoreApplication::translate("SharingService", "No application could open the picture."));
                return;
            }
            completion(true, {});
        });
    }
};

// ---- E-mail through xdg-email ----

class EmailService : public SharingService {
public:
    explicit EmailService(QString program) : m_program(std::move(program)) {}
    QString title() const override { return QCoreApplication::translate("SharingService", "E-mail"); }
    void perform(const Items& items, QWidget*, Completion completion) override
    {
        const QString folder = TemporaryFolders::makeFolder();
        if (folder.isEmpty()) {
            completion(false, QCoreApplication::translate("SharingService", "No temporary folder could be made."));
            return;
        }
        // The .jpg suffix makes writeImage encode at quality 90 and put transparent parts onto
        // white.
        const QString path = QDir(folder).filePath(safeBaseName(items) + QStringLiteral(".jpg"));
        // Copied into locals so the callback doesn't capture this: the service may be destroyed
        // while the write is running.
        const QString program = m_program;
        const QString text = items.text;
        writeInBackground(qApp, items.image, path, [program, text, path, completion](bool ok, const QString& error) {
            if (!ok) {
                completion(false, error);
                return;
            }
            // Arguments are passed as a list: no shell sees the text or the path.
            const QStringList arguments{QStringLiteral("--subject"), text, QStringLiteral("--body"), text,
                                        QStringLiteral("--attach"), path};
            // The program runs on independently, so success means it was started; whether the mail
            // is sent remains unknown.
            if (!QProcess::startDetached(program, arguments)) {
                completion(false, QCoreApplication::translate("SharingService", "The e-mail program could not be started."));
                return;
            }
            completion(true, {});
        });
    }

private:
    QString m_program;
};

} // namespace

SharingService::~SharingService() = default;

QList<std::shared_ptr<SharingService>> SharingService::availableServices()
{
    // The override is called on each request and its list replaces the built-in one entirely,
    // e-mail included.
    if (servicesOverride())
        return servicesOverride()();
    QList<std::shared_ptr<SharingService>> services{std::make_shared<CopyService>(), std::make_shared<SaveAsService>(),
                                                    std::make_shared<OpenService>()};
    // Looked up on each call, so the e-mail entry appears only while the program is found on the
    // search path.
    const QString email = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!email.isEmpty())
        services.append(std::make_shared<EmailService>(email));
    return services;
}

void SharingService::setAvailableServicesOverride(std::function<QList<std::shared_ptr<SharingService>>()> services)
{
    servicesOverride() = std::move(services);
}

bool SharingService::writeImage(const QImage& image, const QString& path, QString* error)
{
    // Checked first, so a null image gets a clear message and the target is left alone.
    if (image.isNull()) {
        if (error)
            *error = QCoreApplication::translate("SharingService", "There is no picture to write.");
        return false;
    }
    // Lower-cased and folded to one spelling per format: "Trip.JPEG" gives "jpg" and "scan.TIF"
    // gives "tiff". The comparisons below depend on that.
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "jpeg")
        format = "jpg";
    if (format == "tif")
        format = "tiff";
    // Any other suffix, or none, gets PNG data; the path itself is not changed.
    if (format != "jpg" && format != "png" && format != "tiff")
        format = "png";
    // The encoding is built in memory, so an encoder failure is known before the target file is
    // touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpg")
        writer.setQuality(90);
    // JPEG has no transparency: the picture goes onto white.
    QImage pixels = image;
    if (format == "jpg" && image.hasAlphaChannel()) {
        pixels = QImage(image.size(), QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so the white has to be laid down before the
        // picture is blended over it.
        pixels.fill(Qt::white);
        // The painter is scoped to this block so that it has finished with pixels before the
        // writer reads them.
        QPainter painter(&pixels);
        painter.drawImage(0, 0, image);
    }
    if (!writer.write(pixels)) {
        if (error)
            *error = writer.errorString();
        return false;
    }
    return WriteFileAtomically(path, bytes, error);
}
