#pragma once

#include <QColorSpace>
#include <QVariantMap>

#include <memory>

class GMTemplate;

// A design as it was when an export began, for the work off the main thread:
// the layers' parameters copied, their pictures shared read-only, the export
// metadata and the photo. Taken once on the design's thread; never changed
// afterwards, so any thread may read it and the bands of a render each draw a
// copy of it.
class GMDesignSnapshot {
public:
    // Takes the snapshot of a live design on its thread. A render snapshot
    // (GMTemplate::renderSnapshot) is taken as it is, on any thread.
    static std::shared_ptr<const GMDesignSnapshot> take(const GMTemplate& design);

    // The copy the renders draw (a render snapshot of the design); never to be changed.
    const std::shared_ptr<GMTemplate>& design() const { return m_design; }
    // The properties written with the picture (GMTemplate::prepareMetadataForExport).
    QVariantMap exportMetadata() const;
    // The space the picture is composed in: the photo's when it is an RGB
    // one, else sRGB. A photo still loading may name it only with its
    // pixels, so ask after waitForPhotoPixels.
    QColorSpace colorSpace() const;
    // For a photo still loading: waits (on a worker, never the main thread)
    // until the whole photo's pixels are there or, for a JPEG, begin to
    // arrive from the top (the bands then draw its rows as they arrive);
    // false when they could not be decoded.
    bool waitForPhotoPixels() const;

private:
    explicit GMDesignSnapshot(std::shared_ptr<GMTemplate> design);

    std::shared_ptr<GMTemplate> m_design;
};
