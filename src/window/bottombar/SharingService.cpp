/*
 * Turns a picture into encoded bytes and hands them to a destination: the clipboard, a file the
 * user names, the desktop's viewer or an e-mail program. The services share one path: perform
 * leads to prepareInBackground, directly or through writeInBackground, which runs encodeImage on a
 * worker and then reports back so that the service can do its last step. Completion receives
 * success, or false with a sentence for the user; false with an empty sentence means that the user
 * cancelled. Values the later steps need are captured by copy, because perform returns before the
 * work is done.
 */
#include "SharingService.h"

#include "AlertPresenter.h"
#include "DataProvidedImage.h"
#include "ExportFormat.h"
#include "FileWriting.h"
#include "GMExportJob.h"
#include "QMLongProcess.h"
#include "TemporaryFolders.h"
#include "WorkerGuard.h"

#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <atomic>

namespace {

// Reduces the proposed name to a bare file name without folder or last extension, so that a
// service can add its own: "trip/lake.2.jpg" gives "lake.2". A name with nothing left, such as
// ".jpg", falls back to the translated default.
QString safeBaseName(const SharingService::Items& items)
{
    QString name = QFileInfo(items.baseName).completeBaseName();
    name.remove(QLatin1Char('/'));
    return name.isEmpty() ? QCoreApplication::translate("SharingService", "Framed picture") : name;
}

// What a worker made of the picture for a service: the encoded bytes (for
// the clipboard) or the file written; else a cancel, or a failure with a
// sentence for the user.
struct Prepared {
    // Set as the worker's last step, so an early return leaves it false.
    bool ok = false;
    // Tells a cancel from a failure; a cancel gets no fallback sentence in error.
    bool cancelled = false;
    QString error;
    // Filled only when no path was given; after a file was written it stays empty.
    QByteArray bytes;
};

// Encodes the picture on a worker with the program's parallel encoder and,
// given a path, writes it there. When that takes a moment, a panel over the
// window shows the progress and offers Cancel. Then calls back on the main
// thread, which only hands on what was made.
void prepareInBackground(const QImage& image, const std::shared_ptr<const GMDesignSnapshot>& design,
                         ImageFormat format, const QString& path, QWidget* parent, const QString& title,
                         std::function<void(const Prepared&)> done)
{
    // The worker fills this and the finished block reads it afterwards, so it needs no lock. The
    // cancel flag is different: the panel may set it while the worker is reading it, hence the
    // atomic.
    auto prepared = std::make_shared<Prepared>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto process = QMLongProcess::create();
    // Progress is counted in percent, matching the 0 to 100 that the worker reports.
    process->setTotalCount(100);
    process->setWindowTitle(title);
    process->setProgressStringFormat(QCoreApplication::translate("SharingService", "Progress: %1%"));
    process->setWindowPopUpDelay(0.3);
    process->setProgressRefreshDelay(0.1);
    process->setModalWindow(parent ? parent->window() : nullptr);
    process->setCancelBlock([cancelled] { *cancelled = true; });
    process->setProcessFinishedBlock([prepared, done = std::move(done)] { done(*prepared); });
    // The worker's closure holds the process weakly, so the closure itself does not keep alive the
    // process that runs it. Progress that arrives after the process is gone is dropped.
    std::weak_ptr<QMLongProcess> weakProcess = process;
    process->runInBackground([image, design, format, path, prepared, cancelled, weakProcess] {
        // Clamped to the total count of 100 and then truncated, so 99.7 shows as 99 and a value
        // beyond the range cannot overrun the count.
        const auto progress = [weakProcess](double percent) {
            if (auto p = weakProcess.lock())
                p->setProgressCount(qint64(std::clamp(percent, 0.0, 100.0)));
        };
        const auto cancel = [cancelled] { return cancelled->load(); };
        QString failure;
        // The body reports through prepared, while run's own result says whether the body got
        // through; the two are combined below.
        const bool ran = WorkerGuard::run("Preparing the shared picture", [&] {
            QString error;
            std::optional<QByteArray> bytes = SharingService::encodeImage(image, format, &error, progress, cancel, design);
            // The flag is tested again after encoding, since a cancel may come once the bytes are
            // already complete. This is the last test: a cancel that arrives during the write
            // below no longer stops it, and the result counts as a success.
            if (!bytes || *cancelled) {
                prepared->cancelled = *cancelled;
                prepared->error = error;
                return;
            }
            if (!path.isEmpty()) {
                if (!WriteFileAtomically(path, *bytes, &error)) {
                    prepared->error = error;
                    return;
                }
            } else {
                prepared->bytes = std::move(*bytes);
            }
            prepared->ok = true;
        }, &failure);
        // A body that did not get through may have left a partial result, so it is reset here and
        // the reason is put into the user's sentence.
        if (!ran) {
            prepared->ok = false;
            prepared->bytes.clear();
            prepared->error = QCoreApplication::translate("SharingService", "The picture could not be written: %1.")
                                  .arg(failure);
        }
        // Makes sure a real failure carries a sentence, because callers take an empty one as a
        // cancel.
        if (!prepared->ok && !prepared->cancelled && prepared->error.isEmpty())
            prepared->error = QCoreApplication::translate("SharingService", "The picture could not be written.");
    });
}

// Writes the picture at the path in the format its extension names, as
// prepareInBackground does.
void writeInBackground(const QImage& image, const std::shared_ptr<const GMDesignSnapshot>& design, const QString& path,
                       QWidget* parent, std::function<void(bool ok, const QString& error)> done)
{
    // The format is settled before any work starts. With an extension that names no format, done
    // is called at once, before this function returns; otherwise it is called later, from the
    // finished block.
    QString error;
    const std::optional<ImageFormat> format = SharingService::formatForPath(path, &error);
    if (!format) {
        done(false, error);
        return;
    }
    prepareInBackground(image, design, *format, path, parent,
                        QCoreApplication::translate("SharingService", "Writing the picture"),
                        [done = std::move(done)](const Prepared& prepared) { done(prepared.ok, prepared.error); });
}

// ---- Copy ----

// The clipboard gets the picture as PNG bytes made beforehand: given a
// picture, Qt would encode it on the main thread each time a program pastes.
class CopyService : public SharingService {
public:
    QString title() const override { return QCoreApplication::translate("SharingService", "Copy"); }
    void perform(const Items& items, QWidget* parent, Completion completion) override
    {
        // The empty path makes the worker keep the bytes instead of writing a file.
        prepareInBackground(items.image, items.design, ImageFormat::PNG, QString(), parent,
                            QCoreApplication::translate("SharingService", "Copying the picture"),
                            [completion](const Prepared& prepared) {
                                if (!prepared.ok) {
                                    completion(false, prepared.error);
                                    return;
                                }
                                // The clipboard takes ownership of the mime data, so it is not
                                // deleted here. It is created only after a success, which leaves
                                // the clipboard's old content in place on a failure or cancel.
                                auto* data = new QMimeData;
                                data->setData(QStringLiteral("image/png"), prepared.bytes);
                                QGuiApplication::clipboard()->setMimeData(data);
                                completion(true, {});
                            });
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
        // accept asks about replacing a file itself; without this option Qt's dialog could ask as
        // well.
        setOption(QFileDialog::DontConfirmOverwrite, true);
    }

