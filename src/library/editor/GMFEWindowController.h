#pragma once

#include "FrameEditorStores.h"
#include "QMForwardingView.h"

#include <QObject>
#include <QPointer>

#include <memory>

class AppSettings;
class Frame;
class FrameCollection;
class FrameSet;
class GMEAttributesController;
class GMEFrameTypesController;
class GMEImagesController;
class GMEOutlineController;
class GMTemplate;
class ImageBrowserView;
class ManagedObject;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMainWindow;
class QMRAnalytics;
class QSlider;
class QTableView;
class QTimer;
class QToolButton;
class QTreeView;
class UndoManager;

// The frame editor: one window in which the user edits the frame library
// itself. It holds the outline of collections, sets and frames, the attribute
// table of the record shown, the browser of every frame graphic and a live
// preview of the frame shown around a sample photo, and routes between them.
// Every edit goes straight into the library context, undoable through that
// context's undo manager (Undo and Redo in the window's Edit menu), and is
// saved by the application's periodic save.
//
// The application makes one on first use and keeps it until quit, when it
// calls cleanupBeforeTermination(). Main thread only.
class GMFEWindowController : public QObject, public QMForwardingViewProtocol {
    Q_OBJECT
public:
    // The resource name of the sample photo of the preview.
    static inline const QString kPreviewImageResource = QStringLiteral("FramePreviewImage.png");
    // The settings key under which the window's frame is kept.
    static inline const QString kFrameAutosaveName = QStringLiteral("FramedEditorWindow");

    // The window's frame is kept in `settings`; the outline's usage events go
    // to `analytics`. Both outlive the editor.
    GMFEWindowController(FrameEditorStores stores, AppSettings& settings, QMRAnalytics& analytics,
                         QObject* parent = nullptr);
    ~GMFEWindowController() override;

    QMainWindow* window() const;
    // Shows the window in front (restoring its last frame the first time).
    void showWindow();

    // What the outline shows in the table and the preview.
    void displayCollection(FrameCollection* collection);
    void displaySet(FrameSet* set);
    void displayFrame(Frame* frame);
    // Puts a layer of the frame into the preview; a frame without a layer class
    // leaves the preview as it was.
    void displayPreviewWithFrame(Frame* frame);
    // Reveals and selects a collection, set or frame in the outline (the
    // library browser's "Show in Frame Editor").
    void displayObject(ManagedObject* record);

    // Draws the preview (the preview view's drawing target).
    void drawRect(QPainter& painter, const QRect& rect, QMForwardingView* inView) override;
    // The window's undo manager: the library context's.
    UndoManager* windowWillReturnUndoManager() const;
    // The window became the active one: images and outline are read again, so
    // changes made elsewhere (a library update) show.
    void windowDidBecomeKeyHandler();
    // After an undo or redo everything is read again from the store, and the
    // table and preview show the outline's selected record (the table nothing
    // when none is selected).
    void didUndoOrRedo();
    // At quit: deletes the files of frame graphics removed in this run, when
    // the library was saved (otherwise their records are still on disk).
    void cleanupBeforeTermination();

    GMEOutlineController* outlineController() const { return m_outlineController; }
    GMEAttributesController* attributesController() const { return m_attributesController; }
    GMEImagesController* imagesController() const { return m_imagesController; }
    GMEFrameTypesController* frameTypesArrayController() const { return m_frameTypes; }
    std::shared_ptr<GMTemplate> previewTemplate() const { return m_previewTemplate; }
    QMForwardingView* previewView() const { return m_previewView; }
    QComboBox* frameTypePopUpButton() const { return m_frameTypePopUpButton; }
    QLineEdit* framesSearchField() const { return m_framesSearchField; }
    QLineEdit* imagesSearchField() const { return m_imagesSearchField; }
    ImageBrowserView* imageBrowserView() const { return m_imageBrowserView; }
    QTreeView* outlineView() const { return m_outlineView; }
    QTableView* attributesTableView() const { return m_attributesTableView; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }
    const FrameEditorStores& stores() const { return m_stores; }

    // While the window is being resized the preview is drawn at preview
    // quality, and at full quality once the resizing has paused.
    bool inLiveResize() const { return m_inLiveResize; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildPreviewTemplate();
    void connectFrameTypes();
    void updateUndoActions();
    void saveWindowFrame() const;

    FrameEditorStores m_stores;
    AppSettings& m_settings;
    QMRAnalytics& m_analytics;
    std::unique_ptr<QMainWindow> m_window;
    std::shared_ptr<GMTemplate> m_previewTemplate;

    QMForwardingView* m_previewView = nullptr;
    QTreeView* m_outlineView = nullptr;
    QTableView* m_attributesTableView = nullptr;
    ImageBrowserView* m_imageBrowserView = nullptr;
    QComboBox* m_frameTypePopUpButton = nullptr;
    QWidget* m_frameTypeRow = nullptr;
    QLineEdit* m_framesSearchField = nullptr;
    QLineEdit* m_imagesSearchField = nullptr;
    QToolButton* m_addButton = nullptr;
    QToolButton* m_deleteButton = nullptr;
    QCheckBox* m_groupByUsageBox = nullptr;
    QCheckBox* m_sortByTimeBox = nullptr;
    QSlider* m_zoomSlider = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;

    GMEFrameTypesController* m_frameTypes = nullptr;
    GMEOutlineController* m_outlineController = nullptr;
    GMEAttributesController* m_attributesController = nullptr;
    GMEImagesController* m_imagesController = nullptr;

    bool m_inLiveResize = false;
    bool m_shownBefore = false;
    QTimer* m_liveResizeTimer = nullptr;
};
