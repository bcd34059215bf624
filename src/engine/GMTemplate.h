#pragma once

#include "GMLayer.h"
#include "GMLibraryFrame.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Export operations (GMTemplateExport.cpp)
#include "ImageEncoding.h"

#include <QColorSpace>
#include <QImage>
class DataProvidedImage;
class GMDesignSnapshot;
class GMExportResult;
class QUrl;

class DrawingContext;
class GMFrameComposites;
class GMImageLayer;
class QMImageMetadataManager;
class QTimer;

// Notification names (the signals below carry the same names).
inline const QString GMModelChangedNotification = QStringLiteral("modelChanged");
inline const QString GMLayerChangedNotification = QStringLiteral("layerChanged");
inline const QString GMModelChangedFastRedrawKey = QStringLiteral("modelChangedFastRedraw");

// Called after each layer of a draw with (layers done, total layers); answering
// true stops the walk.
using GMProgressCancelBlock = std::function<bool(int done, int total)>;

// Options of an off-screen render of a snapshot.
struct GMRenderOptions {
    bool hideSelection = true; // selected layers draw without handles
    bool fullQuality = true;   // every layer at full quality, no caches
};

// The design: an ordered stack of layers around one photo (index 0 outermost,
// the last the photo layer), the shared drop-shadow settings, the export
// metadata, the photo's placeholder manager and the aspect-ratio lock.
// Always owned through std::shared_ptr (create()); lives on the main thread.
// Geometry is y-up.
//
// Work off the main thread never touches a live design: it takes a
// renderSnapshot() on the main thread and draws that (drawSnapshotToRect).
class GMTemplate : public QObject, public std::enable_shared_from_this<GMTemplate> {
    Q_OBJECT
public:
    static std::shared_ptr<GMTemplate> create();
    ~GMTemplate() override;

    // ---- Data ----
    const QList<GMLayerPtr>& layers() const { return m_layers; }
    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool drawShadows() const { return m_drawShadows; }
    void setDrawShadows(bool value);
    double shadowAngle() const { return m_shadowAngle; } // degrees, 180 = straight down
    void setShadowAngle(double degrees);
    double shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(double value);
    QVariantMap metadataForExport() const { return m_metadataForExport; }
    void setMetadataForExport(const QVariantMap& metadata) { m_metadataForExport = metadata; }
    std::shared_ptr<QMImageMetadataManager> metadataManager() const { return m_metadataManager; }
    void setMetadataManager(std::shared_ptr<QMImageMetadataManager> manager);
    bool exportMode() const { return m_exportMode; }
    void setExportMode(bool value) { m_exportMode = value; }
    bool isDrawing() const { return m_isDrawing.load(); }
    bool usedForIconGeneration() const { return m_usedForIconGeneration; }
    void setUsedForIconGeneration(bool value) { m_usedForIconGeneration = value; }
    bool suppressLayerChangedNotification() const { return m_suppressLayerChangedNotification; }
    // What the next screen draw renders at full quality: a layer, every layer
    // from its cache (onlyHQIsTemplate), or nothing pending (both empty).
    GMLayerPtr onlyHQLayer() const { return m_onlyHQLayer; }
    bool onlyHQIsTemplate() const { return m_onlyHQIsTemplate; }

    // ---- Stack edits (ignored while a draw runs; each posts "modelChanged") ----
    // Each also tells what changed in the stack (layerInserted, layerRemoved,
    // layerMoved; replaceDesignWith tells layersReset once instead).
    void insertLayer(const GMLayerPtr& layer, qsizetype index);
    void addLayer(const GMLayerPtr& layer, const GMLayerPtr& above);
    void addTopmostLayer(const GMLayerPtr& layer);
    void addTopmostFrameLayer(const GMLayerPtr& layer);
    void removeLayer(const GMLayerPtr& layer);
    void moveLayer(const GMLayerPtr& layer, const GMLayerPtr& above);
    void replaceLayer(const GMLayerPtr& oldLayer, const GMLayerPtr& withLayer);
    // Makes the file the design's photo; false (nothing changed) when a draw runs
    // or the file yields no image (the reason, a sentence, in *error).
    bool importImage(const QString& filePath, QString* error = nullptr);
    // The same, reading only what the file's header says here and decoding
    // the pixels on workers (QMImage::openPhoto): the design is laid out at
    // once, the canvas shows a rendition until the whole photo arrives
    // (photoPixelsArrived), and the photo's image tells when it has loaded or
    // failed to. *error says why nothing changed.
    bool importPhoto(const QString& filePath, const QSize& screen, QString* error = nullptr);
    // Makes the layer the design's photo again (a photo that failed to load
    // gives way to the one before it), with its metadata.
    void restorePhotoLayer(const std::shared_ptr<GMImageLayer>& layer);
    // A render snapshot taken while its photo loaded: waits (on a worker,
    // never the main thread) until the whole photo's pixels are there or,
    // for a JPEG, begin to arrive (drawing then waits for the rows it
    // shows); false when they could not be decoded.
    bool waitForPhotoPixels() const;
    // Adopts another design's settings and layers (the same layer objects),
    // keeping this design's photo and taking over the other's crops.
    void replaceDesignWith(const std::shared_ptr<GMTemplate>& other);

