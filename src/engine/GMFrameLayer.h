#pragma once

#include "GMLayer.h"
#include "GMLibraryFrame.h"

#include <QPainterPath>
#include <QPolygonF>

#include <array>
#include <functional>
#include <utility>

// Attribute names of library frames the frame layers read.
namespace GMFrameAttribute {
inline const QString PortraitImage = QStringLiteral("Portrait Image");
inline const QString LandscapeImage = QStringLiteral("Landscape Image");
inline const QString LeftImage = QStringLiteral("Left Image");
inline const QString TopImage = QStringLiteral("Top Image");
inline const QString RightImage = QStringLiteral("Right Image");
inline const QString BottomImage = QStringLiteral("Bottom Image");
inline const QString TopLeftCorner = QStringLiteral("Top-Left corner");
inline const QString TopRightCorner = QStringLiteral("Top-Right corner");
inline const QString BottomLeftCorner = QStringLiteral("Bottom-Left corner");
inline const QString BottomRightCorner = QStringLiteral("Bottom-Right corner");
inline const QString ActAsMask = QStringLiteral("Act as mask");
inline const QString MatColor = QStringLiteral("Mat color");
} // namespace GMFrameAttribute

// Names of the four frame types, each naming one layer class.
namespace GMFrameTypeName {
inline const QString FullFrame = QStringLiteral("Full frame");
inline const QString Moulding = QStringLiteral("Moulding");
inline const QString MouldingWithCorners = QStringLiteral("Moulding with corners");
inline const QString ColorMat = QStringLiteral("Color Mat");
} // namespace GMFrameTypeName

using GMDrawBlock = std::function<void(DrawingContext&)>;

// How a frame piece (a side or a corner) the library does not give is made:
// turned by its quarter turns from the first of its first two sources that
// came from the library, else from the third.
struct GMFramePieceDerivation {
    int piece;
    std::array<std::pair<int, unsigned>, 3> sources;
};

// The base of the four layers that draw a frame of the library. It keeps the
// library frame, the layer's share of the design's drop shadow and the two
// drawing wrappers every frame kind draws through: one casting the design's
// shadow under a piece, one turning painting into erasing for mask frames.
// Geometry is y-up.
class GMFrameLayer : public GMLayer {
public:
    // A layer of the class the frame's type names, with the frame's name and
    // icon and its pictures loaded; null for any other type (or none).
    static std::shared_ptr<GMFrameLayer> frameLayerFromFrame(const GMLibraryFramePtr& frame);

    QString description() const override;
    bool isFrameLayer() const override { return true; }

    GMLibraryFramePtr theFrame() const { return m_theFrame; }
    // The GUID archived for this layer: the frame's, or the one read from an
    // archive whose frame is no longer in the library.
    QString frameGUID() const;
    bool imagesLoaded() const { return m_imagesLoaded; }

    bool dropShadow() const { return m_dropShadow; }
    virtual void setDropShadow(bool value);
    double shadowLength() const { return m_shadowLength; }
    void setShadowLength(double value);
    double shadowOffsetScaleFactor() const { return m_shadowOffsetScaleFactor; }
    void setShadowOffsetScaleFactor(double value);

    // Loads the frame's pictures; answers whether the layer can draw. Once per layer.
    virtual bool loadImages();
    // An icon of the frame at that size; null when its pictures cannot be loaded.
    virtual QImage iconOfSize(const QSizeF& size);

    // Shadow quantities, read from the layer's design at the time of the call.
    bool shouldDrawShadow() const;
    double shadowLengthFactor() const;
    QSizeF shadowOffsetForRect(const QRectF& rect) const;
    static double shadowBlurRadiusForRect(const QRectF& rect);
    // The clip of a shadowed piece: the piece's area and its shadow, grown by the blur.
    static QRectF shadowClipRect(const QRectF& transparencyRect, const QSizeF& offset, double blurRadius);

    // Runs block with the design's drop shadow for the frame's rectangle
    // cast under what it paints: one shadow of everything the block draws
    // inside `bounds` together (the frame's outline), worked out once for the
    // whole picture at the scale it is drawn (see DrawingContext::drawShadowOf);
    // just runs it without a shadow.
    void drawWithShadowInRect(DrawingContext& context, const QRectF& rect, bool highQuality, const QRectF& bounds,
                              const GMDrawBlock& block) const;
    // With asMask, what block paints erases what lies below in proportion to its alpha.
    static void drawAsMask(DrawingContext& context, bool asMask, const GMDrawBlock& block);

    // Takes over another frame layer's shadow settings; a null layer changes nothing.
    virtual void applySettingsFromLayer(const GMFrameLayer* other);

    void encodeWithCoder(ArchiveEncoder& coder) const override;

protected:
    GMFrameLayer();
    GMFrameLayer(const GMFrameLayer& other);
    void initWithCoder(ArchiveDecoder& coder) override;

    void setImagesLoaded(bool loaded) { m_imagesLoaded = loaded; }
    // The picture an image attribute of the frame names, loaded; null when absent or unreadable.
    std::shared_ptr<QMImage> loadFramePicture(const QString& attributeName) const;
    bool frameFlag(const QString& attributeName) const;
    // Loads the four pieces the attributes name, marking which came from the
    // library, then makes the missing ones. False when the library gave none.
    bool loadFourPieces(const QString (&attributes)[4], const GMFramePieceDerivation (&derivations)[4],
                        std::array<std::shared_ptr<QMImage>, 4>& pieces, std::array<bool, 4>& allocated) const;

    // The whole pixels covering a frame's rectangle (its edges within a
    // millionth of a pixel count as on it), so a frame drawn at any size
    // reaches every edge of the picture it frames.
    static QRectF coveringRect(const QRectF& rect);

    // Drawing helpers shared by the frame kinds.
    static void withSavedState(DrawingContext& context, const GMDrawBlock& block);
    static void clipToPolygon(DrawingContext& context, const QPolygonF& polygon);
    static void fillPath(DrawingContext& context, const QPainterPath& path, const QColor& color);
    // An image of the size drawn by block in a y-up context (sRGB).
    static QImage imageWithSize(const QSizeF& size, const GMDrawBlock& block);
    // Draws the mask badge of mask frames' icons at (3, 3).
    static void drawMaskBadge(DrawingContext& context);

private:
    GMLibraryFramePtr m_theFrame;
    QString m_archivedFrameGUID;
    bool m_imagesLoaded = false;
    bool m_dropShadow = true;
    double m_shadowLength = 1.0;
    double m_shadowOffsetScaleFactor = 0.03;
};

using GMFrameLayerPtr = std::shared_ptr<GMFrameLayer>;
