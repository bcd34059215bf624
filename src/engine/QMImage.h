#pragma once

#include <QColorSpace>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <vector>

class ColorFilter;
class DrawingContext;
class QPdfDocument;

// Fractions of the (turned) image cut away on each side when rendering.
// top counts from the top edge, like the crop rectangle's rows.
struct QMCrop {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    friend bool operator==(const QMCrop&, const QMCrop&) = default;
};

// The image behind every layer: a photo, a frame piece, an overlay picture or
// an icon. Pixels are kept upright (the file's orientation applied once at load)
// as premultiplied ARGB32; a PDF keeps its first page and renders it on demand.
// Rotation, crop, filters and the scale to device pixels are applied when
// rendering, and the screen rendition is cached until one of them changes.
//
// Not thread-safe: one image is never rendered from two threads at once. Screen
// drawing happens on the main thread; export renders (skipCache true) may run on
// a worker. Geometry is y-up (the drawing context's convention) except where said.
class QMImage : public QObject {
    Q_OBJECT
public:
    // Loaders: each answers an empty pointer when the source cannot be read;
    // the file loaders then leave a sentence for the user in *error ("The file
    // “beach.jpg” could not be opened: its picture data ends early.").
    // A file is read into memory first (ReadRegularFile: no pipes or devices,
    // no crash when it changes meanwhile) and its type is told by its content,
    // never its name: a PDF goes to the PDF loader and never keeps metadata.
    // A JPEG whose data ends early or is corrupt fails. With saveMetadata the
    // file's properties (ImageProperties) plus "File name", "File size" and
    // "File date" are kept in metadata().
    // Why a file gave no image, and the end of the sentence that says so
    // ("its picture data ends early").
    struct LoadFailure {
        enum Kind { None, Unreadable, NotAPicture, Damaged, TooLarge };
        Kind kind = None;
        QString reason;
    };
    static std::shared_ptr<QMImage> initWithContentsOfFile(const QString& path, bool saveMetadata = false,
                                                           QString* error = nullptr, LoadFailure* failure = nullptr);
    // Opens a photo for a window without decoding it on the calling thread:
    // answers at once with what the file's header tells (size, orientation,
    // colour space, metadata as with saveMetadata), while workers decode the
    // pixels: first, for a JPEG (or a format whose reader can shrink while it
    // decodes), a rendition made smaller by the decoder, the smallest that
    // still has every pixel of the photo fitted into `screen` (device
    // pixels: the largest the window shows the photo at on its screen); then
    // the whole photo. pixelsArrived and loadFinished tell the
    // calling thread as they come. What is not a picture, or has a header
    // that cannot be read, fails here as with initWithContentsOfFile; a PDF,
    // or a picture whose reader cannot tell its size from its header, is
    // loaded whole at once.
    static std::shared_ptr<QMImage> openPhoto(const QString& path, const QSize& screen, QString* error = nullptr);
    // The eighths of its size (1..8) a decoder that shrinks while it decodes
    // makes openPhoto's rendition of an upright photo at: the fewest whose
    // sides, rounded up, still have every pixel of the photo fitted into
    // `screen`; 8 (no rendition) when half the photo's sides do not cover it.
    static int screenRenditionEighths(const QSize& photo, const QSize& screen);
    static std::shared_ptr<QMImage> initWithPDF(const QString& path, QString* error = nullptr);
    // Keeps page 1 of the document; empty for a document without pages.
    static std::shared_ptr<QMImage> initWithPDFDocument(std::shared_ptr<QPdfDocument> document);
    // A platform image turned clockwise by quarterTurns (0..3).
    static std::shared_ptr<QMImage> initWithNSImage(const QImage& image, unsigned quarterTurns);
    // Shares an existing bitmap (converted to premultiplied ARGB32 if needed).
    static std::shared_ptr<QMImage> initWithBitmapContext(const QImage& bitmap);

    ~QMImage() override;

    // Derived images and sizes.
    // A new image turned clockwise by quarterTurns; a PDF image becomes a new
    // image on the same document with a PDF rotation of quarterTurns x 90 (0 for
    // more than 3 turns).
    std::shared_ptr<QMImage> imageRotatedBy(unsigned quarterTurns) const;
    // A new image sharing these pixels (or PDF page) read-only, with the same
    // rotation, crop, opacity, PDF rotation, filters and metadata but no render
    // state: off-screen renders of a design snapshot draw such copies, so the
    // live image's cache is never touched from a worker.
    std::shared_ptr<QMImage> copyForRender() const;
    // originalSize with width and height swapped for rotation 1 or 3.
    QSizeF rotatedOriginalSize() const;
    // (rint(w (1 - left - right)), rint(h (1 - top - bottom))) with the current crop.
    QSizeF croppedSizeFromSize(const QSizeF& size) const;
    // Stores the PDF page's rotation (negative values raised into 0..359) and
    // derives originalSize from the page's own size, so it is idempotent.
    void setPDFRotationDegrees(int degrees);
    int PDFRotationDegrees() const { return m_pdfRotationDegrees; }
    // The image's colour space when it is an RGB space, else sRGB.
    QColorSpace copyColorSpaceForExport() const;

