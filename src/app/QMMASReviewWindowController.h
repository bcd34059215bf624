#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class AppSettings;
class QLabel;
class QPushButton;

// Asks the user to review the application on its product page (the setting
// "ReviewPageURL"), or to be reminded later.
class QMMASReviewWindowController : public QDialog {
    Q_OBJECT
public:
    static inline const QString kReviewFeature = QStringLiteral("App Store Review 2");
    static constexpr qint64 kRemindLaterLaunches = 7;

    // The review feature's launch counter lives in `settings`, which must
    // outlive the window.
    QMMASReviewWindowController(AppSettings& settings, const QString& appURL, QWidget* parent = nullptr);
    ~QMMASReviewWindowController() override;

    QString appURL() const { return m_appURL; }
    std::function<void()> remindLaterActionBlock() const { return m_remindLater; }
    void setRemindLaterActionBlock(std::function<void()> block) { m_remindLater = std::move(block); }

    // Shows the window centred on the screen.
    void showWindow();
    // Opens the product page and closes the window.
    void rateApp();
    // Runs the remind-later block when set, otherwise counts the review
    // feature as seen on kRemindLaterLaunches launches; then closes the window.
    void remindLater();

    QPushButton* rateButton() const { return m_rate; }
    QPushButton* remindLaterButton() const { return m_remind; }

private:
    AppSettings& m_settings;
    QString m_appURL;
    std::function<void()> m_remindLater;
    QPushButton* m_rate = nullptr;
    QPushButton* m_remind = nullptr;
};
