#pragma once

#include "ViewController.h"

#include <QMetaObject>
#include <QPointer>

#include <memory>

#include <QLabel>
#include <QPushButton>

#include "JoystickView.h"

#include "GMPanelForm.h"
class AlertPresenter;
class GMDocumentWindowProtocol;
class GMTemplate;
class QMRAnalytics;

// The design settings in the DESIGN SETTINGS panel: the shadow pad bound to
// the design's shadow angle and offset, the framed size in real-world units
// with the photo's real-world width, and the design report. Its represented
// object is the window's design (std::shared_ptr<GMTemplate>).
class GMTemplateControlsViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("TemplateControlsView");

    // The window's alerts are shown through `alerts`, which outlives it.
    GMTemplateControlsViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts,
                                     QObject* owner = nullptr);
    ~GMTemplateControlsViewController() override;

    // The window the controller's views are in; null once it is being closed.
    GMDocumentWindowProtocol* documentWindow() const;

    // Rebinds the pad to the design's shadow.
    void setRepresentedObject(std::any object) override;
    std::shared_ptr<GMTemplate> docTemplate() const;

    JoystickView* shadowsControl() const { return m_shadowsControl; }
    QLabel* framedSizeLabel() const { return m_framedSizeLabel; }
    static QString shadowValuesText(double angle, double offset);
    void setFramedSizeLabel(QLabel* label) { m_framedSizeLabel = label; }
    QPushButton* reportButton() const { return m_reportButton; }

    // Writes the design report and opens it.
    void showReport(QObject* sender = nullptr);

    void removeObservations() override;

protected:
    QWidget* loadView() override;

private:
    AlertPresenter& m_alerts;
    GMDocumentWindowProtocol* m_window = nullptr;
    QMRAnalytics& m_analytics;
    void designChanged();
    void stopObserving();

    QPointer<JoystickView> m_shadowsControl;
    QPointer<QLabel> m_framedSizeLabel;
    QPointer<QLabel> m_shadowValuesLabel;
    QPointer<QPushButton> m_reportButton;
    QPointer<GMPanelForm> m_form;
    QList<QMetaObject::Connection> m_connections;
};