    // True while the whole photo of openPhoto is still being decoded: the
    // screen then draws its rendition (or nothing yet), and a render copy
    // made meanwhile draws from the whole photo's pixels on its worker when
    // it renders at full quality, so exports are made from the whole photo:
    // a JPEG's rows as they arrive (drawing waits for the rows it shows),
    // other pictures once they are all there.
    bool isLoading() const;
    // Whether the screen has pixels to draw: the whole photo or its rendition.
    bool hasScreenPixels() const { return !m_bitmap.isNull() || !m_screenBitmap.isNull() || m_isPDF; }
    // The smaller rendition openPhoto keeps for the screen; null when the
    // photo is small enough to be drawn from its own pixels.
    const QImage& screenRendition() const { return m_screenBitmap; }
    // A render copy made while the photo loaded: waits (on a worker; on the
    // main thread it never waits and answers whether the whole photo is
    // there) until the whole photo's pixels are there or, for a JPEG, begin
    // to arrive from the top; false when they could not be decoded. True at
    // once for every other image.
    bool waitForPhotoPixels();

    // Pixel size of the upright image; for a PDF the page size in points,
    // swapped while the PDF rotation is 90 or 270.
    QSizeF originalSize() const { return m_originalSize; }
    double opacity() const { return m_opacity; }
    void setOpacity(double opacity) { m_opacity = opacity; }
    // Invalid for a PDF.
    QColorSpace colorSpace() const { return m_colorSpace; }
    // The source's properties; empty when none were kept.
    const QVariantMap& metadata() const { return m_metadata; }
    void setMetadata(const QVariantMap& metadata) { m_metadata = metadata; }
    // Quarter turns clockwise applied when rendering, 0..3.
    unsigned rotation() const { return m_rotation; }
    void setRotation(unsigned rotation) { m_rotation = rotation; }
    bool isPDF() const { return m_isPDF; }
    // The upright pixels (premultiplied ARGB32); null for a PDF. Waits for
    // pixels still being decoded (null when their decode failed).
    const QImage& bitmap() const;
    // Waits until the pixels' rows [0, rows) are decoded; false (with the
    // reason in *error) when their decode failed. At once for pixels that
    // are all there.
    bool waitForRows(int rows, QString* error = nullptr) const;

    // Crop: fractions 0..1 of the turned image.
    QMCrop crop() const { return m_crop; }
    // Sets the crop without telling anyone.
    void setCrop(const QMCrop& crop) { m_crop = crop; }
    // Sets the crop as one change and emits cropChanged.
    void updateCropWithPercentageLeft(double left, double top, double right, double bottom);

    // Filters, applied in array order; new filters go to index 0. Names are the
    // ColorFilter names ("CIColorControls", "CIExposureAdjust", "CIColorMonochrome").
    // Answers the new filter with its default inputs, or null for an unknown name.
    std::shared_ptr<ColorFilter> addFilter(const QString& name);
    std::shared_ptr<ColorFilter> getFilter(const QString& name) const;
    // Finds the filter or adds it, then sets one input.
    void setValue(const QVariant& value, const QString& key, const QString& forFilter);
    void removeFilter(const QString& name);
    const std::vector<std::shared_ptr<ColorFilter>>& filters() const { return m_filters; }
    bool filtersDirty() const { return m_filtersDirty; }

    // Drawing. rect is in the context's y-up user space.
    // Renders when needed (or always with skipCache) and draws with opacity().
    void drawInRect(DrawingContext& ctx, const QRectF& rect, bool skipCache);
    // Draws the cached rendition scaled into rect, else drawInRect(ctx, rect, false).
    void drawCachedInRect(DrawingContext& ctx, const QRectF& rect);
    // A rendition of fromRect (upright image pixels, origin bottom-left) at
    // size, with rotation and filters; the image's own crop is left as it was.
    // Null when nothing could be rendered.
    QImage newCGImageOfSize(const QSizeF& size, const QRectF& fromRect);
    // An image whose longer edge is side pixels, the other rint(side / aspect).
    QImage nsimageWithSide(double side);
    // "QMImage (<address>) [PDF][w x h] lastSize:w x h"
    QString debugDescription() const;

    // The size converted to the context's device pixels (absolute values); the
    // size unchanged without a context.
    static QSizeF scaleSize(const DrawingContext* ctx, const QSizeF& size);

    // Render state, for callers that check the cache.
    QSizeF lastSize() const { return m_lastSize; }
    // The cached screen rendition (device pixels); null when there is none.
    const QImage& cachedRendition() const { return m_cachedRendition; }
    // How many renditions this image has made (diagnostics and tests).
    int renderCount() const { return m_renderCount.load(); }

signals:
    void cropChanged();
    // openPhoto: the rendition or the whole photo has arrived; draws made
    // from now on look better.
    void pixelsArrived();
    // openPhoto: the whole photo arrived (loaded true), or it could not be
    // decoded, with the sentence for the user ("The file “beach.jpg” could
    // not be opened: its picture data ends early.").
    void loadFinished(bool loaded, const QString& error);

private:
    QMImage();
    QMImage(const QMImage&) = delete;
    QMImage& operator=(const QMImage&) = delete;

