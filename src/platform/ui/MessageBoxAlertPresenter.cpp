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

bool saysTheSame(const AlertPresenter::Alert& a, const AlertPresenter::Alert& b)
{
    return a.title == b.title && a.message == b.message && a.subject == b.subject && a.details == b.details
        && a.style == b.style && buttonTitles(a) == buttonTitles(b);
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Qt sizes a message box to its text whenever its layout changes, on a
// smaller screen narrower still. This one is then made at least the
// presenter's minimum width (as far as the screen allows), so paths and
// sentences keep their lines instead of standing in a narrow column.
class WideMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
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
    if (entry.parts.size() == 1 && saysTheSame(first, alert))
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
    auto join = [&](Entry& entry) {
        if (!joins(entry, alert))
            return false;
        const bool same = std::any_of(entry.parts.cbegin(), entry.parts.cend(),
                                      [&alert](const Alert& part) { return saysTheSame(part, alert); });
        if (!same)
            entry.parts.append(alert);
        entry.answers.append(std::move(answered));
        return true;
    };
    if (m_current && m_box && join(*m_current)) {
        fill(currentBox(), *m_current); // the box on screen now says it for all of them
        return;
    }
    for (const std::shared_ptr<Entry>& waiting : m_queue) {
        if (join(*waiting))
            return;
    }
    auto entry = std::make_shared<Entry>();
    entry->parts.append(alert);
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

    // Never a hidden window, nor a floating panel (a guide's bubble, a
    // palette) that may close before the alert is read.
    QWidget* window = alert.window ? alert.window->window() : QApplication::activeWindow();
    if (window
        && (!window->isVisible() || qobject_cast<QMessageBox*>(window) || window->windowType() == Qt::Tool
            || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip))
        window = nullptr;
    auto* box = new WideMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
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
    // Its window closed under it: answered as Escape would, once the
    // destruction is over.
    connect(box, &QObject::destroyed, this, [this](QObject* gone) {
        if (m_box == gone || (!m_box && m_current))
            answer(-1, true);
    });
    // open() makes a box window-modal; one without a window blocks the
    // application instead, shown without waiting all the same.
    if (window)
        box->open();
    else
        box->show();
}

void MessageBoxAlertPresenter::fill(QMessageBox* box, const Entry& entry) const
{
    const QFontMetrics metrics(box->font());
    const int width = kTextWidth;
    auto elided = [&](const QString& path) { return metrics.elidedText(shown(path), Qt::ElideMiddle, width); };
    QString text, informative;
    QStringList details;
    if (entry.parts.size() == 1) {
        const Alert& alert = entry.parts.first();
        text = alert.title;
        informative = alert.message;
        if (!alert.subject.isEmpty()) {
            informative = elided(alert.subject) + (informative.isEmpty() ? QString() : QStringLiteral("\n\n") + informative);
            details << shown(alert.subject);
        }
        if (!alert.details.isEmpty())
            details << alert.details;
    } else {
        const Alert& first = entry.parts.first();
        text = first.mergedTitle.isEmpty() ? first.title : first.mergedTitle.arg(entry.parts.size());
        QStringList lines;
        for (qsizetype i = 0; i < entry.parts.size(); ++i) {
            const Alert& part = entry.parts[i];
            const QString name = part.subject.isEmpty() ? part.title : QFileInfo(part.subject).fileName();
            if (i < kPartsListed) {
                if (part.message.isEmpty() || part.message.contains(name))
                    lines << (part.message.isEmpty() ? name : part.message);
                else
                    lines << QStringLiteral("%1: %2").arg(name, part.message);
            }
            QString detail = part.subject.isEmpty() ? part.title : shown(part.subject);
            if (!part.message.isEmpty())
                detail += QStringLiteral("\n    ") + part.message;
            if (!part.details.isEmpty())
                detail += QStringLiteral("\n    ") + part.details;
            details << detail;
        }
        if (entry.parts.size() > kPartsListed)
            lines << tr("… and %1 more (see the details)").arg(entry.parts.size() - kPartsListed);
        for (QString& line : lines)
            line = metrics.elidedText(line, Qt::ElideMiddle, width * 3 / 2);
        informative = lines.join(QLatin1Char('\n'));
    }
    // Outside text (a server's answer, a file's name) is never read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informative);
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    box->setDetailedText(details.join(QLatin1Char('\n')));
}

void MessageBoxAlertPresenter::answer(int index, bool later)
{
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
