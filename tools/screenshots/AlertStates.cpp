// Alerts as the program shows them over the document window: files that
// could not be opened told about in one alert, a library file that cannot be
// opened, and the library browser that then says why it is empty.
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "AppContext.h"
#include "AppDelegate.h"
#include "FramesModel.h"
#include "GMLibraryViewController.h"
#include "XSDocumentWindowController.h"
#include "ManagedObjectContext.h"
#include "MessageBoxAlertPresenter.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The program's own presenter, kept until the picture is taken, its box in the picture.
void showAlerts(ScreenshotContext& c, const QList<AlertPresenter::Alert>& alerts)
{
    auto* presenter = c.keep(std::make_unique<MessageBoxAlertPresenter>());
    // Each alert is copied so that its window can be filled in, as the caller's list is const.
    // This loop runs no events between the calls, so the presenter gets the alerts back to back.
    for (AlertPresenter::Alert alert : alerts) {
        alert.window = c.window();
        presenter->show(alert);
    }
    // The box need not be up when show returns, so events are run until it is visible. The 10 is
    // an upper limit in milliseconds and a round ends sooner when no events wait, so the 200
    // rounds may take far less than two seconds. After them the code goes on either way.
    for (int i = 0; i < 200 && !(presenter->currentBox() && presenter->currentBox()->isVisible()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (QMessageBox* box = presenter->currentBox())
        c.addFloatingWindow(box);
}

// Alerts made here differ in message and subject alone. They share title, merged title and style,
// which suits them to being told about together.
AlertPresenter::Alert couldNotOpen(const QString& path, const QString& reason)
{
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Image could not be opened");
    alert.message = reason;
    alert.subject = path;
    // The %1 stays unfilled here; with the number 3 put in, it reads “3 files could not be
    // opened”.
    alert.mergedTitle = QStringLiteral("%1 files could not be opened");
    alert.style = AlertPresenter::Style::Critical;
    return alert;
}

const ScreenshotState filesNotOpened(
    "alert-files-not-opened", "three photos handed over that could not be opened, told about in one alert",
    [](ScreenshotContext& c) {
        // The folder ends in a slash so that file names can be appended directly. The paths serve
        // as text for the alerts, and nothing here opens them.
        const QString folder = QStringLiteral("/home/maren/Pictures/2024 Lofoten/");
        showAlerts(c, {couldNotOpen(folder + QStringLiteral("empty.jpg"),
                                    QStringLiteral("The file “empty.jpg” could not be opened: it is empty.")),
                       couldNotOpen(folder + QStringLiteral("Reine at dawn.jpg"),
                                    QStringLiteral("The file “Reine at dawn.jpg” could not be opened: its picture "
                                                   "data ends early.")),
                       couldNotOpen(folder + QStringLiteral("notes.txt"),
                                    QStringLiteral("The file “notes.txt” could not be opened: it is neither a "
                                                   "picture nor a PDF document."))});
    });

const ScreenshotState libraryDamaged(
    "alert-library-damaged", "the one report of a frame library file that cannot be opened", [](ScreenshotContext& c) {
        // No merged title is set, since this alert is shown alone.
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Critical;
        alert.title = QStringLiteral("The frame library could not be opened.");
        alert.subject = QStringLiteral("/home/maren/.local/share/Gildmark3/GMLibrary.db");
        alert.message = QStringLiteral(
            "The file is damaged.\n\nGildmark goes on without the frame library: the library browser stays empty. "
            "The file is left as it is. To start with a fresh library, quit Gildmark, move the file elsewhere and "
            "start Gildmark again.");
        showAlerts(c, {alert});
    });

const ScreenshotState libraryUnavailable(
    "library-unavailable", "the LIBRARY browser when the library could not be opened", [](ScreenshotContext& c) {
        // The null stands where a working context gets its object store, so this one has no
        // library behind it.
        auto* broken = c.keep(std::make_unique<ManagedObjectContext>(FramesModel(), nullptr));
        // Marked before the browser gets the context, so the mark is already in place whenever the
        // browser first fetches.
        broken->markFetchFailureShown();
        auto* holder = c.keep(std::make_unique<QWidget>());
        auto* browser = new GMLibraryViewController(c.windowController(), c.application().context().alerts(), holder);
        browser->setManagedObjectContext(broken);
        // Constructed with the holder, the layout belongs to it, and adding the view makes that a
        // child of the holder as well. Without margins the browser fills the full 250 by 560.
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser->view());
        holder->resize(250, 560);
        holder->show();
        // The holder is a window of its own, apart from the document window, so it has to be named
        // as the subject of the picture.
        c.setSubject(holder);
    });

} // namespace
