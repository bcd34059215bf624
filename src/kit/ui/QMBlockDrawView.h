#pragma once

#include <QWidget>
#include <functional>

class QPainter;

// A view that draws with a block; without one it draws nothing.
class QMBlockDrawView : public QWidget {
    Q_OBJECT
public:
    // Receives the view, a painter on it and the dirty rectangle (widget coordinates, y down).
    using DrawRectBlock = std::function<void(QMBlockDrawView* view, QPainter& painter, const QRect& rect)>;

    explicit QMBlockDrawView(QWidget* parent = nullptr);
    QMBlockDrawView(DrawRectBlock drawBlock, QWidget* parent = nullptr);

    const DrawRectBlock& drawRectBlock() const { return m_drawRectBlock; }
    void setDrawRectBlock(DrawRectBlock block);

    // Whether the view says it paints every pixel (so nothing behind it is drawn); false at creation.
    bool reportAsOpaque() const { return testAttribute(Qt::WA_OpaquePaintEvent); }
    void setReportAsOpaque(bool opaque) { setAttribute(Qt::WA_OpaquePaintEvent, opaque); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DrawRectBlock m_drawRectBlock;
};
