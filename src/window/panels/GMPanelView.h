#pragma once

#include "QMForwardingView.h"

#include <QPointer>

class GMPanelViewController;

// The background of an accordion panel: dark grey behind the title bar and the
// content. It takes no keyboard focus itself (the title bar does); clicks on
// it go no further.
class GMPanelView : public QMForwardingView {
    Q_OBJECT
public:
    explicit GMPanelView(GMPanelViewController* controller, QWidget* parent = nullptr);

    GMPanelViewController* controller() const { return m_controller; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<GMPanelViewController> m_controller;
};
