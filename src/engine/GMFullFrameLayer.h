#pragma once

#include "GMPictureFrameLayer.h"

// A frame of type "Full frame": one finished picture of a whole frame, with a
// transparent window, stretched over everything inside it. The portrait or the
// landscape picture is used as the rectangle's shape asks; tone, tint,
// opacity and quarter turns apply to both. A frame flagged "Act as mask"
// erases instead of painting.
class GMFullFrameLayer : public GMPictureFrameLayer {
public:
    GMFullFrameLayer();

    QString className() const override { return QStringLiteral("GMFullFrameLayer"); }
    bool loadImages() override;
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache) override;
    QRectF resultingRectForRect(const QRectF& rect) const override { return rect; }
    QVariantMap reportForRealSize(const QSizeF& size) const override;
    QImage iconOfSize(const QSizeF& size) override;
    bool actAsMask() const override { return m_actAsMask; }

    // 0: only a landscape picture came from the library, 1: only a portrait one, 2: both.
    int imagesOrientations() const { return m_imagesOrientations; }
    std::shared_ptr<QMImage> frameImagePortrait() const { return m_frameImagePortrait; }
    std::shared_ptr<QMImage> frameImageLandscape() const { return m_frameImageLandscape; }
    // The picture drawn into the rectangle: portrait when taller than wide.
    std::shared_ptr<QMImage> pictureForRect(const QRectF& rect) const;

    void applySettingsFromLayer(const GMFrameLayer* other) override;
    std::shared_ptr<GMLayer> copyForRender() const override;
    const GMLayerDependentKeys& dependentKeys() const override;

protected:
    GMFullFrameLayer(const GMFullFrameLayer& other); // pictures become render copies
    void initWithCoder(ArchiveDecoder& coder) override;

    QList<std::shared_ptr<QMImage>> settingsPictures() const override;

private:

    std::shared_ptr<QMImage> m_frameImagePortrait;
    std::shared_ptr<QMImage> m_frameImageLandscape;
    int m_imagesOrientations = 0;
    bool m_actAsMask = false;
};
