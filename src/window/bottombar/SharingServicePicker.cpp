/*
 * Offers a list of sharing services as a popup menu and runs at most one of them. A chosen menu
 * action and a direct call both go through performService, which sets m_chosen so that later calls
 * are ignored. The object schedules its own deletion on both ways out: after the menu hides with
 * nothing chosen, or when the service calls its completion.
 */
#include "SharingServicePicker.h"

#include "AlertPresenter.h"
#include "WorkerGuard.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>
#include <QWidget>

SharingServicePicker::SharingServicePicker(SharingService::Items items,
                                           QList<std::shared_ptr<SharingService>> services, AlertPresenter& alerts,
                                           QObject* parent)
    : QObject(parent), m_alerts(alerts), m_items(std::move(items)), m_services(std::move(services))
{
    // The menu has no parent, so the destructor has to dispose of it.
    m_menu = new QMenu;
    for (int i = 0; i < m_services.size(); ++i) {
        QAction* action = m_menu->addAction(m_services[i]->title());
        connect(action, &QAction::triggered, this, [this, i] { performService(i); });
    }
    // A menu closed without a choice ends the picker; the choice's action
    // arrives before the menu says it is hidden, so wait a pass to tell.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!m_chosen)
                deleteLater();
        });
    });
}

SharingServicePicker::~SharingServicePicker()
{
    // Deferred deletion, since the menu may still be delivering one of its own signals.
    if (m_menu)
        m_menu->deleteLater();
    // Giving back the pages of a large picture takes tens of milliseconds:
    // a worker lets go of the last reference.
    constexpr qsizetype kLargePicture = 16 << 20;
    // The limit is 16 MiB: a 2048 by 2048 picture at 4 bytes a pixel is exactly that size and is
    // still released here.
    if (m_items.image.sizeInBytes() > kLargePicture)
        WorkerGuard::start("Letting go of a shared picture", [image = std::move(m_items.image)]() mutable {
            image = QImage();
        });
}

QMenu* SharingServicePicker::menu() const
{
    return m_menu;
}

void SharingServicePicker::showRelativeToRect(const QRect& rect, QWidget* view, Qt::Edge preferredEdge)
{
    m_view = view;
    if (!m_menu || !view)
        return;
    const QSize size = m_menu->sizeHint();
    // The bottom of a QRect is its last row inside, so one more pixel puts the menu just below it.
    QPoint at = view->mapToGlobal(rect.bottomLeft() + QPoint(0, 1));
    if (preferredEdge == Qt::TopEdge)
        at = view->mapToGlobal(rect.topLeft()) - QPoint(0, size.height());
    else if (preferredEdge == Qt::LeftEdge)
        at = view->mapToGlobal(rect.topLeft()) - QPoint(size.width(), 0);
    else if (preferredEdge == Qt::RightEdge)
        at = view->mapToGlobal(rect.topRight());
    m_menu->popup(at);
}

void SharingServicePicker::performService(int index)
{
    if (m_chosen || index < 0 || index >= m_services.size())
        return;
    // Set before the signal and the service run, so a second call made from either is refused.
    m_chosen = true;
    if (m_menu)
        m_menu->hide();
    const std::shared_ptr<SharingService> service = m_services[index];
    const QString title = service->title();
    emit didChooseService(title);
    // The parent may destroy the picker before the service ends; the completion then does nothing.
    QPointer<SharingServicePicker> self = this;
    service->perform(m_items, m_view, [self, title](bool shared, const QString& error) {
        if (!self)
            return;
        // A cancel arrives as not shared with an empty message: it emits nothing and shows no
        // alert, but the picker still goes.
        if (shared) {
            emit self->didShare(title);
        } else if (!error.isEmpty()) {
            emit self->didFail(title, error);
            self->m_alerts.show(
                QCoreApplication::translate("SharingServicePicker", "The picture could not be shared."), error);
        }
        self->deleteLater();
    });
}
