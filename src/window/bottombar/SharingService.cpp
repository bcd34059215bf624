#include "SharingService.h"

#include "AlertPresenter.h"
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
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent>

namespace {

QString safeBaseName(const SharingService::Items& items)
{
    QString name = QFileInfo(items.baseName).completeBaseName();
    name.remove(QLatin1Char('/'));
    return name.isEmpty() ? QCoreApplication::translate("SharingService", "Framed picture") : name;
}

// Writes the picture on a worker, then calls back on the main thread.
void writeInBackground(QObject* context, const QImage& image, const QString& path,
                       std::function<void(bool ok, const QString& error)> done)
{
    auto* watcher = new QFutureWatcher<QString>(context);
    QObject::connect(watcher, &QFutureWatcher<QString>::finished, watcher, [watcher, done] {
        const QString error = watcher->result();
        watcher->deleteLater();
        done(error.isEmpty(), error);
    });
    watcher->setFuture(QtConcurrent::run([image, path] {
        QString error;
        bool written = false;
        QString failure;
        if (!WorkerGuard::run("Writing the shared picture",
                              [&] { written = SharingService::writeImage(image, path, &error); }, &failure))
            error = QCoreApplication::translate("SharingService", "The picture could not be written: %1.").arg(failure);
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
        QGuiApplication::clipboard()->setMimeData(data);
        completion(true, {});
    }
};

// ---- Save As ----

// The dialog of a saved copy. A typed name whose extension names a format
// the copy can be written in keeps it, and the copy is written in that
// format; any other name gets the extension of the chosen file type added.
// Replacing a file is asked about without waiting in the dialog's handler.
// The name decided on is the one the dialog answers (fileSelected): Qt's
// dialog would answer the name as typed, as it never changes the name field
// while the field has the focus.
class SaveCopyDialog : public QFileDialog {
public:
    SaveCopyDialog(QWidget* parent, const QString& caption, AlertPresenter& alerts)
        : QFileDialog(parent, caption), m_alerts(alerts)
    {
        setOption(QFileDialog::DontConfirmOverwrite, true);
    }

    void accept() override
    {
        QString path = selectedFiles().value(0);
        QFileInfo info(path);
        if (m_asking)
            return;
        if (path.isEmpty() || info.isDir()) {
            QFileDialog::accept(); // no name, or a folder to open: the dialog's own handling
            return;
        }
        if (!SharingService::writableExtensions().contains(info.suffix().toLower())) {
            const QString extension = extensionOfFilter(selectedNameFilter());
            if (!extension.isEmpty()) {
                path += QLatin1Char('.') + extension;
                info = QFileInfo(path);
            }
        }
        if (!info.exists()) {
            choose(path);
            return;
        }
        m_asking = true;
        QPointer<SaveCopyDialog> guard(this);
        m_alerts.show(
            QCoreApplication::translate("SharingService", "“%1” already exists. Do you want to replace it?")
                .arg(info.fileName()),
            QCoreApplication::translate("SharingService", "Replacing it will overwrite its current contents."),
            {QCoreApplication::translate("SharingService", "Cancel"),
             QCoreApplication::translate("SharingService", "Replace")},
            AlertPresenter::Style::Warning, [guard, path](int answer) {
                if (!guard)
                    return;
                guard->m_asking = false;
                if (answer == 1 && guard->isVisible())
                    guard->choose(path);
            });
    }

    // "JPEG image (*.jpg *.jpeg)" -> "jpg"
    static QString extensionOfFilter(const QString& filter)
    {
        const qsizetype star = filter.indexOf(QLatin1String("*."));
        if (star < 0)
            return {};
        QString extension = filter.mid(star + 2);
        const qsizetype end = extension.indexOf(QRegularExpression(QStringLiteral("[ )]")));
        return end < 0 ? extension : extension.left(end);
    }

private:
    void choose(const QString& path)
    {
        selectFile(path);
        emit fileSelected(path);
        QDialog::accept();
    }

    AlertPresenter& m_alerts;
    bool m_asking = false; // an alert about replacing a file is open
};

class SaveAsService : public SharingService {
public:
    explicit SaveAsService(AlertPresenter& alerts) : m_alerts(alerts) {}
    QString title() const override { return QCoreApplication::translate("SharingService", "Save As…"); }
    void perform(const Items& items, QWidget* parent, Completion completion) override
    {
        auto* dialog = new SaveCopyDialog(parent ? parent->window() : nullptr,
                                          QCoreApplication::translate("SharingService", "Save a Copy"), m_alerts);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Qt's own dialog, so a typed name is checked as above on every desktop.
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        const QStringList filters{QCoreApplication::translate("SharingService", "PNG image (*.png)"),
                                  QCoreApplication::translate("SharingService", "JPEG image (*.jpg *.jpeg)"),
                                  QCoreApplication::translate("SharingService", "TIFF image (*.tiff *.tif)")};
        dialog->setNameFilters(filters);
        // The proposal is in the format asked for (PNG when none is).
        const QString format = items.format.toLower();
        QString filter = filters.first();
        for (const QString& candidate : filters) {
            if (candidate.contains(QStringLiteral("*.") + format + QLatin1Char(' '))
                || candidate.contains(QStringLiteral("*.") + format + QLatin1Char(')')))
                filter = candidate;
        }
        const QString extension = SaveCopyDialog::extensionOfFilter(filter);
        dialog->selectNameFilter(filter);
        dialog->setDefaultSuffix(extension);
        // A name typed without an extension gets the type chosen last.
        QObject::connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& chosen) {
            const QString suffix = SaveCopyDialog::extensionOfFilter(chosen);
            if (!suffix.isEmpty())
                dialog->setDefaultSuffix(suffix);
        });
        dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
        dialog->selectFile(safeBaseName(items) + QLatin1Char('.') + extension);
        dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        auto chosen = std::make_shared<bool>(false);
        const QImage image = items.image;
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [dialog, chosen, image, completion](const QString& path) {
            *chosen = true;
            writeInBackground(qApp, image, path, completion);
            Q_UNUSED(dialog);
        });
        QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen, completion](int) {
            if (!*chosen)
                completion(false, {});
        });
        dialog->open();
    }

