#pragma once

#include "GMLayer.h"
#include "GMLayersPaletteDelegate.h"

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

// The layers palette's model of the window's design: it shows the design's
// layers in three sections (overlays, a separator, frames, a separator, the
// photo), each in the design's order, and follows the design's change signals
// (layers inserted, removed, moved or replaced as a whole, icons, the
// selection); nobody tells it what to show. Removing or reordering entries in
// the palette removes or reorders the layers of the design; when the design
// refuses (it is being drawn), the palette refuses too, so both always agree.
// The selection is the design's: choosing an icon selects its layer, and a
// layer selected elsewhere is shown selected.
class GMLayersPaletteController : public QObject, public GMLayersPaletteDelegate {
    Q_OBJECT
public:
    explicit GMLayersPaletteController(GMLayersPaletteView* palette, QObject* parent = nullptr);
    ~GMLayersPaletteController() override;

    GMLayersPaletteView* layersPalette() const;
    // The design whose layers the palette shows (not owned). Setting another
    // design shows its layers; null leaves the two separators.
    std::shared_ptr<GMTemplate> docTemplate() const { return m_template.lock(); }
    void setDocTemplate(const std::shared_ptr<GMTemplate>& design);

    qsizetype countOfOverlays() const;
    qsizetype countOfFrames() const;
    // The design's selected layer; null when none.
    GMLayerPtr selectedRepresentedObject() const;

    // What the palette shows for a stack of layers, in order: the overlays,
    // a separator (null), the frames, a separator, the photo. Other layers
    // have no entry.
    static QList<GMLayerPtr> entriesForLayers(const QList<GMLayerPtr>& layers);

    // Selects the layer's entry (and so the layer); nothing when the palette
    // does not show the layer.
    void selectLayer(const GMLayerPtr& layer);
    // Removes the layer's entry and the layer from the design; false when it
    // is not in the palette or the removal was refused.
    bool removeLayer(const GMLayerPtr& layer);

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
    // Every entry anew from the design (no selection afterwards).
    void rebuild();
    // Brings the entries in line with the design after single stack edits:
    // entries of layers that left go (the selection moving on as when the
    // user removes them), entries of new layers come in at their place.
    void followStack();
    void refreshIconForLayer(const GMLayerPtr& layer);
    void designSelectionChanged(const GMLayerPtr& layer);
    qsizetype countOfEntries(bool frames) const;

    QPointer<GMLayersPaletteView> m_palette;
    std::weak_ptr<GMTemplate> m_template;
    QList<QMetaObject::Connection> m_designConnections;
};