    // ---- Queries ----
    GMLayerPtr layerAtIndex(qsizetype index) const;
    GMLayerPtr topmostLayer() const;                    // null for an empty stack
    std::shared_ptr<GMImageLayer> imageLayer() const;   // null when the last layer is not the photo
    GMLayerPtr topmostFrameLayer() const;

    // ---- Selection ----
    // The layer the user works on (null: none); its isSelected is set while it is.
    GMLayerPtr selectedLayer() const { return m_selectedLayer.lock(); }
    // Selects a layer of the stack, or nothing (null); a layer outside the
    // stack is ignored. Tells selectedLayerChanged when the selection changed.
    void selectLayer(const GMLayerPtr& layer);

    // ---- Notifications ----
    void postModelChangedNotification();
    void postLayerChangedNotification();
    void forceRedraw();
    // A layer this template observes fired one of its signal keys.
    void layerSignalled(GMLayer* layer, const QString& signalKey);
    // A layer this template observes got another icon picture.
    void layerIconDidChange(GMLayer* layer);

    // ---- Aspect-ratio lock ----
    bool isLockedAspectRatio() const { return m_isLockedAspectRatio; }
    void setIsLockedAspectRatio(bool locked);
    double lockedAspectRatio() const { return m_lockedAspectRatio; } // width / height
    void setLockedAspectRatio(double ratio);
    void cropToFitToLockedAspectRatio();

    // ---- Archive ----
    QByteArray dataForArchiving() const;
    // The design archived in the bytes, or null with a message for anything
    // malformed or unknown. The result is inert: its layers have no template yet.
    // Frame layers find their frames with the lookup; without one they keep
    // the archived GUID and have no frame.
    static std::shared_ptr<GMTemplate> templateFromVariation(const QByteArray& data, QString* error = nullptr,
                                                             const GMLibraryFrameLookup& lookup = {});
    void encodeWithCoder(ArchiveEncoder& coder) const;

    // ---- Geometry ----
    // Calls the block for each layer from the photo outwards; false stops the walk.
    void doFromInnerLayer(const std::function<bool(const GMLayerPtr&)>& block) const;
    QSizeF originalImageSize() const;
    QSizeF sizeOfPreFramedImage() const;
    double preCroppedAspectRatio() const;
    QSizeF sizeOfPreFramedImageForWidth(double width) const;
    QRectF finalRectFromStartRect(const QRectF& rect) const;
    QRectF finalRectFromStartRectForIcon(const QRectF& rect) const;
    QSizeF sizeFromOriginal() const;
    QRectF finalFramedRectFittingStartRect(const QRectF& rect) const;
    // The user's export size preferences, which the application reads from
    // its settings and hands in.
    struct ExportSizePreferences {
        int mode = 0;            // 0 the photo's own size, 1 the drawn size, 2 fixed height, 3 fixed width, else both fixed
        int fixHeight = 600;     // mode 2
        int fixWidth = 800;      // mode 3
        int fixWidth2 = 800;     // any other mode
        int fixHeight2 = 600;
    };
    // The output pixel size those preferences ask for.
    QSizeF exportSizeFromPreferencesWithLastDrawnSize(const QSizeF& lastDrawnSize,
                                                      const ExportSizePreferences& preferences) const;

    // ---- Drawing (main thread, screen) ----
    void drawToRect(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache,
                    const GMProgressCancelBlock& progressCancelBlock = {});
    // The canvas's draw: drawToRect (with the cache) that takes each run of
    // frame layers from the pictures kept in composites while they still
    // show it, so redraws for anything else never draw the frames again.
    void drawToScreen(DrawingContext& context, const QRectF& rect, bool highQuality, GMFrameComposites& composites);
    void drawIconToRect(DrawingContext& context, const QRectF& rect);
    GMLayerPtr layerAtHitPoint(const QPointF& point) const;

