#pragma once

#include "GMTemplate.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class GMDataFromTemplateOperation;
class QFileDialog;
class QThreadPool;
class XSDocument;

// The export options of a save: format, lossy quality, size mode, units,
// width and height, resolution, and an estimate of the file size computed by
// rendering and encoding a snapshot of the design on one worker. A plain model
// with change signals; the save dialog's view of it (GMSavePanelAccessoryView)
// and the dialog's file types follow those signals. One per document. Main
// thread only.
class GMSavePanelAccessoryViewController : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 fileFormatIndex READ fileFormatIndex WRITE setFileFormatIndex NOTIFY fileFormatIndexChanged)
    Q_PROPERTY(qint64 imageSizePopUpIndex READ imageSizePopUpIndex WRITE setImageSizePopUpIndex NOTIFY
                   imageSizePopUpIndexChanged)
    Q_PROPERTY(qint64 unitsPopUpIndex READ unitsPopUpIndex WRITE setUnitsPopUpIndex NOTIFY unitsPopUpIndexChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(double pixelWidth READ pixelWidth WRITE setPixelWidth NOTIFY pixelWidthChanged)
    Q_PROPERTY(double pixelHeight READ pixelHeight WRITE setPixelHeight NOTIFY pixelHeightChanged)
    Q_PROPERTY(double dpi READ dpi WRITE setDpi NOTIFY dpiChanged)
    Q_PROPERTY(double quality READ quality WRITE setQuality NOTIFY qualityChanged)
    Q_PROPERTY(QString fileSize READ fileSize NOTIFY fileSizeChanged)
    Q_PROPERTY(bool showQuality READ showQuality NOTIFY fileFormatIndexChanged)
    Q_PROPERTY(bool enableWidthHeight READ enableWidthHeight NOTIFY imageSizePopUpIndexChanged)
public:
    // Size modes and units of the pop-ups.
    enum SizeMode : qint64 { OriginalSize = 0, CustomProportional = 1, Custom = 2 };
    enum Units : qint64 { Pixels = 0, Inches = 1, Centimetres = 2, Millimetres = 3 };
    // Estimates above this many pixels are skipped (w x h x 4 x 2 > 512 MiB).
    static constexpr qint64 kMaximumEstimatePixels = 67'108'864;
    // An estimate needs at least this many pixels on each side.
    static constexpr double kMinimumEstimateSide = 16.0;

    explicit GMSavePanelAccessoryViewController(QObject* parent = nullptr);
    ~GMSavePanelAccessoryViewController() override;

    // The document whose design gives the framed size.
    XSDocument* representedObject() const;
    void setRepresentedObject(XSDocument* document);
    GMTemplatePtr theTemplate() const { return m_template; }
    void setTheTemplate(const GMTemplatePtr& design) { m_template = design; }
    // The dialog whose file types follow the format (may be null); the
    // dialog itself follows fileFormatIndexChanged.
    QFileDialog* savePanel() const;
    void setSavePanel(QFileDialog* panel);

    qint64 fileFormatIndex() const { return m_fileFormatIndex; }
    void setFileFormatIndex(qint64 index);
    // Switches to the format that takes the extension (case ignored); any
    // other extension changes nothing. The dialog asks this when a typed name
    // ends in another format's extension.
    void setFileFormatFromExtension(const QString& extension);
    qint64 imageSizePopUpIndex() const { return m_imageSizePopUpIndex; }
    void setImageSizePopUpIndex(qint64 mode);
    qint64 unitsPopUpIndex() const { return m_unitsPopUpIndex; }
    void setUnitsPopUpIndex(qint64 units);
    double width() const { return m_width; }
    void setWidth(double width);
    double height() const { return m_height; }
    void setHeight(double height);
    double pixelWidth() const { return m_pixelWidth; }
    void setPixelWidth(double pixels);
    double pixelHeight() const { return m_pixelHeight; }
    void setPixelHeight(double pixels);
    double dpi() const { return m_dpi; }
    void setDpi(double dpi);
    double quality() const { return m_quality; }
    void setQuality(double quality);
    QString fileSize() const { return m_fileSize; }

    // The format takes a lossy quality.
    bool showQuality() const;
    bool enableWidthHeight() const { return m_imageSizePopUpIndex == 1 || m_imageSizePopUpIndex == 2; }
    QStringList formatExtensions() const;
    QString formatUTI() const;
    // (floor of pixelWidth, floor of pixelHeight); in original-size mode the
    // framed size itself.
    QSize exportImageSize() const;

    // The cropped photo's pixel size: computes the framed size (rounded to
    // whole pixels) and its aspect ratio (of the unrounded size), then sets
    // the width from it.
    void setPreFramedImageSize(const QSizeF& size);
    QSizeF sizeBasedOnOriginal() const { return m_sizeBasedOnOriginal; }
    double aspectRatio() const { return m_aspectRatio; }

    // Unit conversions at the current resolution. From pixels is not rounded;
    // to pixels is rounded down, after a nudge that keeps a value converted
    // from whole pixels on the same whole number.
    double convertFromPixelsTo(double pixels, qint64 units) const;
    double convertToPixelsFrom(double value, qint64 units) const;

    // Edits from the fields: an emptied width or height becomes 16, an emptied
    // resolution 72; a width or height whose whole part is 0 or less becomes 1.
    void setNilValueForKey(const QString& key);
    static double validateWidth(double value);
    static double validateHeight(double value) { return validateWidth(value); }
    // A field was left empty: show the current values again.
    void textFieldEdited();

    // ---- Estimate ----
    void restartDataOperation();
    void cancelDataOperation();
    void releaseDataOperation();
    bool isDataOperationInProgress() const;
    // The current estimate (null when there is none).
    std::shared_ptr<GMDataFromTemplateOperation> dataOperation() const { return m_dataOperation; }
    // Every estimate of these options that has not ended: the current one and
    // earlier ones that were cancelled but may still be running.
    std::vector<std::shared_ptr<GMDataFromTemplateOperation>> unfinishedDataOperations() const;
    // The spinner: shown while an estimate runs, with its percentage.
    bool isEstimating() const { return m_estimating; }
    double estimateProgress() const { return m_lastProgress; }

    // The renderer and encoder of the estimate (tests replace it). Called on
    // the worker with the snapshot, the type, the size, a progress block and
    // a cancel test; answers the encoded data or none.
    using Encoder = std::function<std::optional<QByteArray>(
        const GMTemplatePtr& snapshot, const QString& uti, const QSize& size,
        const std::function<void(double)>& progress, const std::function<bool()>& cancelled)>;
    void setEncoder(Encoder encoder) { m_encoder = std::move(encoder); }
    static std::optional<QByteArray> renderAndEncode(const GMTemplatePtr& snapshot, const QString& uti,
                                                     const QSize& size, const std::function<void(double)>& progress,
                                                     const std::function<bool()>& cancelled);
    // Waits (serving events) until no estimate runs; for tests.
    bool waitForDataOperation(int milliseconds);
    // The end of the run: waits at most this long for the estimate worker,
    // whose estimates the closing documents have cancelled.
    static bool stopEstimates(int milliseconds);

signals:
    void fileFormatIndexChanged(qint64 index);
    void imageSizePopUpIndexChanged(qint64 mode);
    void unitsPopUpIndexChanged(qint64 units);
    void widthChanged(double width);
    void heightChanged(double height);
    void pixelWidthChanged(double pixels);
    void pixelHeightChanged(double pixels);
    void dpiChanged(double dpi);
    void qualityChanged(double quality);
    void fileSizeChanged(const QString& text);
    void estimateChanged(bool estimating, double percent);

private:
    void setFileSize(const QString& text);
    void setEstimating(bool estimating, double percent);
    void assignWidth(double width);
    void assignHeight(double height);
    void assignPixelWidth(double pixels);
    void assignPixelHeight(double pixels);
    void operationProgress(GMDataFromTemplateOperation* operation, double percent);
    void operationFinished(GMDataFromTemplateOperation* operation);

    QPointer<XSDocument> m_document;
    GMTemplatePtr m_template;
    QPointer<QFileDialog> m_savePanel;
    qint64 m_fileFormatIndex = 1;
    qint64 m_imageSizePopUpIndex = 0;
    qint64 m_unitsPopUpIndex = 0;
    double m_width = 0;
    double m_height = 0;
    double m_pixelWidth = 0;
    double m_pixelHeight = 0;
    double m_dpi = 72.0;
    double m_quality = 0.9;
    QString m_fileSize;
    QSizeF m_preFramedSize;
    QSizeF m_sizeBasedOnOriginal;
    double m_aspectRatio = 0;
    double m_lastProgress = 0;
    bool m_estimating = false;
    QThreadPool* m_queue = nullptr;
    std::shared_ptr<GMDataFromTemplateOperation> m_dataOperation;
    // Released estimates, until they end (the queue holds them meanwhile).
    std::vector<std::weak_ptr<GMDataFromTemplateOperation>> m_releasedOperations;
    Encoder m_encoder;
};
