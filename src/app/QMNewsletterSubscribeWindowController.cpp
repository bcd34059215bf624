/*
 * Runs a sign-up form through three states: editing, sending and subscribed, held in m_sending and
 * m_subscribed. While editing, each text change revalidates all fields and enables the button only
 * when they are complete. subscribe() hands the trimmed fields to a new QMNewsletter and locks the
 * button; its delegate calls then either return the form to editing with an alert, or record the
 * subscription and turn the button into a close button.
 */
#include "QMNewsletterSubscribeWindowController.h"

#include "AlertPresenter.h"
#include "AppSettings.h"
#include "BundleResources.h"
#include "QMHTTPPost.h"
#include "ScreenPlacement.h"
#include "StringExtras.h"
#include "UserAccount.h"
#include "ViewExtras.h"

#include <QApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace {

// The most of a server's answer an alert shows.
constexpr qsizetype kMaximumAnswerShown = 400;

void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// Splits the account's full name at the first space: "Anna Maria Berg" gives "Anna" and "Maria
// Berg". A single word leaves the last name empty, and no name at all gives no card. The email is
// not filled in here.
std::optional<QMNewsletterSubscribeWindowController::UserCard> QMNewsletterSubscribeWindowController::accountUserCard()
{
    const QString name = UserAccount::fullName().simplified();
    if (name.isEmpty())
        return std::nullopt;
    UserCard card;
    const qsizetype space = name.indexOf(QLatin1Char(' '));
    card.firstName = space < 0 ? name : name.left(space);
    card.lastName = space < 0 ? QString() : name.mid(space + 1);
    return card;
}