    // ---- Render snapshot (take on the main thread, draw on any thread) ----
    // A copy of the design for an off-screen render: layer parameters copied,
    // pictures shared read-only. It posts nothing and belongs to no thread.
    std::shared_ptr<GMTemplate> renderSnapshot() const;
    bool isRenderSnapshot() const { return m_isRenderSnapshot; }
    // Draws a snapshot; never touches the live design it was taken from.
    void drawSnapshotToRect(DrawingContext& context, const QRectF& rect, const GMRenderOptions& options,
                            const GMProgressCancelBlock& progressCancelBlock = {});
    void drawSnapshotIconToRect(DrawingContext& context, const QRectF& rect);

    // ---- Export: pixels, encoded data and metadata (GMTemplateExport.cpp) ----
    // Each takes a snapshot of the design (GMDesignSnapshot) and hands the
    // work to an export job (GMExportJob); a failure is answered (null, none
    // or false, and what went wrong in *result where asked for), never shown:
    // the caller tells the user.
    // Progress in percent (0-50 while the layers are drawn, 50-100 while the
    // encoder reads the pixels) and the question whether to stop. Both are
    // called on the thread doing the work, with the design they were given to.
    using ExportProgressBlock = std::function<void(GMTemplate* design, double percent)>;
    using ExportCancelBlock = std::function<bool(GMTemplate* design)>;
    // Larger renders are refused before anything is allocated.
    static constexpr qint64 kMaximumExportPixels = 500'000'000;
    // A snapshot of the design drawn at full quality, selection hidden, into a
    // new transparent premultiplied bitmap of floor(width) x floor(height)
    // pixels in copyColorSpaceForOutput(). Null when the size is empty or the
    // bitmap cannot be allocated.
    QImage newCGBitmapContextOfSize(const QSizeF& size, const GMProgressCancelBlock& progressCancelBlock,
                                    GMExportResult* result = nullptr);
    // The design at that size for an encoder, drawn in bands (GMBandRenderer):
    // the first band now, layer by layer (progress 0 to 50 over all bands'
    // layers; for a picture of one band, 50 when it is drawn), the others on
    // the thread pool as the encoder reads, so no full-size bitmap is made on
    // the way to a file; progress then rises to 100 with the rows read, and
    // the encoder stops within a band when cancelBlock answers true. A cancel
    // during the first band stops the layer walk (every band then stops at
    // the same layer); the image is still made and the encoder then stops.
    // A band that cannot be drawn for want of memory fails the encoding.
    std::shared_ptr<DataProvidedImage> newDataProvidedCGImageOfSize(const QSizeF& size, ExportProgressBlock progressBlock,
                                                                    ExportCancelBlock cancelBlock,
                                                                    GMExportResult* result = nullptr);
    // The design at that size (print, share, report), every band drawn at
    // once into one bitmap; null when it cannot be rendered.
    QImage imageWithSize(const QSizeF& size, GMExportResult* result = nullptr);
    // The properties written into an export: the photo's, with the software
    // text, the export resolution, orientation 1 and the quality.
    QVariantMap prepareMetadataForExport() const;
    void setExportQuality(double quality);
    // Sets one entry of metadataForExport; an invalid value removes it.
    void setMetadataValue(const QVariant& value, const QString& key);
    QVariant exportMetadataForKey(const QString& key) const;
    // The photo's properties; empty without a photo or for a PDF.
    QVariantMap originalMetadata() const;
    // The image encoded as "public.jpeg", "public.png" or "public.tiff" with
    // the export metadata; none for another type, a cancel or a failure.
    std::optional<QByteArray> newDataOfUti(const QString& uti, DataProvidedImage& image,
                                           GMExportResult* result = nullptr);
    // Encodes and writes the file at a local URL, replacing it only when
    // everything was written; false otherwise (an existing file is left intact).
    // The image's rows stream into the file as they are drawn.
    bool writeToURL(const QUrl& url, const QString& uti, DataProvidedImage& image);
    // The same, with the reason of a failure (the file's path and the cause).
    bool writeToURL(const QUrl& url, const QString& uti, DataProvidedImage& image, QString* error);
    // The size of the file writeToURL would write, metadata included, counted
    // as it is encoded (nothing of it is kept); none for another type, a
    // cancel or a failure.
    std::optional<qint64> estimatedDataSizeOfUti(const QString& uti, DataProvidedImage& image);
    // Draws a render snapshot into the whole bitmap (premultiplied ARGB32,
    // the design fitted into its rectangle) with the band renderer, bands in
    // parallel, composed in the bitmap's colour space. False when drawing
    // failed (memory).
    bool drawSnapshotInBands(QImage& bitmap, const GMRenderOptions& options = {});
    // The photo's colour space when it is an RGB one, else sRGB.
    QColorSpace copyColorSpaceForOutput() const;

