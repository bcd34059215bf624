#pragma once

#include "GMLibraryItemViewProtocol.h"
#include "QMForwardingView.h"
#include "ViewController.h"

#include <QPointer>

#include <memory>

class AlertPresenter;
class AppSettings;
class GMDocumentWindowProtocol;
class QMRAnalytics;
class GMTemplate;
class GMVariationsArrayController;
class GMVariationsCollectionView;
class ManagedObjectContext;
class QAction;
class QKeyEvent;
class QMenu;

// The variations browser in the VARIATIONS panel: quick snapshots of the
// design kept in the in-memory variations store while the application runs
// (every window shows the same snapshots; they are gone at quit). The user
// takes a snapshot (the plus button), applies one back to the document,
// deletes snapshots, or saves them as templates. While there are none, the
// panel shows drawn instructions pointing at the plus button.
class GMVariationsViewController : public ViewController,
                                   public QMForwardingViewProtocol,
                                   public GMLibraryItemViewProtocol {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("VariationsView");
    // Where the instructions go, in the y-up numbers of the drawing: the
    // picture's lower-left corner, and the arrow's (drawn at 0.8 of its size).
    static constexpr QPointF kInstructionsOrigin{0, 68};
    static constexpr QPointF kArrowOrigin{18, 8};
    static constexpr double kArrowScale = 0.8;
    static constexpr double kArrowOpacity = 0.8;

    // The window's alerts are shown through `alerts`, which outlives it.
    GMVariationsViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts, QObject* owner = nullptr);
    ~GMVariationsViewController() override;

    // The window the controller's views are in; null once it is being closed.
    GMDocumentWindowProtocol* documentWindow() const;

    // The variations store: the one given here, else the application's. Null when there is none.
    ManagedObjectContext* managedObjectContext();
    void setManagedObjectContext(ManagedObjectContext* context);

    // Keeps a snapshot of the design: an icon without selection marks, at
    // preview quality, and the design's archive.
    virtual void addVariation(const std::shared_ptr<GMTemplate>& design);
    // Deletes the selected snapshots at once.
    virtual void removeSelectedVariations();
    void removeSelectedVariation(QObject* sender) { Q_UNUSED(sender); removeSelectedVariations(); }
    void deleteSelection(QObject* sender) { Q_UNUSED(sender); removeSelectedVariations(); }
    // Applies the last selected snapshot to the document; nothing without one.
    void applyTemplate(QObject* sender);
    void doubleClick(QObject* sender) { applyTemplate(sender); }
    void doubleClick(QObject* sender, Qt::KeyboardModifiers) override { applyTemplate(sender); }
    // Opens TEMPLATES and keeps each selected snapshot there as a template.
    void saveAsTemplate(QObject* sender);
    // Keys the grid leaves to the browser; true when taken.
    bool keyDown(QKeyEvent* event);
    // The context menu of the tiles (also offered by the bottom bar's action
    // menu); the browser keeps it.
    QMenu* libraryPopUpMenu() override;

    // The instructions: shown while the strip is empty.
    void createInstructionsView();
    QMForwardingView* instructionView() const;
    void drawRect(QPainter& painter, const QRect& rect, QMForwardingView* inView) override;

    GMVariationsArrayController* variationsArrayController() const;
    GMVariationsCollectionView* collectionView() const;

    void activateViewController() override;

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AlertPresenter& m_alerts;
    GMDocumentWindowProtocol* m_window = nullptr;
    AppSettings& m_settings;
    QMRAnalytics& m_analytics;
    void buildPopUpMenu();
    void validatePopUpMenu();
    // Instructions exactly while the strip is empty.
    void updateInstructions();
    void removeInstructionsView();

    QPointer<GMVariationsArrayController> m_arrayController;
    QPointer<GMVariationsCollectionView> m_collectionView;
    QPointer<QMForwardingView> m_instructionView;
    QPointer<QMenu> m_popupmenu;
    QPointer<QAction> m_applyItem;
    QPointer<QAction> m_saveItem;
    QPointer<QAction> m_deleteItem;
    QPointer<ManagedObjectContext> m_context;
    bool m_contextResolved = false;
};
