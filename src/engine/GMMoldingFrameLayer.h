#pragma once

#include "GMPictureFrameLayer.h"

#include <array>

// A frame of type "Moulding": up to four short side pictures repeated along
// the sides of the design and cut with 45-degree mitres at the corners. The
// moulding lies partly over what is inside it (frameOverImage) and grows the
// design by the rest. Sides are numbered 0 left, 1 top, 2 right, 3 bottom;
// geometry is y-up.
class GMMoldingFrameLayer : public GMPictureFrameLayer {
public:
    enum Side { Left = 0, Top = 1, Right = 2, Bottom = 3 };

    // A new moulding casts no shadow; the application starts the mouldings it
    // makes for the user with the shadow the user chose last.
    GMMoldingFrameLayer();

    QString className() const override { return QStringLiteral("GMMoldingFrameLayer"); }
    bool loadImages() override;
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache) override;
    QRectF resultingRectForRect(const QRectF& rect) const override;
    QVariantMap reportForRealSize(const QSizeF& size) const override;
    QImage iconOfSize(const QSizeF& size) override;
    bool isHitAtPoint(const QPointF& point) const override;
    bool actAsMask() const override { return m_actAsMask; }
    QVariant validateValue(const QVariant& value, const QString& keyPath) const;

    // Draws one mitred side: the picture tiled from point along the side, clipped.
    virtual void drawSideWithImage(DrawingContext& context, const std::shared_ptr<QMImage>& picture, double width,
                                   const QPointF& point, int side, double length, bool highQuality, bool skipCache);
    static double lengthBetweenPoint(const QPointF& p, const QPointF& q);

    // ---- Geometry (pure; y-up) ----
    // max(3, rint(frameWidth x shorter side)).
    static double thicknessForRect(const QRectF& rect, double frameWidth);
    // The rectangle with x, y, width and height each rounded halves away from zero.
    // Start point and length of each side of the outer rectangle R at thickness t.
    static QPointF sidePoint(const QRectF& R, double t, int side);
    static double sideLength(const QRectF& R, int side);
    // The strip a side covers (its shadow's transparency area).
    static QRectF sideStrip(const QRectF& R, double t, int side);
    // The side's mitred clip, with the overlaps that hide the seams.
    static QPolygonF sideClipPolygon(int side, const QPointF& point, double t, double length);
    // The tiles of a side for a picture of that (turned) size; empty when the
    // picture or the side has no size.
    static QList<QRectF> sideTiles(const QSizeF& pictureSize, double t, const QPointF& point, int side,
                                   double length);
    // Which of the pre-rotated pictures (left, bottom, right, top) shows on a side.
    static int pictureIndexForSide(int side, unsigned rotation);

    double frameWidth() const { return m_frameWidth; }
    void setFrameWidth(double value);
    double frameOverImage() const { return m_frameOverImage; }
    void setFrameOverImage(double value);

    QRectF drawRectOutside() const { return m_drawRectOutside; }
    QRectF drawRectInside() const { return m_drawRectInside; }
    // Side pictures in the order left, top, right, bottom (derived ones included).
    std::array<std::shared_ptr<QMImage>, 4> sidePictures() const { return m_sides; }
    // Which sides came from the library rather than being derived.
    std::array<bool, 4> allocatedSides() const { return m_allocated; }
    // Every picture the appearance setters act on.
    const QList<std::shared_ptr<QMImage>>& allFrameImages() const { return m_allFrameImages; }

    void applySettingsFromLayer(const GMFrameLayer* other) override;
    void encodeWithCoder(ArchiveEncoder& coder) const override;
    std::shared_ptr<GMLayer> copyForRender() const override;
    const GMLayerDependentKeys& dependentKeys() const override;

protected:
    GMMoldingFrameLayer(const GMMoldingFrameLayer& other); // pictures become render copies
    void initWithCoder(ArchiveDecoder& coder) override;

    // Loads the four sides and the mask flag (shared with the corner frame).
    bool loadSideImages();
    QList<std::shared_ptr<QMImage>> settingsPictures() const override { return m_allFrameImages; }
    std::shared_ptr<QMImage> prerotatedImage(int index) const { return m_prerotated[size_t(index)]; }
    void setAllFrameImages(QList<std::shared_ptr<QMImage>> images) { m_allFrameImages = std::move(images); }
    void setDrawRects(const QRectF& outside, const QRectF& inside);
    void drawPicture(DrawingContext& context, const std::shared_ptr<QMImage>& picture, const QRectF& rect,
                     bool highQuality, bool skipCache);

private:
    std::array<std::shared_ptr<QMImage>, 4> m_sides;
    std::array<bool, 4> m_allocated{false, false, false, false};
    QList<std::shared_ptr<QMImage>> m_allFrameImages;
    std::array<std::shared_ptr<QMImage>, 4> m_prerotated; // left, bottom, right, top
    QRectF m_drawRectOutside;
    QRectF m_drawRectInside;
    double m_frameWidth = 0.1;
    double m_frameOverImage = 0.1;
    bool m_actAsMask = false;
};