QMNewsletterSubscribeWindowController::QMNewsletterSubscribeWindowController(AppSettings& settings,
                                                                             AlertPresenter& alerts,
                                                                             UserCardProvider userCard, QWidget* parent)
    : QWidget(parent, Qt::Window), m_settings(settings), m_alerts(alerts), m_userCard(std::move(userCard)),
      m_unfilledColor(QColor::fromRgbF(1.0, 1.0, 0.8, 1.0))
{
    setObjectName(QStringLiteral("QMNewsletterSubscribeWindow"));
    setWindowTitle(tr("Newsletter"));
    qm_closeWithKeys(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    outer->setSpacing(14);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(14);
    const QString picture = BundleResources::pathForResource(QStringLiteral("Newsletter.png"));
    if (!picture.isEmpty()) {
        auto* icon = new QLabel(this);
        icon->setPixmap(QPixmap(picture));
        icon->setAlignment(Qt::AlignTop);
        heading->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_largeTitle = new QLabel(tr("Subscribe to our newsletter"), this);
    // Both texts can be replaced through setters, so markup in them is shown literally, not
    // rendered.
    m_largeTitle->setTextFormat(Qt::PlainText);
    QFont titleFont = m_largeTitle->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    m_largeTitle->setFont(titleFont);
    m_subtitle = new QLabel(tr("New frames, framing tips and offers, a few times a year."), this);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    texts->addWidget(m_largeTitle);
    texts->addWidget(m_subtitle);
    texts->addStretch();
    heading->addLayout(texts, 1);
    outer->addLayout(heading);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(10);
    m_firstName = new QLineEdit(this);
    m_lastName = new QLineEdit(this);
    m_email = new QLineEdit(this);
    m_email->setPlaceholderText(tr("name@example.com"));
    for (QLineEdit* field : {m_firstName, m_lastName, m_email}) {
        field->setMinimumWidth(260);
        field->setMaxLength(200);
        field->setAutoFillBackground(true);
        // Connected before the fields are filled, so values set by the program are validated like
        // typed ones.
        connect(field, &QLineEdit::textChanged, this, [this] { liveValidateForm(); });
    }
    form->addRow(tr("First name:"), m_firstName);
    form->addRow(tr("Last name:"), m_lastName);
    form->addRow(tr("Email:"), m_email);
    outer->addLayout(form);

    auto* buttons = new QHBoxLayout;
    m_spinner = new QProgressBar(this);
    // An empty range makes the progress bar a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedWidth(90);
    m_spinner->setFixedHeight(8);
    m_spinner->hide();
    m_subscribeButton = new QPushButton(tr("Subscribe"), this);
    m_subscribeButton->setDefault(true);
    m_subscribeButton->setMinimumWidth(110);
    // One button serves both states: it sends the form until the sign-up has succeeded, then
    // closes the window.
    connect(m_subscribeButton, &QPushButton::clicked, this, [this] {
        if (m_subscribed)
            close();
        else
            subscribe();
    });
    buttons->addStretch();
    buttons->addWidget(m_spinner);
    buttons->addWidget(m_subscribeButton);
    outer->addLayout(buttons);

    // Must come after the button is created, because filling a field triggers liveValidateForm(),
    // which uses it.
    fillWithUserData();
    // Needed even after filling: without a card no text changes, and the fields would be neither
    // coloured nor the button disabled.
    liveValidateForm();
}

QMNewsletterSubscribeWindowController::~QMNewsletterSubscribeWindowController()
{
    // The newsletter is a child and is destroyed only after this class's destructor has run;
    // clearing the delegate keeps it from calling back into a window already partly destroyed.
    if (m_newsletter)
        m_newsletter->setDelegate(nullptr);
}

void QMNewsletterSubscribeWindowController::fillWithUserData()
{
    // A provider replaces the account lookup altogether: if it returns no card, the fields stay as
    // they are and the account is not consulted.
    const std::optional<UserCard> card = m_userCard ? m_userCard() : accountUserCard();
    if (!card)
        return;
    m_firstName->setText(card->firstName);
    m_lastName->setText(card->lastName);
    // The names are overwritten even with empty text, but an empty email leaves the field's
    // content alone.
    if (!card->email.isEmpty())
        m_email->setText(card->email);
}

// Validates and colours in one step, by the same rule QMNewsletter applies before sending, so an
// enabled button does not lead to a refused name or email.
bool QMNewsletterSubscribeWindowController::checkField(QLineEdit* field)
{
    const bool filled = QMNewsletter::isAcceptableField(field->text());
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, filled ? QColor(Qt::white) : m_unfilledColor);
    field->setPalette(palette);
    return filled;
}

void QMNewsletterSubscribeWindowController::liveValidateForm()
{
    // After success the button means close and must stay enabled, whatever the fields hold.
    if (m_subscribed)
        return;
    bool complete = true;
    // checkField() stands left of && so that it runs for each field. The other way round, the
    // first incomplete field would stop the later ones from being recoloured.
    for (QLineEdit* field : {m_firstName, m_lastName, m_email})
        complete = checkField(field) && complete;
    // The fields stay editable during a send, so typing must not enable the button again.
    m_subscribeButton->setEnabled(complete && !m_sending);
}

void QMNewsletterSubscribeWindowController::showWindow()
{
    adjustSize();
    QWidget* over = QApplication::activeWindow();
    // Centres over the active window if that is another one, else on the primary screen's free
    // area. With no screen the rectangle is null and the window is not moved.
    const QRect area = over && over != this ? over->frameGeometry()
        : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect());
    if (!area.isNull()) {
        QRect frame = frameGeometry();
        // A 400x300 frame over an 800x600 window at (100, 100) lands at (300, 250).
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
    ScreenPlacement::keepOnScreen(this);
    show();
    raise();
    activateWindow();
}

void QMNewsletterSubscribeWindowController::setLargeTitleText(const QString& text)
{
    m_largeTitle->setText(text);
}

void QMNewsletterSubscribeWindowController::setSubtitleText(const QString& text)
{
    m_subtitle->setText(text);
}

void QMNewsletterSubscribeWindowController::setSpinning(bool spinning)
{
    // The flag blocks a second send and the bar shows it, so both change together.
    m_sending = spinning;
    m_spinner->setVisible(spinning);
}

void QMNewsletterSubscribeWindowController::subscribe()
{
    if (m_subscribed || m_sending)
        return;
    // Deleting the previous attempt also deletes its post, a child of it, so an old outcome cannot
    // arrive during the new attempt.
    delete m_newsletter;
    // The address is read for each attempt, so a changed setting applies to the next one.
    m_newsletter = new QMNewsletter(QUrl(m_settings.newsletterSubscribeURL().trimmed()), this);
    m_newsletter->setDelegate(this);
    // The result is not needed here: a refused field is also reported through the delegate, on a
    // later pass of the event loop, and so after the sending state below has been set.
    m_newsletter->subscribeToList(m_listId, m_email->text().trimmed(), m_firstName->text().trimmed(),
                                  m_lastName->text().trimmed());
    setSpinning(true);
    m_subscribeButton->setEnabled(false);
}

void QMNewsletterSubscribeWindowController::newsletterDidSubscribe(QMNewsletter*)
{
    m_settings.setSubscribedToNewsletter(true);
    // From here on validation leaves the button alone and a click closes the window.
    m_subscribed = true;
    setSpinning(false);
    m_subscribeButton->setText(tr("Thank you!"));
    m_subscribeButton->setEnabled(true);
    m_largeTitle->setText(tr("Check your email to confirm"));
    setTextColour(m_largeTitle, QColor::fromRgbF(0, 0.5, 0, 1));
    m_subtitle->setText(tr("You will not receive the email if you were already subscribed"));
    setTextColour(m_subtitle, QColor::fromRgbF(0, 0.55, 0, 1));
    for (QLineEdit* field : {m_firstName, m_lastName, m_email})
        field->setEnabled(false);
    // The disabled fields can no longer hold the focus; on the button, the keyboard can close the
    // window.
    m_subscribeButton->setFocus();
}

void QMNewsletterSubscribeWindowController::newsletterFailedSubscribe(QMNewsletter*, QMHTTPPost* post,
                                                                      const std::optional<GMError>& error)
{
    // Ends the sending state before an alert appears, and before the validation below, which would
    // otherwise keep the button disabled.
    setSpinning(false);
    m_subscribeButton->setEnabled(true);
    AlertPresenter& alerts = m_alerts;
    // A transfer error or refused field comes with an error; without one, the post holds the
    // server's answer and its status and body are reported.
    if (error) {
        alerts.presentError(*error);
    } else if (post) {
        const int status = post->response().statusCode;
        if (status != 200)
            alerts.show(tr("Couldn't subscribe"), tr("Failed with response code: %1").arg(status), {tr("OK")},
                        AlertPresenter::Style::Critical);
        // The answer is shown as plain text, and only its beginning.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString body = decoder.decode(post->receivedData());
        if (body != QLatin1String("OK"))
            alerts.show(tr("Couldn't subscribe"),
                        tr("Failed with error: %1\nMake sure you filled all fields well.")
                                .arg(qm_truncateToLength(body, kMaximumAnswerShown)),
                        {tr("OK")}, AlertPresenter::Style::Critical);
    }
    // Has the last word on the button: if a field was emptied during the send, it is disabled
    // again.
    liveValidateForm();
}
