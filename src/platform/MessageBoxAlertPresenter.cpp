/*
 * Builds a modal message box from an alert, waits for the answer and returns the position of the
 * clicked button in the list of titles. presentError takes the same path with a critical alert
 * that names no buttons, so the user gets a single OK.
 */
#include "MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

int MessageBoxAlertPresenter::runAlert(const Alert& alert)
{
    QMessageBox box(QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.title);
    box.setInformativeText(alert.message);
    switch (alert.style) {
    case Style::Warning: box.setIcon(QMessageBox::Warning); break;
    case Style::Informational: box.setIcon(QMessageBox::Information); break;
    case Style::Critical: box.setIcon(QMessageBox::Critical); break;
    }
    const QStringList titles = alert.buttons.isEmpty()
        ? QStringList{QCoreApplication::translate("AlertPresenter", "OK")} : alert.buttons;
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < titles.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole
                        : (i == 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QPushButton* button = box.addButton(titles[i], role);
        if (i == 0)
            box.setDefaultButton(button);
        buttons.append(button);
    }
    box.exec();
    const int index = buttons.indexOf(box.clickedButton());
    // -1 means no listed button was clicked. It counts as the second button, the rejecting one, or
    // as 0 when there is just one.
    return index < 0 ? (titles.size() > 1 ? 1 : 0) : index;
}

void MessageBoxAlertPresenter::presentError(const GMError& error)
{
    runAlert(Alert{error.localizedDescription, error.localizedRecoverySuggestion, {}, Style::Critical});
}
