// The services' windows: preferences (both panes), the news window, the
// newsletter form and its thank-you, the review window and the admin tools'
// export and import windows.
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "AppContext.h"
#include "AppDelegate.h"
#include "GMAdminController.h"
#include "GMPreferencesController.h"
#include "QMMASReviewWindowController.h"
#include "QMNewsletterSubscribeWindowController.h"
#include "QMUpdora.h"
#include "QMUpdoraWindowController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QWidget>

namespace {

// Pane 0 is Export and pane 1 is Updates, as the two states below use them. The controller is
// itself the widget pictured, so it is passed as the subject directly, and the context owns it
// until the picture is taken.
GMPreferencesController* openPreferences(ScreenshotContext& c, int pane)
{
    auto* preferences = c.keep(std::make_unique<GMPreferencesController>(c.application().context().settings()));
    preferences->showWindow();
    preferences->selectPane(pane);
    c.setSubject(preferences);
    return preferences;
}

const ScreenshotState preferencesExport("preferences-export", "the Export pane of the preferences",
                                        [](ScreenshotContext& c) { openPreferences(c, 0); });

const ScreenshotState preferencesUpdates("preferences-updates", "the Updates pane of the preferences",
                                         [](ScreenshotContext& c) { openPreferences(c, 1); });

// What the news service answers: notices with a little markup and a link.
const char* const kNotices = R"([
  {"id": 7, "title": "Four walnut mouldings",
   "content": "<p>The library has four new <b>walnut</b> mouldings, from a slim gallery profile to a deep cove.</p><p>Choose <i>Library ▸ Update Library</i> to add them.</p>"},
  {"id": 12, "title": "Gildmark 3.1",
   "content": "<p>Faster export of large photos, and text overlays that keep their place when the photo is cropped.</p><ul><li>TIFF files are written in strips</li><li>Colour mats keep their bevel at every size</li></ul>"},
  {"id": 15, "title": "Framing tips",
   "content": "<p>A wide mat makes a small print look important. Read <a href=\"https://www.gildmark.app/tips\">more tips</a> on our site.</p>"}
])";

const ScreenshotState news("news", "the news window with three notices", [](ScreenshotContext& c) {
    // The service address uses a reserved name that does not resolve, so the picture cannot depend
    // on a real news service. The notices are handed over directly below instead.
    auto* updora = c.keep(std::make_unique<QMUpdora>(c.application().context().settings(),
                                                     QStringLiteral("https://news.invalid/"), QString(),
                                                     QMUpdora::kChannelID));
    // Text that is not valid JSON would give an empty array here rather than an error, and the
    // window would have no notices to show. Keep the text above well formed when editing it.
    const QJsonArray answer = QJsonDocument::fromJson(kNotices).array();
    // The answer passes through validNotices() before it is displayed, so a notice added above has
    // to satisfy that check to appear in the picture.
    updora->displayUpdates(QMUpdora::validNotices(answer, 0));
    c.setSubject(updora->windowController());
});

// The sign-up window as the Help menu opens it, filled from the user account
// the pictures' application knows.
QMNewsletterSubscribeWindowController* openNewsletter(ScreenshotContext& c)
{
    // The application's own action runs first, and the window is then fetched from its services.
    // The application owns this window, so it is not given to keep(); the context hides it when
    // the state is over.
    c.application().subscribeToNewsletter();
    QMNewsletterSubscribeWindowController* window = c.application().services().newsletterWindowController();
    c.setSubject(window);
    return window;
}

const ScreenshotState newsletter("newsletter", "the newsletter form, its e-mail address still to be typed",
                                 [](ScreenshotContext& c) { openNewsletter(c); });

const ScreenshotState newsletterThanks("newsletter-thanks", "the newsletter form after the service said yes",
                                       [](ScreenshotContext& c) {
                                           QMNewsletterSubscribeWindowController* window = openNewsletter(c);
                                           // setText() emits textChanged() but not textEdited(),
                                           // which is kept for typing. The validation is therefore
                                           // called outright on the next line, so the form
                                           // reflects the new address.
                                           window->email()->setText(QStringLiteral("maren@example.com"));
                                           window->liveValidateForm();
                                           // The success handler is called by hand with no reply
                                           // object, so the thank-you appears without this state
                                           // submitting the form.
                                           window->newsletterDidSubscribe(nullptr);
                                       });

const ScreenshotState review("review", "the window asking for a review", [](ScreenshotContext& c) {
    // As with the newsletter, the application's action comes first and its services then supply
    // the window, which the application keeps.
    c.application().showMASReviewDialog();
    c.setSubject(c.application().services().reviewWindowController());
});

// Each call makes a new controller on the application's library, alerts and settings, and the
// context keeps it. A state must hold on to the returned pointer, since a second call would give a
// different controller with windows of its own.
GMAdminController* admin(ScreenshotContext& c)
{
    return c.keep(std::make_unique<GMAdminController>(c.application().managedObjectContext(),
                                                      c.application().context().alerts(),
                                                      c.application().context().settings()));
}

const ScreenshotState adminExport("admin-export", "the admin tools' export of library updates",
                                  [](ScreenshotContext& c) {
                                      GMAdminController* tools = admin(c);
                                      // The export is started before its window is asked for, so
                                      // the subject is the window as that action leaves it.
                                      tools->exportDatabaseUpdates();
                                      c.setSubject(tools->window());
                                  });

const ScreenshotState adminImport("admin-import", "the admin tools' import of an older collection",
                                  [](ScreenshotContext& c) {
                                      GMAdminController* tools = admin(c);
                                      tools->importv2Collection();
                                      // The import has a window of its own, separate from the one
                                      // the export state pictures, so naming window() here would
                                      // picture the wrong one.
                                      c.setSubject(tools->importWindow());
                                  });

} // namespace