    // ---- Design report (GMTemplateReport.cpp) ----
    // One report dictionary per layer, from the photo outwards, each at the
    // real-world size of what lies inside that layer; the first form starts
    // from the photo at the design's real-world width.
    QList<QVariantMap> reportForRealSize() const;
    QList<QVariantMap> reportForRealSize(const QSizeF& size) const;
    // Writes "Gildmark Report.pdf" into a new folder under the temporary
    // directory. The picture is drawn and the file written on a worker (from
    // a snapshot); done gets the file's path on this design's thread, or an
    // empty path and the reason it could not be made. Showing, opening and
    // counting the report is the application's (GMDesignReport).
    void createDesignReport(std::function<void(const QString& path, const QString& failure)> done);

    // ---- Framed size text ----
    void updateFramedSize();
    QString lengthStringFrom(double length) const;
    double realWidth() const { return m_realWidth; }
    void setRealWidth(double width);
    QString framedSizeString() const { return m_framedSizeString; }

signals:
    void modelChanged(GMTemplate* design);
    void layerChanged(GMTemplate* design);
    void framedSizeStringChanged(const QString& text);
    // More of the photo's pixels arrived (its rendition or the whole photo):
    // the screen redraws; the design itself did not change.
    void photoPixelsArrived();
    void metadataManagerChanged();
    // The stack changed: a layer went in at the index, came out from it, or
    // moved from one index to the other (indexes of the stack, 0 outermost).
    void layerInserted(const GMLayerPtr& layer, qsizetype index);
    void layerRemoved(const GMLayerPtr& layer, qsizetype index);
    void layerMoved(const GMLayerPtr& layer, qsizetype from, qsizetype to);
    // The stack was replaced as a whole (replaceDesignWith); the single
    // edits were not told.
    void layersReset();
    // The layer's icon picture was replaced (the photo's own pixels arriving
    // tell photoPixelsArrived instead).
    void layerIconChanged(const GMLayerPtr& layer);
    void selectedLayerChanged(const GMLayerPtr& layer);

private:
    struct PrivateTag {};

public:
    explicit GMTemplate(PrivateTag);

private:
    // The export snapshot of this design: taken on its thread (a render
    // snapshot is taken as it is, on any thread).
    std::shared_ptr<const GMDesignSnapshot> exportSnapshot() const;
    // Puts the layer in as the photo, with its image's metadata.
    void adoptPhotoLayer(const std::shared_ptr<GMImageLayer>& layer);
    void observeLayer(const GMLayerPtr& layer);
    void stopObservingLayer(const GMLayerPtr& layer);
    void modelChangedFastRedraw();
    QRectF fittedStartRect(const QRectF& rect, bool forIcon) const;
    // The photo area a draw into the context grows from (see the source).
    QRectF drawnStartRect(const DrawingContext& context, const QRectF& rect) const;
    void drawLayers(DrawingContext& context, const QRectF& rect, bool highQuality, bool skipCache, bool hideSelection,
                    bool useOnlyHQLayer, const GMProgressCancelBlock& progressCancelBlock,
                    GMFrameComposites* composites = nullptr);
    // After a screen draw: the full-quality redraw a preview draw owes.
    void finishScreenDraw();
    void drawIcon(DrawingContext& context, const QRectF& rect);
    static void fillIconPhotoArea(DrawingContext& context, const QRectF& rect);
    void scheduleFullQualityRedraw();
    GMLayerPtr selectedLayerFromInside() const;
    // After a layer left the stack: a selection of it ends.
    void dropSelectionOutsideStack();

    QList<GMLayerPtr> m_layers;
    QString m_name;
    bool m_drawShadows = true;
    double m_shadowAngle = 180.0;
    double m_shadowOffset = 0.2;
    QVariantMap m_metadataForExport;
    std::shared_ptr<QMImageMetadataManager> m_metadataManager;
    GMLayerPtr m_onlyHQLayer;
    bool m_onlyHQIsTemplate = false;
    bool m_exportMode = false;
    std::atomic<bool> m_isDrawing = false;
    bool m_usedForIconGeneration = false;
    bool m_isLockedAspectRatio = false;
    double m_lockedAspectRatio = 0.0;
    double m_realWidth = 10.0;
    QString m_framedSizeString;
    bool m_suppressLayerChangedNotification = false;
    bool m_isRenderSnapshot = false;
    bool m_replacingStack = false; // inside replaceDesignWith: single stack edits are not told
    std::weak_ptr<GMLayer> m_selectedLayer;
    QTimer* m_redrawTimer = nullptr; // the pending full-quality redraw (main thread)
};

using GMTemplatePtr = std::shared_ptr<GMTemplate>;
