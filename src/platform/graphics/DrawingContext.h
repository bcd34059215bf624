#pragma once

#include <QBrush>
#include <QColor>
#include <QColorSpace>
#include <QColorTransform>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPaintDevice;

namespace DrawingContextDetail {
struct ShadowGrid;
class ReducedShadow;
} // namespace DrawingContextDetail

// A drawing context with y pointing up (origin bottom-left), the coordinate
// system the design and its layers compute in. It flips once when it is made;
// images and text drawn through it come out upright.
//
// On top of QPainter it keeps a graphics-state stack (transform, clip, alpha,
// blend mode, drop shadow) and transparency layers: a group drawn into an
// offscreen image and composited once, with the alpha, blend mode and shadow
// that were in force when the group began.
//
// Every draw receives its context explicitly; there is no current context.
// One context is used by one thread at a time.
class DrawingContext {
public:
    enum class BlendMode { Normal, DestinationOut };
    enum class Interpolation { None, Low, Medium, High };

    // Draws into the image (Format_ARGB32_Premultiplied expected); the y-up
    // height is the image's height in its own logical units.
    explicit DrawingContext(QImage& image);
    // Draws on any paint device (widget, QPdfWriter, QPrinter, image); height is
    // the height of the y-up area in the painter's logical units. A widget can
    // be drawn on only inside its paint event.
    DrawingContext(QPaintDevice* device, double height);
    // Draws through a painter that is already active (a widget's paint event,
    // an item delegate). The painter's state is restored when the context goes.
    DrawingContext(QPainter& painter, double height);
    // Draws one band of a larger picture: the image holds the larger picture's
    // device pixels from `origin` on (y down), and the y-up space is the larger
    // picture's, fullHeight high. Whatever is drawn comes out exactly as the
    // same pixels of the larger picture drawn whole would, shadows included.
    DrawingContext(QImage& band, const QPoint& origin, double fullHeight);
    ~DrawingContext();

    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;

    bool isValid() const; // false when the painter could not begin on the device
    double height() const { return m_height; }

    // Graphics state. restore() without a matching save() is ignored, and so is
    // a restore that would reach back across the start of a transparency layer.
    void save();
    void restore();

    // Transform changes act in the current user space (applied before the
    // existing transform). Rotation in degrees, counter-clockwise on screen
    // (y up).
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void rotate(double degrees);
    void concat(const QTransform& transform);
    // User space -> the context's y-up base space (as it was at creation).
    QTransform transform() const;
    // User space -> device pixels (includes the flip, the device pixel ratio and
    // any resolution of the device).
    QTransform deviceTransform() const;
    // A size in user space converted to device pixels, absolute values.
    QSizeF scaleSize(const QSizeF& size) const;
    QRectF convertRectToDevice(const QRectF& rect) const;

    // Clips intersect with the clip in force; paths are clipped antialiased
    // and with their own fill rule.
    void clipToRect(const QRectF& rect);
    void clipToPath(const QPainterPath& path);

    void setAlpha(double alpha); // 0..1, multiplies everything drawn afterwards
    double alpha() const;
    void setBlendMode(BlendMode mode);
    BlendMode blendMode() const;

    // Every later draw (or a whole transparency layer) casts this shadow: its
    // alpha blurred with a Gaussian of sigma blurRadius / 2, tinted with the
    // colour, composited at the offset, then the drawing itself. Offset and
    // blur are in the base y-up space (not affected by later transforms):
    // a positive y offset moves the shadow up.
    void setShadow(const QSizeF& offset, double blurRadius, const QColor& color = defaultShadowColor());
    void clearShadow();
    static QColor defaultShadowColor(); // black at one third alpha

    // Casts the shadow in force of what `caster` draws (the alpha of all of
    // it together, blurred), without drawing the caster itself, which is to
    // be drawn next: where it will be opaque the shadow is left out. The
    // caster draws into a context of its own holding the user space, clips
    // and transform in force, for the whole picture on a grid reduced to
    // the blur's scale. `bounds` (user space) holds what it draws. The
    // shadow is worked out once for the whole picture and kept in the shadow
    // store, so every band of a picture drawn in bands composites the same
    // values, and casting costs each band only the pixels it shadows. The
    // bands must cast the same shadows in the same order.
    void drawShadowOf(const QRectF& bounds, const std::function<void(DrawingContext&)>& caster);