    // Settles the final name first and only then looks for an existing file, so the question is
    // about the file that would really be written. The dialog stays open while the alert is up,
    // and a Cancel there returns the user to it.
    void accept() override
    {
        QString path = selectedFiles().value(0);
        QFileInfo info(path);
        // Pressing Save again while the alert is open must not bring up a second one.
        if (m_asking)
            return;
        if (path.isEmpty() || info.isDir()) {
            QFileDialog::accept(); // no name, or a folder to open: the dialog's own handling
            return;
        }
        // With a PNG type chosen, "lake.v2" becomes "lake.v2.png" because "v2" names no format,
        // while "lake.JPG" is kept, the comparison being in lower case.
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
        // The alert is answered later, when the dialog may already have been closed and deleted.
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
                // The answer is the button's index in the list above: 0 is Cancel, 1 is Replace. A
                // dialog that has been dismissed in the meantime must not write anything.
                if (answer == 1 && guard->isVisible())
                    guard->choose(path);
            });
    }

    // "JPEG image (*.jpg *.jpeg)" -> "jpg"
    static QString extensionOfFilter(const QString& filter)
    {
        // Takes the text after the first "*." up to a space or closing bracket, so only the first
        // of several extensions counts. A filter without "*." gives an empty string, which callers
        // treat as no extension.
        const qsizetype star = filter.indexOf(QLatin1String("*."));
        if (star < 0)
            return {};
        QString extension = filter.mid(star + 2);
        const qsizetype end = extension.indexOf(QRegularExpression(QStringLiteral("[ )]")));
        return end < 0 ? extension : extension.left(end);
    }

private:
    // Announces the path before closing, because QDialog::accept leads to the finished signal and
    // SaveAsService must by then know that a name was chosen. Calling QDialog's accept rather than
    // QFileDialog's skips the latter's own handling of the typed name.
    void choose(const QString& path)
    {
        selectFile(path);
        emit fileSelected(path);
        QDialog::accept();
    }

    // Held by reference, so the presenter must outlive the dialog.
    AlertPresenter& m_alerts;
    bool m_asking = false; // an alert about replacing a file is open
};

