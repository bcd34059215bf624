#pragma once

#include <QImage>
#include <QWidget>

class QVariantAnimation;

// The busy overlay of the canvas: the canvas washed out in white at 80 % and
// the "frame_wait" spinner in the middle, turning clockwise a quarter turn
// every half second.
class GMPauseView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTurnMilliseconds = 2000;

    explicit GMPauseView(QWidget* parent = nullptr);

    double angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_spinner;
    double m_angle = 0;
    QVariantAnimation* m_animation = nullptr;
};