    // The shadows cast by drawShadowOf for one picture. A context keeps its
    // own; the contexts drawing the bands of one picture share one.
    struct ShadowStore;
    static std::shared_ptr<ShadowStore> newShadowStore();
    void shareShadows(std::shared_ptr<ShadowStore> store);

    // Everything drawn until the matching end is composited as one group, with
    // the alpha, blend mode and shadow in force now (inside the group they
    // start over as 1, normal and none). The bounds, in user space, limit the
    // offscreen image when the caller knows what the group covers.
    void beginTransparencyLayer();
    void beginTransparencyLayer(const QRectF& bounds);
    void endTransparencyLayer();

    void fillRect(const QRectF& rect, const QBrush& brush);
    // Fills with the rule given, whatever the path's own fill rule.
    void fillPath(const QPainterPath& path, const QBrush& brush, Qt::FillRule rule = Qt::WindingFill);
    void strokePath(const QPainterPath& path, const QPen& pen);
    // Draws the image (or its source part, in image pixels, y down) upright
    // into the y-up rectangle. High shrinks by area averaging when the image
    // lands at less than half its size (worth it for final renders; a quick
    // preview of a large image is cheaper with Medium, which is bilinear).
    void drawImage(const QRectF& rect, const QImage& image, Interpolation quality = Interpolation::High);
    void drawImage(const QRectF& rect, const QImage& image, const QRectF& source, Interpolation quality);
    // Upright text whose baseline starts at the y-up point.
    void drawText(const QPointF& baseline, const QString& text, const QFont& font, const QColor& color);
    // Runs the block with the painter set to ordinary y-down coordinates whose
    // origin is the rectangle's top-left corner (its larger y), so text layouts
    // and widgets' drawing code can paint upright inside the rectangle. The
    // shadow in force applies to what the block draws as a whole.
    void drawUpright(const QRectF& rect, const std::function<void(QPainter&)>& block);

    // The painter of the surface being drawn (the innermost transparency layer's
    // offscreen image inside a group), set to the current y-up user space. Its
    // state belongs to the context: change it only between save() and restore(),
    // and note that drawing through it casts no shadow.
    QPainter& painter();

    // The area of the target, in device pixels, that transparency layers can
    // reach.
    QRect deviceBounds() const;
    // Whether anything drawn into the user-space rectangle can change a pixel
    // of the surface being drawn (inside its extent and the clips in force).
    // Lets costly draws (a picture rendered for a tile) skip what lies outside
    // the band being drawn.
    bool mayTouch(const QRectF& rect) const;

    // The colour space the pixels are composed in. When set, colours (taken
    // as sRGB) and images in another colour space are converted into it as
    // they are drawn; invalid (the default) draws values as they are.
    void setTargetColorSpace(const QColorSpace& space);
    const QColorSpace& targetColorSpace() const { return m_targetSpace; }
    QColor convertedColor(const QColor& color) const;
    QImage convertedImage(const QImage& image) const;

