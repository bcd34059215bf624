#include "MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>

Q_LOGGING_CATEGORY(lcAlerts, "gildmark.alerts")

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("AlertPresenter", text);
}

QStringList buttonTitles(const AlertPresenter::Alert& alert)
{
    return alert.buttons.isEmpty() ? QStringList{tr("OK")} : alert.buttons;
}

// What Escape and a box going away unanswered choose.
int escapeIndex(const AlertPresenter::Alert& alert)
{
    return buttonTitles(alert).size() > 1 ? 1 : 0;
}

// Everything an alert says, as one key: two alerts with the same key say the same.
QString whatItSays(const AlertPresenter::Alert& alert)
{
    const QChar gap(0);
    return alert.title + gap + alert.message + gap + alert.subject + gap + alert.details + gap
        + QString::number(int(alert.style)) + gap + buttonTitles(alert).join(QChar(1));
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A merged alert's details for one file: its path, then what was said.
QString detailLine(const AlertPresenter::Alert& part)
{
    QString detail = part.subject.isEmpty() ? part.title : shown(part.subject);
    if (!part.message.isEmpty())
        detail += QStringLiteral("\n    ") + part.message;
    if (!part.details.isEmpty())
        detail += QStringLiteral("\n    ") + part.details;
    return detail;
}

// Qt sizes a message box to its text whenever its text or layout changes (it
// resizes the box then, and drops the layout request), on a smaller screen
// narrower still. This one is then made at least the presenter's minimum
// width again (as far as the screen allows), so paths and sentences keep
// their lines instead of standing in a narrow column.
class WideMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show
            || event->type() == QEvent::Resize)
            widen();
        return handled;
    }
    // The Close key (Ctrl+W) answers the box as Escape does.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Close)) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QMessageBox::keyPressEvent(&escape);
            event->setAccepted(escape.isAccepted());
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

private:
    void widen()
    {
        const QScreen* shownOn = screen();
        const int room = shownOn ? shownOn->availableGeometry().width() - 80 : MessageBoxAlertPresenter::kMinimumWidth;
        const int wanted = std::min(MessageBoxAlertPresenter::kMinimumWidth, room);
        if (width() >= wanted || !layout())
            return;
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(wanted) : this->height();
        setFixedSize(wanted, std::max(height, layout()->totalMinimumSize().height()));
    }
};

} // namespace

MessageBoxAlertPresenter::MessageBoxAlertPresenter()
{
    // Once the event loop has ended nothing more is shown, and what is up goes
    // while the application is still there.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &MessageBoxAlertPresenter::dropEverything);
}

MessageBoxAlertPresenter::~MessageBoxAlertPresenter()
{
    dropEverything();
}

void MessageBoxAlertPresenter::dropEverything()
{
    m_quitting = true;
    m_queue.clear();
    m_current.reset();
    unwatchWindow();
    if (m_box) {
        m_box->disconnect(this);
        delete m_box.data();
    }
}

bool MessageBoxAlertPresenter::joins(const Entry& entry, const Alert& alert) const
{
    const Alert& first = entry.parts.first();
    if (buttonTitles(alert).size() > 1 || buttonTitles(first) != buttonTitles(alert) || first.style != alert.style)
        return false;
    if (entry.parts.size() == 1 && whatItSays(first) == whatItSays(alert))
        return true;
    return !alert.mergedTitle.isEmpty() && first.mergedTitle == alert.mergedTitle;
}

void MessageBoxAlertPresenter::show(const Alert& alert, Answer answered)
{
    qCInfo(lcAlerts).noquote() << "Alert:" << alert.title
                               << (alert.subject.isEmpty() ? QString() : QStringLiteral("(%1)").arg(alert.subject))
                               << alert.message;
    if (m_quitting)
        return;
    // Joining costs the same however many alerts joined before: the alert is
    // kept as data, and the box on screen is told once per event-loop turn.
    const QString says = whatItSays(alert);
    auto join = [&](Entry& entry) {
        if (!joins(entry, alert))
            return false;
        if (!entry.said.contains(says)) {
            entry.said.insert(says);
            entry.parts.append(alert);
        }
        entry.answers.append(std::move(answered));
        return true;
    };
    if (m_current && m_box && join(*m_current)) {
        scheduleRefill(); // the box on screen then says it for all of them
        return;
    }
    for (const std::shared_ptr<Entry>& waiting : m_queue) {
        if (join(*waiting))
            return;
    }
    auto entry = std::make_shared<Entry>();
    entry->parts.append(alert);
    entry->said.insert(says);
    entry->answers.append(std::move(answered));
    m_queue.push_back(std::move(entry));
    scheduleNext();
}

