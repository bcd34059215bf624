#pragma once

#include "QMNewsletter.h"
#include "UserCard.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AlertPresenter;
class AppSettings;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The newsletter sign-up window: first name, last name and e-mail address,
// filled from the user's account where it knows them, checked as they are
// typed (an empty field, or one holding a control character, is tinted and
// keeps the button disabled), then posted through QMNewsletter. Success turns
// the button into "Thank you!", which closes the window.
class QMNewsletterSubscribeWindowController : public QWidget, public QMNewsletterDelegate {
    Q_OBJECT
public:
    using UserCard = ::UserCard;
    // Where the form's first card comes from; an empty one is the account lookup.
    using UserCardProvider = std::function<std::optional<UserCard>()>;
    // The card from the account's full name: its first word is the first
    // name, the rest the last name; no e-mail address (this desktop keeps none).
    static std::optional<UserCard> accountUserCard();

    // A failed subscription is told about through `alerts`. The form is
    // filled from the card the provider gives (from the account when it is
    // empty). The sign-up address and the subscribed mark are in `settings`,
    // which must outlive the window.
    QMNewsletterSubscribeWindowController(AppSettings& settings, AlertPresenter& alerts, UserCardProvider userCard = {},
                                          QWidget* parent = nullptr);
    ~QMNewsletterSubscribeWindowController() override;

    void showWindow();
    void setLargeTitleText(const QString& text);
    void setSubtitleText(const QString& text);
    QString listId() const { return m_listId; }
    void setListId(const QString& listId) { m_listId = listId; }

    void fillWithUserData();
    // Tints the field when it is empty or holds a control character; answers whether it is filled.
    bool checkField(QLineEdit* field);
    // Checks the three fields and enables the button only when all are filled.
    void liveValidateForm();
    void subscribe();

    void newsletterDidSubscribe(QMNewsletter* newsletter) override;
    void newsletterFailedSubscribe(QMNewsletter* newsletter, QMHTTPPost* post,
                                   const std::optional<GMError>& error) override;

    bool isSubscribed() const { return m_subscribed; }
    bool isSending() const { return m_sending; }
    QColor unfilledColor() const { return m_unfilledColor; }
    QLabel* largeTitle() const { return m_largeTitle; }
    QLabel* subtitle() const { return m_subtitle; }
    QLineEdit* firstName() const { return m_firstName; }
    QLineEdit* lastName() const { return m_lastName; }
    QLineEdit* email() const { return m_email; }
    QProgressBar* spinner() const { return m_spinner; }
    QPushButton* subscribeButton() const { return m_subscribeButton; }
    QMNewsletter* newsletter() const { return m_newsletter; }

private:
    void setSpinning(bool spinning);

    AppSettings& m_settings;
    AlertPresenter& m_alerts;
    QLabel* m_largeTitle = nullptr;
    QLabel* m_subtitle = nullptr;
    QLineEdit* m_firstName = nullptr;
    QLineEdit* m_lastName = nullptr;
    QLineEdit* m_email = nullptr;
    QProgressBar* m_spinner = nullptr;
    QPushButton* m_subscribeButton = nullptr;
    UserCardProvider m_userCard;
    QColor m_unfilledColor;
    QString m_listId;
    QPointer<QMNewsletter> m_newsletter;
    bool m_subscribed = false;
    bool m_sending = false;
};
