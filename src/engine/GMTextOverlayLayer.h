#pragma once

#include "AttributedText.h"
#include "GMOverlayLayer.h"

#include <QMetaObject>
#include <QPointF>
#include <QRectF>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QMImage;

// Styled text (a caption, a signature line, a watermark) on top of the framed
// design. Placeholders for the photo's metadata ("{{File name}}") are replaced
// by the values of the design's photo, and again whenever another photo is
// imported. The text keeps its fonts and proportions and is scaled, by scaling
// every font, to fit a box scale times the size of the rectangle it is given,
// centred at a normalised position (y-up); it can be faded. Moving, resizing,
// handles, hits and cursors work as for the image overlay.
class GMTextOverlayLayer : public GMOverlayLayer {
public:
    using TextMeasure = std::function<QSizeF(const AttributedText&)>;

    GMTextOverlayLayer();
    ~GMTextOverlayLayer() override;

    QString className() const override;

    const AttributedText& overlayText() const { return m_overlayText; }
    // Stores the text, replaces its placeholders with the values of the
    // design's photo and shows the text as the design draws it (placeholders
    // as typed only outside a design) as the icon.
    void setOverlayText(const AttributedText& text);
    // A 76 x 76 light grey picture with the text drawn into its middle 72 x 72.
    static std::shared_ptr<QMImage> iconForText(const AttributedText& text);

    // The text with the photo's values in place of its placeholders; nullopt
    // until it has been worked out in a design.
    const std::optional<AttributedText>& processedOverlayString() const { return m_processed; }
    // The processed text with every font scaled for the last drawing.
    const std::optional<AttributedText>& stringToDraw() const { return m_stringToDraw; }
    // The font factor stringToDraw was built for (-1 before the first build),
    // and how many times it was built (diagnostics and tests).
    double lastScale() const { return m_lastScale; }
    int stringToDrawBuildCount() const { return m_stringToDrawBuildCount; }

    // How text is measured: AttributedText::size unless replaced.
    void setTextMeasure(TextMeasure measure);

    // Where the text box goes in rect; empty while the text has no size.
    QRectF textRectForRect(const QRectF& rect);
    // Records rect as the rectangle last given and the text box in it as the
    // last drawing rectangle, rebuilds the scaled text when the font factor or
    // the text changed, and answers the box; drawLayerForRect paints after it.
    QRectF prepareToDrawInRect(const QRectF& rect);

    void setInTemplate(const std::shared_ptr<GMTemplate>& owner) override;
    void removeObserversFromTemplate(GMTemplate* owner) override;
    // Text is always drawn directly: both flags are ignored.
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache) override;

    void encodeWithCoder(ArchiveEncoder& coder) const override;
    // The copy carries the processed text, so it draws the photo's values
    // without belonging to a design.
    std::shared_ptr<GMLayer> copyForRender() const override;
    const GMLayerDependentKeys& dependentKeys() const override;

protected:
    void initWithCoder(ArchiveDecoder& coder) override;
    // The proportions of the text as typed, before its placeholders are replaced.
    QSizeF proportionsForResize() const override { return m_overlayTextSize; }

private:
    GMTextOverlayLayer(const GMTextOverlayLayer& other);

    std::optional<AttributedText> processedText() const;
    void setProcessed(std::optional<AttributedText> processed);
    void stopObservingTemplate();
    void metadataManagerChanged();

    AttributedText m_overlayText;
    QSizeF m_overlayTextSize; // as typed, for the proportions of a resize
    std::optional<AttributedText> m_processed;
    QSizeF m_processedSize;
    std::optional<AttributedText> m_stringToDraw;
    QSizeF m_stringToDrawSize;
    bool m_stringChanged = false;
    double m_lastScale = -1.0;
    int m_stringToDrawBuildCount = 0;
    TextMeasure m_measure;

    double m_lastFactor = 0; // the fit factor of the last textRectForRect

    GMTemplate* m_observedTemplate = nullptr;
    QMetaObject::Connection m_metadataConnection;
};
