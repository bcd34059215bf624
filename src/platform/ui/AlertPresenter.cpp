/*
 * Turns the plain-text and error forms into an Alert and passes each to the virtual show(), and
 * keeps the never-blocked mark as a property on the window itself.
 */
#include "AlertPresenter.h"

#include <QVariant>

namespace {

const char* const kNeverBlockedProperty = "gildmarkNeverBlockedByAlerts";

} // namespace

void AlertPresenter::show(const QString& title, const QString& message, const QStringList& buttons, Style style,
                          Answer answered)
{
    show(Alert{title, message, buttons, style, {}, {}, {}, {}}, std::move(answered));
}

AlertPresenter::Alert AlertPresenter::alertForError(const GMError& error)
{
    return Alert{error.localizedDescription, error.localizedRecoverySuggestion, {}, Style::Critical, {}, {}, {}, {}};
}

void AlertPresenter::presentError(const GMError& error, Answer answered)
{
    show(alertForError(error), std::move(answered));
}

void AlertPresenter::setNeverBlocked(QWidget* window)
{
    if (window)
        window->setProperty(kNeverBlockedProperty, true);
}

bool AlertPresenter::isNeverBlocked(const QWidget* window)
{
    // An unset property reads as an invalid QVariant, hence false: a null or unmarked window may
    // be blocked.
    return window && window->property(kNeverBlockedProperty).toBool();
}
