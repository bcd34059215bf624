#pragma once

#include <QSplitter>

// A split view that draws its own divider: a grey gradient across the divider
// and, in its middle, a small round knob (a circle of 0.6 times the divider's
// width, light rim, dark gradient inside).
class GMSplitView : public QSplitter {
    Q_OBJECT
public:
    static constexpr int kDividerThickness = 9;

    explicit GMSplitView(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Draws the divider into the rectangle (the handle's own coordinates).
    static void drawDividerInRect(QPainter& painter, const QRectF& rect, Qt::Orientation orientation);

protected:
    QSplitterHandle* createHandle() override;
};
