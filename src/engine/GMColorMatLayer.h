#pragma once

#include "GMFrameLayer.h"

#include <QColor>

// A frame of type "Color Mat": a flat coloured board around everything inside
// it, with its own width on each side, and a bevelled window cut whose four
// faces are lit from the direction of the design's shadow. Vectors only.
// Widths are fractions of the shorter side of the rectangle inside the mat.
class GMColorMatLayer : public GMFrameLayer {
public:
    GMColorMatLayer();

    QString className() const override { return QStringLiteral("GMColorMatLayer"); }
    bool loadImages() override;
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache) override;
    QRectF resultingRectForRect(const QRectF& rect) const override;
    QVariantMap reportForRealSize(const QSizeF& size) const override;
    QImage iconOfSize(const QSizeF& size) override;
    bool isHitAtPoint(const QPointF& point) const override;
    QVariant validateValue(const QVariant& value, const QString& keyPath) const;

    // One face of the bevel: its trapezoid and its colour.
    struct BevelFace {
        QPainterPath path;
        QColor color;
    };
    // The four faces (left, bottom, right, top) for the window, lit from the
    // shadow angle (degrees) with that offset; empty when bevelWidth is 0.
    QList<BevelFace> bevelFaces(const QRectF& window, double shadowAngle, double shadowOffset) const;
    // The board: the ring between the outer rectangle and the window (even-odd).
    static QPainterPath boardPath(const QRectF& outer, const QRectF& window);

    QColor matColor() const { return m_matColor; }
    void setMatColor(const QColor& color);
    QColor bevelColor() const { return m_bevelColor; }
    void setBevelColor(const QColor& color);
    double opacity() const { return m_opacity; }
    void setOpacity(double value);
    double bevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(double value);
    double leftWidth() const { return m_leftWidth; }
    void setLeftWidth(double value);
    double rightWidth() const { return m_rightWidth; }
    void setRightWidth(double value);
    double topWidth() const { return m_topWidth; }
    void setTopWidth(double value);
    double bottomWidth() const { return m_bottomWidth; }
    void setBottomWidth(double value);

    QRectF drawRectOutside() const { return m_drawRectOutside; }
    QRectF drawRectInside() const { return m_drawRectInside; }

    void applySettingsFromLayer(const GMFrameLayer* other) override;
    void encodeWithCoder(ArchiveEncoder& coder) const override;
    std::shared_ptr<GMLayer> copyForRender() const override;
    const GMLayerDependentKeys& dependentKeys() const override;

protected:
    GMColorMatLayer(const GMColorMatLayer& other) = default;
    void initWithCoder(ArchiveDecoder& coder) override;

private:
    QColor m_matColor;
    QColor m_bevelColor;
    double m_opacity = 1.0;
    double m_bevelWidth = 0.02;
    double m_leftWidth = 0.05;
    double m_rightWidth = 0.05;
    double m_topWidth = 0.05;
    double m_bottomWidth = 0.05;
    QRectF m_drawRectOutside;
    QRectF m_drawRectInside;
};
