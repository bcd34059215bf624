#pragma once

#include "GMExportResult.h"
#include "GMTemplate.h"
#include "ImageEncoding.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class DataProvidedImage;
class GMBandRenderer;
class GMDesignSnapshot;

// One export of a design snapshot at a pixel size: draws it in bands
// (GMBandRenderer), encodes the picture with the export metadata and writes
// the file. Every step answers a GMExportResult; nothing here talks to the
// user, so the application shows one alert for a failure. Runs on any
// thread (the snapshot was taken on the design's thread); the progress and
// cancel callbacks are called on the thread doing the work.
class GMExportJob {
public:
    using Progress = std::function<void(double percent)>; // 0..100
    using Cancel = std::function<bool()>;                 // true stops the export
    // Larger renders are refused before anything is allocated.
    static constexpr qint64 kMaximumPixels = GMTemplate::kMaximumExportPixels;

    // The picture is floor(width) x floor(height) pixels.
    GMExportJob(std::shared_ptr<const GMDesignSnapshot> snapshot, const QSizeF& size);
    ~GMExportJob();

    const std::shared_ptr<const GMDesignSnapshot>& snapshot() const { return m_snapshot; }
    // The whole pixels of the size; empty when it has none or is too large
    // (sizeCheck() says which).
    QSize pixelSize() const { return m_pixels; }
    GMExportResult sizeCheck() const { return m_sizeCheck; }

    // The snapshot at full quality, selection hidden, in a new transparent
    // premultiplied bitmap in the snapshot's colour space: band by band on
    // this thread when the block is given (it hears of every layer, and a
    // true answer stops the walk), otherwise every band at once in parallel.
    // Null, with the reason in *result, when it cannot be drawn.
    QImage renderBitmap(const GMProgressCancelBlock& progressCancelBlock = {}, GMExportResult* result = nullptr);
    // The picture for an encoder, drawn in bands as it reads them: the first
    // band now, layer by layer (progress 0 to 50 over all bands' layers; a
    // cancel stops the walk and every band then stops at the same layer), the
    // others on the thread pool, so no full-size bitmap is made on the way to
    // a file; progress then rises to 100 with the rows read and the encoder
    // stops within a band once cancel answers true. Null, with the reason in
    // *result, when the first band cannot be drawn.
    std::shared_ptr<DataProvidedImage> renderImage(const Progress& progress, const Cancel& cancel,
                                                   GMExportResult* result = nullptr);

    // The picture encoded with the export metadata into *data.
    GMExportResult encode(ImageFormat format, DataProvidedImage& image, QByteArray* data);
    // The size of the file write would make, metadata included, counted as
    // it is encoded (nothing of it is kept).
    GMExportResult estimateSize(ImageFormat format, DataProvidedImage& image, qint64* bytes);
    // Encodes and writes the file, the rows streaming into it as they are
    // drawn, replacing it only when everything was written (an existing file
    // is left intact otherwise).
    GMExportResult writeFile(const QString& path, ImageFormat format, DataProvidedImage& image);
    // The whole export: renderImage, then writeFile.
    GMExportResult exportToFile(const QString& path, ImageFormat format, const Progress& progress,
                                const Cancel& cancel);

private:
    // What an encoding needs: the metadata and the encoder's settings.
    struct EncodeInputs {
        QVariantMap metadata;
        EncodeSettings settings;
    };
    EncodeInputs encodeInputs(ImageFormat format, const QSize& pixelSize) const;
    // Why the image's read stopped: a band that could not be drawn or a cancel.
    GMExportResult readFailure(DataProvidedImage& image) const;

    std::shared_ptr<const GMDesignSnapshot> m_snapshot;
    QSizeF m_size;
    QSize m_pixels;
    GMExportResult m_sizeCheck;
    // The bands of the last renderImage: what a band that failed ran out of.
    std::shared_ptr<GMBandRenderer> m_bands;
};