    static std::shared_ptr<QMImage> fromUprightBitmap(QImage bitmap);
    // The whole photo, decoded on a worker, arrives on the image's thread.
    void adoptPhotoPixels(const QImage& whole, const QImage& screen);
    void adoptScreenRendition(const QImage& screen);
    void failLoading(const QString& error);
    // A render copy on a worker: waits for the whole photo's pixels, or the
    // first of its arriving rows, and keeps them.
    void takePhotoPixels();
    // The pixels to render a rendition of target size from: the decoder's
    // rendition when it has enough pixels for the part shown, else the whole
    // photo (its pixels waited for on a worker with waitForWhole, never on
    // the image's thread), else whatever there is.
    const QImage& sourceFor(const QSizeF& target, bool waitForWhole);
    static std::shared_ptr<QMImage> initWithPDFDocument(std::shared_ptr<QPdfDocument> document, const QString& path,
                                                        QString* error);
    // Makes a new rendition for rect when needed (always with skipCache);
    // nullopt-like null QImage plus rendered=false when nothing needs rendering.
    QImage newContextToDrawInRect(const DrawingContext* ctx, const QRectF& rect, bool skipCache, bool* rendered);
    // The pixels for a rendition of that size. With ownPixelsWhenLarger (renders
    // of a snapshot, shared by bands), a picture wanted at nearly or more than
    // its own size comes at its own size and the drawing scales it.
    // wholePhoto: from the whole photo, never the screen's rendition.
    QImage renderBitmap(const QSizeF& target, bool ownPixelsWhenLarger, bool wholePhoto);
    QImage newBitmapContextFromPDFOfSize(const QSizeF& target, unsigned quarterTurns) const;
    QImage applyFilters(QImage rendition) const;
    void drawImage(DrawingContext& ctx, const QImage& rendition, bool rendered, const QRectF& rect, bool skipCache);
    void drawCachedRendition(DrawingContext& ctx, const QRectF& rect) const;
    // Draws a rendition at the image's opacity; nothing for a null one.
    void drawRendition(DrawingContext& ctx, const QImage& rendition, const QRectF& rect) const;
    // Tells the context that a rendition for the rect could not be made.
    void noteFailedRendition(DrawingContext& ctx, const QRectF& rect) const;
    // Waits for the rows of arriving pixels that drawing the rendition into
    // rect shows on the context's surface; false when their decode failed.
    bool waitForRowsDrawn(const DrawingContext& ctx, const QImage& rendition, const QRectF& rect,
                          QString* error) const;
    static QString failedDecodeText(const QString& reason);

    QSizeF m_originalSize;
    double m_opacity = 1.0;
    QColorSpace m_colorSpace;
    QVariantMap m_metadata;
    unsigned m_rotation = 0;
    QMCrop m_crop;
    int m_pdfRotationDegrees = 0;
    QImage m_bitmap;
    // A photo of openPhoto: the decoder's smaller rendition for the screen,
    // and the decode under way (shared with the workers and render copies).
    QImage m_screenBitmap;
    // The decode, kept for the image's whole life: the workers stop once no
    // image holds it.
    struct PhotoPixels;
    std::shared_ptr<PhotoPixels> m_loading;
    bool m_awaitingWhole = false;
    struct PhotoDecodeJob;
    // A worker's part of openPhoto: reads the file, makes the rendition and
    // the whole photo, and hands each to the image's thread. Never throws.
    static void decodePhoto(PhotoDecodeJob job, const std::weak_ptr<QMImage>& weak,
                            const std::shared_ptr<PhotoPixels>& pixels);
    std::vector<std::shared_ptr<ColorFilter>> m_filters;
    bool m_filtersDirty = false;

    static constexpr unsigned kNoRendition = ~0u;
    QSizeF m_lastSize;
    QSizeF m_lastDeviceSize;
    unsigned m_lastRotation = kNoRendition;
    QMCrop m_lastCrop;
    QImage m_cachedRendition;
    std::atomic<int> m_renderCount = 0;
    // Renditions of an off-screen render, shared by the copies of one render
    // copy (copyForRender of a render copy), which draw bands of one picture
    // on several threads at once.
    struct SharedRenditions;
    std::shared_ptr<SharedRenditions> m_sharedRenditions;
    QImage sharedRendition(const DrawingContext& ctx, const QRectF& rect);

    // The rows of a photo of openPhoto as the workers' decode makes them
    // arrive, shared by the image's render copies, which draw them so.
    struct ArrivingRows;
    std::shared_ptr<ArrivingRows> m_arriving;
    bool waitForAllRows() const;

    bool m_isPDF = false;
    std::shared_ptr<QPdfDocument> m_pdfDocument;
    QSizeF m_pdfPageSize; // the page's own size in points, unrotated
};