    // Allocations of the drawing itself (transparency layers, shadows,
    // pictures) that failed: the pixels are then incomplete. The largest
    // failed request in bytes, 0 when none failed.
    void noteFailedAllocation(qint64 bytes);
    qint64 failedAllocationBytes() const { return m_failedAllocation; }
    // Something drawn could not be had for another reason (a photo whose
    // decode failed): the pixels are incomplete. The first reason given.
    void noteFailure(const QString& reason);
    const QString& failureReason() const { return m_failureReason; }

private:
    struct Shadow {
        QSizeF offset;
        double blur = 0;
        QColor color;
        bool isSet() const { return color.isValid() && color.alpha() > 0; }
    };
    struct ClipEntry {
        QTransform ctm;
        QPainterPath path;
        QRectF rect;
        bool isRect = false;
    };
    struct GState {
        QTransform ctm; // user -> root painter's logical space
        // user -> device pixels of the whole picture this context draws (a
        // band of): made by the same steps in every band, so the same there
        QTransform wholeCtm;
        std::vector<ClipEntry> clips;
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        Shadow shadow;
        bool layerStart = false; // pushed by beginTransparencyLayer
        bool recordingStart = false; // ... of a layer whose draws are recorded
    };
    struct Surface;
    // A transparency layer casting a shadow keeps its draws instead of an
    // offscreen image of itself (see DrawingContext.cpp).
    struct RecordedDraw {
        QTransform ctm;
        std::vector<ClipEntry> clips;
        double alpha = 1;
        BlendMode blend = BlendMode::Normal;
        QRectF deviceBounds;
        std::function<void(QPainter&)> draw;
    };
    struct Recording {
        std::vector<RecordedDraw> draws;
        QRectF deviceLimit; // what the layer's bounds leave, device pixels
    };
    std::unique_ptr<Recording> m_recording;
    void finishRecording();
    void applyClips(QPainter& painter, const std::vector<ClipEntry>& clips, const QTransform& deviceTo,
                    bool intersectFirst) const;
    // Draws a scaled image straight onto an image surface, every pixel
    // worked out from its place in the whole picture; false when the draw
    // is not one it can do (see DrawingContext.cpp).
    bool drawScaledImageExactly(const QRectF& rect, const QImage& picture, const QRectF& part);
    // Draws the shadow of what renderAlpha draws (through the painter and
    // the root-device-to-grid transform it is given) onto the surface.
    void drawReducedShadow(const std::function<void(QPainter&, const QTransform&)>& renderAlpha, QRectF source,
                           const Shadow& shadow, bool hiddenUnderDraw);
    struct ShadowCells;
    static std::optional<ShadowCells> shadowCellsFor(const QRectF& source, int factor, int padCells);
    static bool shadowShows(const QRectF& source, double sigma, const QColor& color);
    std::shared_ptr<const DrawingContextDetail::ReducedShadow>
    blurredOnGrid(const ShadowCells& at, const DrawingContextDetail::ShadowGrid& grid,
                  const std::function<void(QImage&, const QTransform&)>& renderAlpha);
    void compositeShadow(const DrawingContextDetail::ReducedShadow& blurred, QPointF d, const QColor& color,
                         bool hiddenUnderDraw);
    // The whole picture this context draws (a band of), in its device pixels.
    QRect wholeDeviceRect() const;
    // Draws into target the user space `like` draws in (its transform and
    // clips in force), the root device pixels of `like` mapped onto the
    // target's pixels by rootToTarget.
    DrawingContext(QImage& target, const DrawingContext& like, const QTransform& rootToTarget);
    std::shared_ptr<ShadowStore> m_shadowStore;
    int m_shadowsCast = 0;

    void start(QPainter* painter, double height, QRect deviceBounds, QPoint origin = QPoint());
    GState& state() { return m_states.back(); }
    const GState& state() const { return m_states.back(); }
    Surface& surface() { return *m_surfaces.back(); }
    const Surface& surface() const { return *m_surfaces.back(); }
    void applyTransform();
    void beginLayer(const QRectF* userBounds);
    void compositeLayer(Surface& layer, const GState& atBegin);
    // Runs a draw, wrapped in an implicit group (limited to the bounds, when
    // given) while a shadow is in force.
    void drawWithShadow(const QRectF* userBounds, const std::function<void(QPainter&)>& draw);
    // The part of `bounds` (device pixels) that the clips in force leave.
    QRectF clipDeviceBounds(QRectF bounds) const;
    // The current surface's pixels, in device pixels of the root.
    QRect surfaceDeviceRect() const;
    // A single draw casting the shadow in force, drawn straight onto the
    // surface after its shadow (see DrawingContext.cpp).
    void drawSingleWithShadow(const QRectF& userBounds, const std::function<void(QPainter&)>& draw);

    double m_height = 0;
    std::unique_ptr<QPainter> m_ownedPainter;
    QPainter* m_rootPainter = nullptr;
    QTransform m_baseDevice;    // root painter logical -> device pixels
    QTransform m_baseTransform; // base y-up space -> root painter logical
    QRect m_deviceBounds;
    QPoint m_origin;            // device pixel of the root's top-left corner in the whole picture
    QColorSpace m_targetSpace;
    QColorTransform m_fromSRGB;
    qint64 m_failedAllocation = 0;
    QString m_failureReason;
    std::vector<GState> m_states;
    std::vector<std::unique_ptr<Surface>> m_surfaces;
};
