#pragma once

#include "AlertPresenter.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <deque>

// Shows alerts as message boxes, one at a time, from a queue on the main
// thread. A box is opened (QMessageBox::open, never exec): window-modal over
// the window the alert belongs to, application-modal when there is none, and
// the next alert waits until it is answered. Every text is plain text. A box
// is never opened inside the call that asked for it, only from the event
// loop. Each alert shown is also logged (category "gildmark.alerts").
//
// A box outlives the window it stands over: when that window is hidden or
// deleted, the box moves to another window (or none) and stays up, unless it
// asks a choice about that very window (its own `window` with several
// buttons), which is then answered as Escape. Over a window that alerts never
// block (setNeverBlocked), a box stands without blocking it.
//
// Alerts joining the box on screen are kept as data; the box's text follows
// once per turn of the event loop, and only the new files are added to its
// details, so a joining alert costs the same however many joined before.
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
    // A file's name in a merged alert's line is shortened (in its middle) to
    // no less than this width; the reason beside it is never shortened.
    static constexpr int kNameMinimumWidth = kTextWidth / 2;

    // The line a merged alert lists for one file: the reason whole, the
    // file's name in it shortened to fit the text's width where it can.
    static QString mergedLine(const Alert& part, const QFontMetrics& metrics);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QList<Alert> parts; // one, or several joined alerts of one kind
        QList<Answer> answers;
        QSet<QString> said; // what each part says, so a repeat is found at once
        qsizetype detailed = 0; // parts the box's details hold, as a merged alert's
    };
    bool joins(const Entry& entry, const Alert& alert) const;
    void scheduleNext();
    void showNext();
    void scheduleRefill();
    void fill(QMessageBox* box, Entry& entry) const;
    // The window a box stands over: the preferred one while it is shown,
    // else the active one, else one the user sees, never `leaving`; null for none.
    static QWidget* windowForBox(QWidget* preferred, const QObject* leaving);
    // Puts the box over the window (or none) and shows it.
    void place(QMessageBox* box, QWidget* window);
    void unwatchWindow();
    // The window under the box is hidden or deleted: the box moves to another.
    void windowLeaving(QObject* window);
    // Answers the alert on screen; `later` from the event loop.
    void answer(int index, bool later);
    void dropEverything();

    std::deque<std::shared_ptr<Entry>> m_queue;
    std::shared_ptr<Entry> m_current;
    // The box on screen, held as the QObject it is: its destroyed() handler
    // compares it while the box is half destroyed, when treating it as a
    // QMessageBox would be undefined.
    QPointer<QObject> m_box;
    // The window the box stands over, watched for its going, compared only
    // (it may be half destroyed when it says it goes).
    QObject* m_boxWindow = nullptr;
    QMetaObject::Connection m_boxWindowGone;
    // The box asks a choice about the window it was given: it goes with it.
    bool m_choiceAboutWindow = false;
    bool m_scheduled = false;
    bool m_refillScheduled = false;
    bool m_quitting = false;
};