void MessageBoxAlertPresenter::scheduleNext()
{
    if (m_scheduled || m_current || m_queue.empty() || m_quitting)
        return;
    m_scheduled = true;
    // From the event loop, never from inside the handler that asked.
    QTimer::singleShot(0, this, &MessageBoxAlertPresenter::showNext);
}

void MessageBoxAlertPresenter::showNext()
{
    m_scheduled = false;
    if (m_current || m_queue.empty() || m_quitting)
        return;
    m_current = m_queue.front();
    m_queue.pop_front();
    const Alert& alert = m_current->parts.first();

    QWidget* own = alert.window ? alert.window->window() : nullptr;
    m_choiceAboutWindow = own && buttonTitles(alert).size() > 1;
    auto* box = new WideMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QApplication::applicationDisplayName());
    switch (alert.style) {
    case Style::Warning: box->setIcon(QMessageBox::Warning); break;
    case Style::Informational: box->setIcon(QMessageBox::Information); break;
    case Style::Critical: box->setIcon(QMessageBox::Critical); break;
    }
    const QStringList titles = buttonTitles(alert);
    for (int i = 0; i < titles.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole
                        : (i == 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QPushButton* button = box->addButton(titles[i], role);
        button->setProperty("gildmarkAnswer", i);
        if (i == 0)
            box->setDefaultButton(button);
    }
    if (titles.size() == 1)
        box->setEscapeButton(box->buttons().first());
    fill(box, *m_current);

    m_box = box;
    connect(box, &QMessageBox::finished, this, [this, box] {
        QAbstractButton* clicked = box->clickedButton();
        const QVariant index = clicked ? clicked->property("gildmarkAnswer") : QVariant();
        if (m_box == box)
            answer(index.isValid() ? index.toInt() : -1, false);
    });
    // Gone before it was answered (a choice whose window closed, the end of
    // the run): answered as Escape would, once the destruction is over.
    connect(box, &QObject::destroyed, this, [this](QObject* gone) {
        if (m_box == gone || (!m_box && m_current))
            answer(-1, true);
    });
    place(box, windowForBox(own, nullptr));
}

QWidget* MessageBoxAlertPresenter::windowForBox(QWidget* preferred, const QObject* leaving)
{
    // Never a hidden window, nor a floating panel (a guide's bubble, a
    // palette) that may close before the alert is read.
    auto usable = [leaving](QWidget* window) {
        if (!window || window == leaving || !window->isWindow() || !window->isVisible()
            || qobject_cast<QMessageBox*>(window))
            return false;
        const Qt::WindowType type = window->windowType();
        return type == Qt::Window || type == Qt::Dialog;
    };
    if (usable(preferred))
        return preferred;
    if (QWidget* active = QApplication::activeWindow(); usable(active))
        return active;
    // A window the user sees; one that alerts may block before one they never do.
    QWidget* unblocked = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!usable(window))
            continue;
        if (!isNeverBlocked(window))
            return window;
        if (!unblocked)
            unblocked = window;
    }
    return unblocked;
}

void MessageBoxAlertPresenter::place(QMessageBox* box, QWidget* window)
{
    unwatchWindow();
    if (box->parentWidget() != window)
        box->setParent(window, box->windowFlags()); // hides it; shown again below
    const bool blocks = window && !isNeverBlocked(window);
    box->setWindowModality(!window ? Qt::ApplicationModal : (blocks ? Qt::WindowModal : Qt::NonModal));
    if (window) {
        // Told both ways: a window closed is hidden first; one deleted while
        // shown may say only that it is destroyed.
        m_boxWindow = window;
        window->installEventFilter(this);
        m_boxWindowGone = connect(window, &QObject::destroyed, this, [this](QObject* gone) {
            if (gone == m_boxWindow)
                m_boxWindow = nullptr; // half destroyed: nothing more is asked of it
            windowLeaving(gone);
        });
    }
    // open() makes a box window-modal; one without a window blocks the
    // application instead, and one over a window alerts never block blocks
    // nothing; both are shown without waiting all the same.
    if (blocks)
        box->open();
    else
        box->show();
}

void MessageBoxAlertPresenter::unwatchWindow()
{
    if (m_boxWindow)
        m_boxWindow->removeEventFilter(this);
    disconnect(m_boxWindowGone);
    m_boxWindow = nullptr;
}

bool MessageBoxAlertPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_boxWindow && event->type() == QEvent::Hide && !event->spontaneous())
        windowLeaving(watched);
    return QObject::eventFilter(watched, event);
}

