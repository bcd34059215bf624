/*
 * Builds a dialog that ends in one of two ways from its buttons: rateApp() opens the product page
 * and finishes as accepted, remindLater() arranges the next reminder and finishes as rejected.
 * Both finish through done(), so the dialog works shown by showWindow() as well as run modally.
 */
#include "QMMASReviewWindowController.h"

#include "AppSettings.h"
#include "BundleResources.h"
#include "QMKitUtils.h"
#include "ViewExtras.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QMMASReviewWindowController::QMMASReviewWindowController(AppSettings& settings, const QString& appURL,
                                                         QWidget* parent)
    : QDialog(parent), m_settings(settings), m_appURL(appURL)
{
    setObjectName(QStringLiteral("MASReviewWindow"));
    qm_closeWithKeys(this);
    setWindowTitle(tr("Please review %1").arg(QMKitUtils::applicationName()));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(22, 20, 22, 18);
    outer->setSpacing(18);
    // Without the picture the dialog is just the text column, which has the only stretch and takes
    // the whole width.
    const QString picture = BundleResources::pathForResource(QStringLiteral("Review.png"));
    if (!picture.isEmpty()) {
        auto* icon = new QLabel(this);
        icon->setPixmap(QPixmap(picture));
        outer->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    auto* title = new QLabel(tr("Enjoying %1?").arg(QMKitUtils::applicationName()), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* text = new QLabel(tr("If %1 helps you frame your photos, please take a moment to rate it. "
                               "A good review helps other photographers find it, and keeps new frames coming.")
                                .arg(QMKitUtils::applicationName()),
                            this);
    text->setWordWrap(true);
    // A wrapping label can shrink to a narrow, tall block; the minimum keeps adjustSize() from
    // choosing that.
    text->setMinimumWidth(330);
    column->addWidget(title);
    column->addWidget(text);
    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    m_remind = new QPushButton(tr("Remind Me Later"), this);
    m_rate = new QPushButton(tr("Rate %1").arg(QMKitUtils::applicationName()), this);
    // Return triggers rating, not the reminder.
    m_rate->setDefault(true);
    connect(m_rate, &QPushButton::clicked, this, &QMMASReviewWindowController::rateApp);
    connect(m_remind, &QPushButton::clicked, this, &QMMASReviewWindowController::remindLater);
    buttons->addStretch();
    buttons->addWidget(m_remind);
    buttons->addWidget(m_rate);
    column->addLayout(buttons);
    outer->addLayout(column, 1);
}

QMMASReviewWindowController::~QMMASReviewWindowController() = default;

void QMMASReviewWindowController::showWindow()
{
    // The size must be settled first, since centring depends on it.
    adjustSize();
    qm_centerOnPrimaryScreen(this);
    show();
    raise();
    activateWindow();
}

void QMMASReviewWindowController::rateApp()
{
    QMKitUtils::openMacAppStoreForURL(m_appURL);
    // Closing ends a modal run of the window too.
    done(QDialog::Accepted);
}

void QMMASReviewWindowController::remindLater()
{
    // A block replaces the launch counter entirely: when one is set, nothing is written to the
    // settings here.
    if (m_remindLater)
        m_remindLater();
    else
        QMKitUtils::setLaunches(kRemindLaterLaunches, kReviewFeature, m_settings.store());
    // QDialog also gives Rejected for a plain dismissal, so the result alone does not show that a
    // reminder was asked for.
    done(QDialog::Rejected);
}
