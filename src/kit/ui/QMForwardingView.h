#pragma once

#include <QVariant>
#include <QWidget>

class QMForwardingView;
class QPaintDevice;
class QPainter;

// What draws a forwarding view.
class QMForwardingViewProtocol {
public:
    virtual ~QMForwardingViewProtocol() = default;
    // Draws the dirty rectangle (widget coordinates, y down) of the view with the painter.
    virtual void drawRect(QPainter& painter, const QRect& rect, QMForwardingView* inView) = 0;
};

// A view that lets another object draw it. Without a target it draws nothing.
class QMForwardingView : public QWidget {
    Q_OBJECT
public:
    explicit QMForwardingView(QWidget* parent = nullptr);

    // Not owned: a target that goes away first must clear itself here.
    QMForwardingViewProtocol* target() const { return m_target; }
    void setTarget(QMForwardingViewProtocol* target);

    // Two slots for the target's own use; empty at creation.
    QVariant forwardContext() const { return m_forwardContext; }
    void setForwardContext(const QVariant& context) { m_forwardContext = context; }
    QPaintDevice* bitmapContext() const { return m_bitmapContext; } // not owned
    void setBitmapContext(QPaintDevice* context) { m_bitmapContext = context; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMForwardingViewProtocol* m_target = nullptr;
    QVariant m_forwardContext;
    QPaintDevice* m_bitmapContext = nullptr;
};