void MessageBoxAlertPresenter::windowLeaving(QObject* window)
{
    if (window != m_boxWindow && m_boxWindow)
        return;
    unwatchWindow();
    QMessageBox* box = currentBox();
    // A choice about that very window goes with it (answered as Escape).
    if (!box || !m_current || m_choiceAboutWindow || box->parent() != window)
        return;
    place(box, windowForBox(nullptr, window));
}

void MessageBoxAlertPresenter::scheduleRefill()
{
    if (m_refillScheduled)
        return;
    m_refillScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_refillScheduled = false;
        if (m_current && m_box)
            fill(currentBox(), *m_current);
    });
}

QString MessageBoxAlertPresenter::mergedLine(const Alert& part, const QFontMetrics& metrics)
{
    const QString name = part.subject.isEmpty() ? part.title : QFileInfo(part.subject).fileName();
    if (part.message.isEmpty())
        return metrics.elidedText(name, Qt::ElideMiddle, kTextWidth);
    // Only the name gives way: it is shortened to what the reason leaves of
    // the line, but never below its minimum (the line then wraps).
    auto fitted = [&](const QString& rest) {
        const int room = std::max(kNameMinimumWidth, kTextWidth - metrics.horizontalAdvance(rest));
        return metrics.elidedText(name, Qt::ElideMiddle, room);
    };
    const qsizetype at = name.isEmpty() ? -1 : part.message.indexOf(name);
    if (at < 0) {
        const QString rest = QStringLiteral(": ") + part.message;
        return fitted(rest) + rest;
    }
    const QString before = part.message.left(at);
    const QString after = part.message.mid(at + name.size());
    return before + fitted(before + after) + after;
}

void MessageBoxAlertPresenter::fill(QMessageBox* box, Entry& entry) const
{
    const QFontMetrics metrics(box->font());
    QString text, informative;
    if (entry.parts.size() == 1) {
        const Alert& alert = entry.parts.first();
        text = alert.title;
        informative = alert.message;
        QStringList details;
        if (!alert.subject.isEmpty()) {
            const QString path = metrics.elidedText(shown(alert.subject), Qt::ElideMiddle, kTextWidth);
            informative = path + (informative.isEmpty() ? QString() : QStringLiteral("\n\n") + informative);
            details << shown(alert.subject);
        }
        if (!alert.details.isEmpty())
            details << alert.details;
        box->setDetailedText(details.join(QLatin1Char('\n')));
        entry.detailed = 0;
    } else {
        const Alert& first = entry.parts.first();
        text = first.mergedTitle.isEmpty() ? first.title : first.mergedTitle.arg(entry.parts.size());
        QStringList lines;
        for (qsizetype i = 0; i < std::min<qsizetype>(entry.parts.size(), kPartsListed); ++i)
            lines << mergedLine(entry.parts[i], metrics);
        if (entry.parts.size() > kPartsListed)
            lines << tr("… and %1 more (see the details)").arg(entry.parts.size() - kPartsListed);
        informative = lines.join(QLatin1Char('\n'));
        // The details only grow: the files that joined since are added.
        auto* shownDetails = box->findChild<QTextEdit*>();
        if (entry.detailed > 1 && shownDetails) {
            QStringList added;
            for (qsizetype i = entry.detailed; i < entry.parts.size(); ++i)
                added << detailLine(entry.parts[i]);
            if (!added.isEmpty()) {
                QTextCursor end(shownDetails->document());
                end.movePosition(QTextCursor::End);
                end.insertText(QLatin1Char('\n') + added.join(QLatin1Char('\n')));
            }
        } else {
            QStringList details;
            for (const Alert& part : std::as_const(entry.parts))
                details << detailLine(part);
            box->setDetailedText(details.join(QLatin1Char('\n')));
        }
        entry.detailed = entry.parts.size();
    }
    // Outside text (a server's answer, a file's name) is never read as markup.
    box->setTextFormat(Qt::PlainText);
    if (box->text() != text)
        box->setText(text);
    if (box->informativeText() != informative)
        box->setInformativeText(informative);
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
}

void MessageBoxAlertPresenter::answer(int index, bool later)
{
    unwatchWindow();
    const std::shared_ptr<Entry> entry = std::exchange(m_current, nullptr);
    QObject* box = m_box;
    m_box = nullptr;
    if (box)
        box->disconnect(this);
    if (!entry)
        return;
    if (index < 0)
        index = escapeIndex(entry->parts.first());
    auto deliver = [this, entry, index] {
        for (const Answer& answered : std::as_const(entry->answers)) {
            if (answered)
                answered(index);
        }
        scheduleNext();
    };
    if (later)
        QTimer::singleShot(0, this, deliver);
    else
        deliver();
}
