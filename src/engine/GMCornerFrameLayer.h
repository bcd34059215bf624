#pragma once

#include "GMMoldingFrameLayer.h"

// A frame of type "Moulding with corners": four corner pictures in t x t
// squares and straight sides between them, each side a whole number of
// repeats stretched to end exactly at the next corner. Everything else is the
// moulding's. Corners are numbered 0 top-left, 1 top-right, 2 bottom-left,
// 3 bottom-right.
class GMCornerFrameLayer : public GMMoldingFrameLayer {
public:
    enum Corner { TopLeft = 0, TopRight = 1, BottomLeft = 2, BottomRight = 3 };

    GMCornerFrameLayer();

    QString className() const override { return QStringLiteral("GMCornerFrameLayer"); }
    bool loadImages() override;
    void drawLayerForRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache) override;
    void drawSideWithImage(DrawingContext& context, const std::shared_ptr<QMImage>& picture, double width,
                           const QPointF& point, int side, double length, bool highQuality,
                           bool skipCache) override;
    QImage iconOfSize(const QSizeF& size) override;
    std::shared_ptr<GMLayer> copyForRender() const override;

    // ---- Geometry (pure; y-up) ----
    // The straight tiles of a side: round(L / natural tile) of them (halves to
    // even), ending on whole points, the last at the side's end; one tile for
    // a side shorter than half a tile; none without a picture size or length.
    static QList<QRectF> sideTiles(const QSizeF& pictureSize, double t, const QPointF& point, int side,
                                   double length);
    // The eight pieces' areas in drawing order: left, top, right, bottom, then
    // the corners top-left, top-right, bottom-left, bottom-right.
    static std::array<QRectF, 8> pieceAreas(const QRectF& R, double t);
    // Which of the pre-rotated corners (top-left, bottom-left, bottom-right,
    // top-right) shows at a corner position.
    static int pictureIndexForCorner(int corner, unsigned rotation);

    // Corner pictures in the order top-left, top-right, bottom-left, bottom-right.
    std::array<std::shared_ptr<QMImage>, 4> cornerPictures() const { return m_corners; }
    std::array<bool, 4> allocatedCorners() const { return m_allocatedCorners; }

protected:
    GMCornerFrameLayer(const GMCornerFrameLayer& other); // pictures become render copies

private:
    std::array<std::shared_ptr<QMImage>, 4> m_corners;
    std::array<bool, 4> m_allocatedCorners{false, false, false, false};
    std::array<std::shared_ptr<QMImage>, 4> m_prerotatedCorners; // top-left, bottom-left, bottom-right, top-right
};