// Opens the dialog without blocking and reports once: through the write when a name was chosen, or
// through the finished signal when none was.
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
        // One type a format, "JPEG image (*.jpg *.jpeg)", the share's own
        // format (PNG) first; the proposal is in the format asked for (PNG
        // when none is).
        const ExportFormat* asked = ExportFormat::forExtension(items.format);
        // The rows are compared by address below, so forFormat, forExtension and all must hand out
        // the same table entries, not copies.
        const ExportFormat& own = ExportFormat::forFormat(ImageFormat::PNG);
        const ExportFormat& proposed = asked ? *asked : own;
        QList<const ExportFormat*> rows{&own};
        for (const ExportFormat& row : ExportFormat::all())
            if (&row != &own)
                rows.append(&row);
        QStringList filters;
        QString filter;
        for (const ExportFormat* row : rows) {
            filters.append(QCoreApplication::translate("SharingService", "%1 image (%2)")
                               .arg(row->name, QStringLiteral("*.") + row->extensions.join(QStringLiteral(" *."))));
            // Keeps the exact text put into the list, as selectNameFilter picks a type by its
            // text.
            if (row == &proposed)
                filter = filters.last();
        }
        dialog->setNameFilters(filters);
        const QString extension = SaveCopyDialog::extensionOfFilter(filter);
        dialog->selectNameFilter(filter);
        // Qt's dialog adds this suffix to a name typed without an extension, before accept sees
        // the path.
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
        // Shared by the two handlers below: it stops the finished handler from reporting a cancel
        // after a name was chosen.
        auto chosen = std::make_shared<bool>(false);
        // Copied out of items, which is only a reference and may be gone when the dialog is
        // answered. Copying a QImage shares its pixels, so this is cheap.
        const QImage image = items.image;
        const std::shared_ptr<const GMDesignSnapshot> design = items.design;
        // The window may be closed while the dialog is open; the pointer then reads as null and
        // the progress panel is modal to no window.
        QPointer<QWidget> window = parent ? parent->window() : nullptr;
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                         [chosen, image, design, window, completion](const QString& path) {
            *chosen = true;
            writeInBackground(image, design, path, window, completion);
        });
        // This signal comes after an accepted dialog as well as a dismissed one. Only without a
        // chosen name does it report, with the empty sentence that stands for a cancel.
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
    void perform(const Items& items, QWidget* parent, Completion completion) override
    {
        // A new folder for the share lets the file keep its plain name without meeting an earlier
        // one.
        const QString folder = TemporaryFolders::makeFolder();
        if (folder.isEmpty()) {
            completion(false, QCoreApplication::translate("SharingService", "No temporary folder could be made."));
            return;
        }
        const QString path = QDir(folder).filePath(safeBaseName(items) + QStringLiteral(".png"));
        writeInBackground(items.image, items.design, path, parent, [path, completion](bool ok, const QString& error) {
            if (!ok) {
                completion(false, error);
                return;
            }
            // Runs only after the file is completely written, so the viewer does not meet a
            // partial picture. Success means that the request was handed over, not that the
            // picture is on screen.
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
    void perform(const Items& items, QWidget* parent, Completion completion) override
    {
        const QString folder = TemporaryFolders::makeFolder();
        if (folder.isEmpty()) {
            completion(false, QCoreApplication::translate("SharingService", "No temporary folder could be made."));
            return;
        }
        // The extension decides the format: writeInBackground reads JPEG from it.
        const QString path = QDir(folder).filePath(safeBaseName(items) + QStringLiteral(".jpg"));
        const QString program = m_program;
        const QString text = items.text;
        writeInBackground(items.image, items.design, path, parent,
                          [program, text, path, completion](bool ok, const QString& error) {
            if (!ok) {
                completion(false, error);
                return;
            }
            // Arguments are passed as a list: no shell sees the text or the path.
            const QStringList arguments{QStringLiteral("--subject"), text, QStringLiteral("--body"), text,
                                        QStringLiteral("--attach"), path};
            // The program runs on its own and is not waited for, so success means only that it
            // started, not that a message was sent.
            if (!QProcess::startDetached(program, arguments)) {
                completion(false, QCoreApplication::translate("SharingService", "The e-mail program could not be started."));
                return;
            }
            completion(true, {});
        });
    }

private:
    // The path found by availableServices, so the start does not search for the program again.
    QString m_program;
};

} // namespace

SharingService::~SharingService() = default;

// Builds new service objects on each call, in the order they are offered. The Save As service
// keeps a reference to alerts, so alerts must outlive the returned list.
QList<std::shared_ptr<SharingService>> SharingService::availableServices(AlertPresenter& alerts)
{
    QList<std::shared_ptr<SharingService>> services{std::make_shared<CopyService>(),
                                                    std::make_shared<SaveAsService>(alerts),
                                                    std::make_shared<OpenService>()};
    // E-mail is offered only where xdg-email is found; the search is repeated on each call, so a
    // later installation is noticed.
    const QString email = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (!email.isEmpty())
        services.append(std::make_shared<EmailService>(email));
    return services;
}

QStringList SharingService::writableExtensions()
{
    return ExportFormat::allExtensions();
}

// Goes by the last extension alone: "lake.jpg.png" is PNG. The error is optional and is left
// untouched on success.
std::optional<ImageFormat> SharingService::formatForPath(const QString& path, QString* error)
{
    if (const ExportFormat* row = ExportFormat::forExtension(QFileInfo(path).suffix()))
        return row->format;
    // The file is what its name says, or is not written.
    if (error) {
        // The last name is split off for the "or": names A, B and C read "A, B or C".
        QStringList names;
        for (const ExportFormat& row : ExportFormat::all())
            names.append(row.name);
        const QString last = names.takeLast();
        *error = QCoreApplication::translate("SharingService", "A picture can be written as %1 or %2, not as “%3”.")
                     .arg(names.join(QStringLiteral(", ")), last, QFileInfo(path).fileName());
    }
    return std::nullopt;
}

// Flattens the picture if the format needs it, then encodes it through the export job when a
// design is given, or with the plain encoder otherwise. No bytes with an untouched error means a
// cancel; the other failures set a sentence when error is given. It runs on the calling thread, so
// a long encode belongs on a worker.
std::optional<QByteArray> SharingService::encodeImage(const QImage& image, ImageFormat format, QString* error,
                                                      std::function<void(double percent)> progress,
                                                      std::function<bool()> cancel,
                                                      const std::shared_ptr<const GMDesignSnapshot>& design)
{
    if (image.isNull()) {
        if (error)
            *error = QCoreApplication::translate("SharingService", "There is no picture to write.");
        return std::nullopt;
    }
    const ExportFormat& row = ExportFormat::forFormat(format);
    // A format without transparency gets the picture onto white.
    QImage pixels = image;
    if (!row.hasAlpha && image.hasAlphaChannel()) {
        pixels = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
        // QImage reports a failed allocation as a null image, which must be caught before painting
        // on it.
        if (pixels.isNull()) {
            if (error)
                *error = QCoreApplication::translate("SharingService", "There is not enough memory to write the picture.");
            return std::nullopt;
        }
        // The new image has to carry the source's colour space, because the profile chosen further
        // down is read from pixels and would otherwise be lost for flattened pictures.
        pixels.setColorSpace(image.colorSpace());
        pixels.fill(Qt::white);
        // The painter ends with this block, which matters because pixels is moved away afterwards
        // and must not have an active painter then.
        QPainter painter(&pixels);
        painter.drawImage(0, 0, image);
    }
    if (design) {
        // The pixels and both callbacks are moved into the provider, so from here on the size is
        // asked of it and not of pixels.
        DataProvidedImage provided(std::move(pixels), std::move(progress), std::move(cancel));
        QByteArray bytes;
        const GMExportResult encoded = GMExportJob(design, provided.size()).encode(format, provided, &bytes);
        if (encoded)
            return bytes;
        // A cancel leaves error alone, so that callers do not show it as a failure.
        if (error && encoded.failure() != GMExportResult::Failure::Cancelled)
            *error = QCoreApplication::translate("SharingService", "The picture could not be encoded.");
        return std::nullopt;
    }
    // Without a design the settings are chosen here: a quality of 0.9 for formats that have one,
    // the defaults for the others.
    EncodeSettings settings;
    if (row.hasQuality)
        settings.quality = 0.9;
    // Pixels composed in another space than sRGB say so.
    const QColorSpace space = pixels.colorSpace();
    // An image in sRGB, or without a valid colour space, gets no profile. This has to be read
    // before pixels is moved into the provider below.
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb))
        settings.iccProfile = space.iccProfile();
    DataProvidedImage provided(std::move(pixels), std::move(progress), std::move(cancel));
    std::optional<QByteArray> bytes = EncodeImage(provided, format, settings);
    if (!bytes && error && !provided.wasCancelled())
        *error = QCoreApplication::translate("SharingService", "The picture could not be encoded.");
    return bytes;
}

// Does the whole job on the calling thread, with no progress and no way to cancel, and returns
// when the file is written or the attempt has failed.
bool SharingService::writeImage(const QImage& image, const QString& path, QString* error,
                                const std::shared_ptr<const GMDesignSnapshot>& design)
{
    const std::optional<ImageFormat> format = formatForPath(path, error);
    if (!format)
        return false;
    const std::optional<QByteArray> bytes = encodeImage(image, *format, error, {}, {}, design);
    // Nothing is written when encoding failed, and error then keeps the encoder's sentence.
    return bytes && WriteFileAtomically(path, *bytes, error);
}
