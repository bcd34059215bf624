#pragma once

#include "GMLayer.h"
#include "GMLayersPaletteDelegate.h"
#include "LayersPalette.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <memory>

class GMFrameLayer;
class GMLayersPaletteView;
class GMTemplate;

// The name the palette's selection announcement had; the signal layerSelected
// carries it now.
inline const QString GMLayerSelectedNotification = QStringLiteral("GMLayerSelectedNotification");

// Ties the layers palette to the layers of the window's design. The palette
// keeps the design's order in three sections: overlays, a separator, frames, a
// separator, the photo. Removing or reordering entries in the palette removes
// or reorders the layers of the design; when the design refuses (it is being
// drawn), the palette refuses too, so both always agree.
class GMLayersPaletteController : public QObject, public GMLayersPaletteDelegate, public LayersPalette {
    Q_OBJECT
public:
    explicit GMLayersPaletteController(GMLayersPaletteView* palette, QObject* parent = nullptr);
    ~GMLayersPaletteController() override;

    GMLayersPaletteView* layersPalette() const;
    // The design whose layers the palette shows (not owned).
    std::shared_ptr<GMTemplate> docTemplate() const { return m_template.lock(); }
    void setDocTemplate(const std::shared_ptr<GMTemplate>& design) { m_template = design; }

    qsizetype countOfOverlays() const { return m_countOfOverlays; }
    qsizetype countOfFrames() const { return m_countOfFrames; }
    // The layer last reported selected; null when none (or it has gone).
    GMLayerPtr selectedRepresentedObject() const { return m_selected.lock(); }

    // Two separators, no layers.
    void buildEmptyPalette() override;
    // Puts the photo after the second separator (replacing the one there).
    void setImageLayer(const std::shared_ptr<GMImageLayer>& layer) override;
    // First in the frame section.
    void addFrameLayer(const GMLayerPtr& layer) override;
    // First in the palette.
    void addOverlayLayer(const GMLayerPtr& layer) override;
    void selectLayer(const GMLayerPtr& layer);
    // Removes the layer's entry and the layer from the design; false when it
    // is not in the palette or the removal was refused.
    bool removeLayer(const GMLayerPtr& layer);
    void refreshIconForLayer(const GMLayerPtr& layer);

    // The palette icon of a layer: the centred square of its icon picture at
    // the size (device pixels). Without an icon picture, a colour mat draws
    // its own and any other layer gets the "NoIcon" placeholder.
    static QImage iconForLayer(GMLayer& layer, const QSizeF& size);

    // Menu actions.
    void showFrameInLibrary(const std::shared_ptr<GMFrameLayer>& layer);
    void removeLayerWithMenuItem(qsizetype index);

    // GMLayersPaletteDelegate
    void selectedObject(const GMLayerPtr& object, qsizetype index) override;
    bool willDeleteObject(const GMLayerPtr& object, qsizetype index) override;
    void deletedObject(const GMLayerPtr& object, qsizetype index) override;
    bool moveItemFromIndex(qsizetype from, qsizetype to, const GMLayerPtr& object,
                           const GMLayerPtr& toObject) override;
    QMenu* menuForRepresentedObject(const GMLayerPtr& object, qsizetype index) override;

signals:
    // The selected layer changed (never for selecting the selected layer again).
    void layerSelected(GMLayersPaletteController* controller);
    // "Show frame in Library" was chosen for the frame layer.
    void showFrameInLibraryRequested(const std::shared_ptr<GMFrameLayer>& layer);

private:
    std::shared_ptr<class GMLayersPaletteItem> itemForLayer(const GMLayerPtr& layer) const;

    QPointer<GMLayersPaletteView> m_palette;
    std::weak_ptr<GMTemplate> m_template;
    std::weak_ptr<GMLayer> m_selected;
    qsizetype m_countOfOverlays = 0;
    qsizetype m_countOfFrames = 0;
};
