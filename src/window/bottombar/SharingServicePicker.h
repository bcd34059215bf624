#pragma once

#include "SharingService.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class AlertPresenter;
class QMenu;
class QWidget;

// The menu of sharing services shown at a control (the share button): the
// user picks one and the picker runs it with the items. It reports the choice
// and the outcome; a failed service tells the user through the alert
// presenter it is given. The picker deletes itself once its menu closed
// without a choice or the chosen service ended. Main thread only.
class SharingServicePicker : public QObject {
    Q_OBJECT
public:
    // Offers the services its maker gives (the bottom bar gives the desktop's).
    SharingServicePicker(SharingService::Items items, QList<std::shared_ptr<SharingService>> services,
                         AlertPresenter& alerts, QObject* parent = nullptr);
    ~SharingServicePicker() override;

    const SharingService::Items& items() const { return m_items; }
    QList<std::shared_ptr<SharingService>> services() const { return m_services; }
    // The menu (one item per service), made with the picker.
    QMenu* menu() const;

    // Opens the menu beside the rectangle of the view (view coordinates) on the
    // preferred edge (top: above it) and returns at once.
    void showRelativeToRect(const QRect& rect, QWidget* view, Qt::Edge preferredEdge);
    // Runs the service at the index, as choosing its item does.
    void performService(int index);

signals:
    void didChooseService(const QString& title);
    void didShare(const QString& title);
    void didFail(const QString& title, const QString& error);

private:
    AlertPresenter& m_alerts;
    SharingService::Items m_items;
    QList<std::shared_ptr<SharingService>> m_services;
    QPointer<QMenu> m_menu;
    QPointer<QWidget> m_view;
    bool m_chosen = false;
};