private:
    AlertPresenter& m_alerts;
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
        const QString path = QDir(folder).filePath(safeBaseName(items) + QStringLiteral(".png"));
        writeInBackground(qApp, items.image, path, [path, completion](bool ok, const QString& error) {
            if (!ok) {
                completion(false, error);
                return;
            }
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
        const QString path = QDir(folder).filePath(safeBaseName(items) + QStringLiteral(".jpg"));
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

QList<std::shared_ptr<SharingService>> SharingService::availableServices(AlertPresenter& alerts)
{
    QList<std::shared_ptr<SharingService>> services{std::make_shared<CopyService>(),
                                                    std::make_shared<SaveAsService>(alerts),
                                                    std::make_shared<OpenService>()};
    const QString email = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!email.isEmpty())
        services.append(std::make_shared<EmailService>(email));
    return services;
}

QStringList SharingService::writableExtensions()
{
    return {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tif"),
            QStringLiteral("tiff")};
}

bool SharingService::writeImage(const QImage& image, const QString& path, QString* error)
{
    if (image.isNull()) {
        if (error)
            *error = QCoreApplication::translate("SharingService", "There is no picture to write.");
        return false;
    }
    // The file is what its name says, or is not written.
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "jpeg")
        format = "jpg";
    if (format == "tif")
        format = "tiff";
    if (format != "jpg" && format != "png" && format != "tiff") {
        if (error)
            *error = QCoreApplication::translate("SharingService",
                                                 "A picture can be written as PNG, JPEG or TIFF, not as “%1”.")
                         .arg(QFileInfo(path).fileName());
        return false;
    }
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
        pixels.fill(Qt::white);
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
