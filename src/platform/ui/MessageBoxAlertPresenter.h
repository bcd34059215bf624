#pragma once

#include "AlertPresenter.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <deque>

// Shows alerts as message boxes, one at a time, from a queue on the main
// thread. A box is opened (QMessageBox::open, never exec): window-modal over
// the window the alert belongs to, application-modal when there is none, and
// the next alert waits until it is answered. Every text is plain text. A box
// is never opened inside the call that asked for it, only from the event
// loop. Each alert shown is also logged (category "gildmark.alerts").
class MessageBoxAlertPresenter : public QObject, public AlertPresenter {
    Q_OBJECT
public:
    MessageBoxAlertPresenter();
    ~MessageBoxAlertPresenter() override;

    using AlertPresenter::show;
    void show(const Alert& alert, Answer answered = {}) override;

    // The box on screen, null when none is.
    QMessageBox* currentBox() const { return static_cast<QMessageBox*>(m_box.data()); }
    // Alerts waiting behind the one on screen.
    int waitingCount() const { return int(m_queue.size()); }

    // Boxes are at least this wide (device-independent pixels, as far as the
    // screen allows), so a path or a sentence never wraps into a narrow
    // column; a path is shortened in its middle to fit the text's width.
    static constexpr int kMinimumWidth = 460;
    static constexpr int kTextWidth = kMinimumWidth - 120;
    // A merged alert lists this many files; the details list them all.
    static constexpr int kPartsListed = 8;

private:
    struct Entry {
        QList<Alert> parts; // one, or several joined alerts of one kind
        QList<Answer> answers;
    };
    bool joins(const Entry& entry, const Alert& alert) const;
    void scheduleNext();
    void showNext();
    void fill(QMessageBox* box, const Entry& entry) const;
    // Answers the alert on screen; `later` from the event loop.
    void answer(int index, bool later);
    void dropEverything();

    std::deque<std::shared_ptr<Entry>> m_queue;
    std::shared_ptr<Entry> m_current;
    // The box on screen, held as the QObject it is: its destroyed() handler
    // compares it while the box is half destroyed, when treating it as a
    // QMessageBox would be undefined.
    QPointer<QObject> m_box;
    bool m_scheduled = false;
    bool m_quitting = false;
};
