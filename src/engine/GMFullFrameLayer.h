#pragma once

#include "GMFrameLayer.h"

#include <QColor>

// A frame of type "Full frame": one finished picture of a whole frame, with a
// transparent window, stretched over everything inside it. The portrait or the
// landscape picture is used as the rectangle's shape asks; tone, tint,
// opacity and quarter turns apply to both. A frame flagged "Act as mask"
// erases instead of painting.
class GMFullFrameLayer : public GMFrameLayer {
public:
    GMFullFrameLayer();

    QString className() const override { return QStringLiteral("GMFullFrameLayer"); }
    bool loadImages() override;
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache) override;
    QRectF resultingRectForRect(const QRectF& rect) const override { return rect; }
    QVariantMap reportForRealSize(const QSizeF& size) const override;
    QImage iconOfSize(const QSizeF& size) override;
    bool actAsMask() const override { return m_actAsMask; }
    // The inspectors' validation: clamps the keys this layer ranges, passes others.
    QVariant validateValue(const QVariant& value, const QString& keyPath) const;

    // 0: only a landscape picture came from the library, 1: only a portrait one, 2: both.
    int imagesOrientations() const { return m_imagesOrientations; }
    std::shared_ptr<QMImage> frameImagePortrait() const { return m_frameImagePortrait; }
    std::shared_ptr<QMImage> frameImageLandscape() const { return m_frameImageLandscape; }
    // The picture drawn into the rectangle: portrait when taller than wide.
    std::shared_ptr<QMImage> pictureForRect(const QRectF& rect) const;

    bool colorize() const { return m_colorize; }
    void setColorize(bool value);
    QColor colorizationColor() const { return m_colorizationColor; }
    void setColorizationColor(const QColor& color);
    double saturationShift() const { return m_saturationShift; }
    void setSaturationShift(double value);
    double lightnessShift() const { return m_lightnessShift; }
    void setLightnessShift(double value);
    double opacity() const { return m_opacity; }
    void setOpacity(double value);
    unsigned rotation() const { return m_rotation; }
    void setRotation(unsigned quarterTurns);

    void applySettingsFromLayer(const GMFrameLayer* other) override;
    void encodeWithCoder(ArchiveEncoder& coder) const override;
    std::shared_ptr<GMLayer> copyForRender() const override;
    const GMLayerDependentKeys& dependentKeys() const override;

protected:
    GMFullFrameLayer(const GMFullFrameLayer& other); // pictures become render copies
    void initWithCoder(ArchiveDecoder& coder) override;

private:
    QList<std::shared_ptr<QMImage>> pictures() const;

    std::shared_ptr<QMImage> m_frameImagePortrait;
    std::shared_ptr<QMImage> m_frameImageLandscape;
    int m_imagesOrientations = 0;
    bool m_actAsMask = false;
    bool m_colorize = false;
    QColor m_colorizationColor;
    double m_saturationShift = 1.0;
    double m_lightnessShift = 0.0;
    double m_opacity = 1.0;
    unsigned m_rotation = 0;
};
