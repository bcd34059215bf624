#pragma once

#include <QWidget>

// The bottom bar's background: a gradient from grey 190/255 at the top to
// 175/255 at the bottom, and two lines along its top edge (138/255 above
// 231/255), which set it off from the canvas and the panels.
class GMBottomBarView : public QWidget {
    Q_OBJECT
public:
    explicit GMBottomBarView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
