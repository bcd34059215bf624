#pragma once

#include "ViewController.h"

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSizeF>

#include <array>
#include <memory>
#include <optional>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

class AlertPresenter;
class AppSettings;
class GMDesignSnapshot;
class GMDocumentWindowProtocol;
class GMDesignViewController;
class GMLibraryViewController;
class GMPanelManagerViewController;
class GMTemplate;
class GMViewState;
#include "PropertyBinding.h"
#include "SharingService.h"
class QActionGroup;
class QMRAnalytics;
class SharingServicePicker;

// The bar along the bottom of the window: the canvas's zoom and background
// sliders, the aspect-ratio menu and lock, the framed size in pixels and its
// ratio in lowest standard terms (green within 2 % of the chosen ratio), the
// plus, minus and action menu of the open left browser, and Share. Its
// represented object is the window's view state (GMViewState*).
class GMBottomBarViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("BottomBarView");
    static constexpr int kPreferredHeight = 40;
    static inline const QString kShareText = QStringLiteral("Framed with Gildmark");
    // Tags of the ratio menu's items besides the rows 0 to 7.
    static constexpr int kOriginalRatioTag = 998;
    static constexpr int kFreeRatioTag = 999;
    static constexpr double kDefaultColorSliderPosition = 214.0 / 255.0;

    struct AspectRatioRow {
        double ratio;
        int base;
    };
    // Ratios 1:1, 5:4, 4:3, 7:5, 3:2, 8:5, 16:9, 2:1 with their bases.
    static const std::array<AspectRatioRow, 8>& aspectRatios();

    // The window's alerts are shown through `alerts`, which outlives it.
    GMBottomBarViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts, QObject* owner = nullptr);
    ~GMBottomBarViewController() override;

    // The window the controller's views are in; null once it is being closed.
    GMDocumentWindowProtocol* documentWindow() const;

    // The window's design; given once (a second design is refused).
    virtual void setTemplate(const std::shared_ptr<GMTemplate>& design);
    std::shared_ptr<GMTemplate> docTemplate() const { return m_template; }
    virtual void setLibraryViewController(GMLibraryViewController* controller);
    virtual void setDesignViewController(GMDesignViewController* controller);
    GMViewState* viewState() const;
    // The view state; the zoom slider and the background follow it.
    void setRepresentedObject(std::any object) override;

    bool plusButtonEnabled() const { return m_plusButtonEnabled; }
    virtual void setPlusButtonEnabled(bool enabled);
    bool minusButtonEnabled() const { return m_minusButtonEnabled; }
    virtual void setMinusButtonEnabled(bool enabled);

    // ---- Background ----
    QColor leftColor() const { return m_leftColor; }
    void setLeftColor(const QColor& color);
    QColor rightColor() const { return m_rightColor; }
    double colorSliderPosition() const { return m_colorSliderPosition; }
    void setColorSliderPosition(double position);
    // left blended with right at the fraction (0 left, 1 right), per channel.
    static QColor blendedColor(const QColor& left, const QColor& right, double fraction);

    // ---- Aspect ratio ----
    // Long side / short side (at least 1); flipped for an upright size. Sizes
    // without area give 1, never a division by zero.
    static double aspectRatioForSize(const QSizeF& size, bool* flipped);
    // The row whose ratio is nearest by the midpoints between rows.
    static int aspectRatioArrayIndexForRatio(double ratio);
    // (ratio x base, base), or (base, ratio x base) when flipped, as (width, height).
    static QSizeF humanAspectRatioWithAspectRatioArrayIndex(int row, double ratio, bool flip);
    // "w:h" with at most two fraction digits.
    static QString aspectRatioStringWithRatioSize(const QSizeF& ratio);
    // The result's ratio by the checked menu item; sets aspectAccuracy.
    QSizeF humanAspectRatioBasedOnMenuForSize(const QSizeF& size);
    // The ratio (width / height) the lock takes for the checked item; none
    // when that would not be a finite positive number.
    std::optional<double> aspectRatioToLock() const;
    bool isLockedAspectRatio() const;
    void setIsLockedAspectRatio(bool locked);
    // The ratio menu's action: the checked item changed.
    void aspectRatioSelectionChanged(QAction* item);
    void updateOriginalAspectRatio();
    void updateImageSize(const QSizeF& size);
    // Refreshes the photo ratio, the size and the ratio text.
    void modelChanged();

    int lastSelectedTag() const;
    double aspectAccuracy() const { return m_aspectAccuracy; }
    QSizeF currentAspectRatio() const { return m_currentAspectRatio; }
    double originalImageAspectRatio() const { return m_originalImageAspectRatio; }
    int originalImageAspectRatioArrayIndex() const { return m_originalImageAspectRatioArrayIndex; }

    // ---- Left browsers ----
    // The left accordion opened a panel: plus and minus follow its content.
    void panelManagerPanelOpenedHandler(GMPanelManagerViewController* accordion);
    ViewController* currentViewController() const { return m_currentViewController; }
    // Fills the action menu with copies of the open browser's menu items (the
    // browser keeps its menu; the copies run its items).
    void menuNeedsUpdate();

    // ---- Share ----
    // Renders the framed picture off the main thread (the canvas shows its
    // busy overlay meanwhile), then offers the sharing services. Refused while
    // a share renders.
    void shareButtonPressed(QObject* sender = nullptr);
    bool isSharing() const { return m_sharing; }
    // The services a share offers, asked for each time one is offered: the
    // desktop's unless another source is given (tests give their own; an
    // empty source restores the desktop's).
    void setSharingServices(SharingService::ServicesSource services);

    // ---- Controls (for tests and the screenshot tool) ----
    QSlider* zoomSlider() const { return m_zoomSlider; }
    QSlider* backgroundColorSlider() const { return m_backgroundColorSlider; }
    QToolButton* aspectRatioPopupButton() const { return m_aspectRatioPopupButton; }
    QMenu* aspectRatioMenu() const { return m_aspectRatioMenu; }
    QList<QAction*> aspectRatioItems() const { return m_ratioItems; }
    QAction* originalAspectRatioMenuItem() const { return m_originalAspectRatioMenuItem; }
    QAction* lastSelectedAspectRatioMenuItem() const { return m_lastSelectedAspectRatioMenuItem; }
    QToolButton* lockButton() const { return m_lockButton; }
    QLabel* imageSize() const { return m_imageSize; }
    QLabel* imageRatio() const { return m_imageRatio; }
    bool isImageRatioGood() const { return m_imageRatioGood; }
    QToolButton* plusButton() const { return m_plusButton; }
    QToolButton* minusButton() const { return m_minusButton; }
    QToolButton* actionButton() const { return m_actionButton; }
    QMenu* actionMenu() const { return m_actionMenu; }
    QPushButton* shareButton() const { return m_shareButton; }

    void removeObservations() override;

public slots:
    // The library browser switched between the library and the favourites.
    void libraryStateDidChange();

signals:
    // The share's picture is ready and the services are offered.
    void sharingPickerShown(SharingServicePicker* picker);

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    AlertPresenter& m_alerts;
    GMDocumentWindowProtocol* m_window = nullptr;
    AppSettings& m_settings;
    QMRAnalytics& m_analytics;
    void buildRatioMenu();
    void blendBackground();
    void refreshControls();
    void finishShare(const QImage& image, const QSizeF& size, std::shared_ptr<const GMDesignSnapshot> design);

    std::shared_ptr<GMTemplate> m_template;
    QPointer<GMLibraryViewController> m_libraryViewController;
    QPointer<GMDesignViewController> m_designViewController;
    QPointer<ViewController> m_currentViewController;
    QPointer<GMPanelManagerViewController> m_leftAccordion;
    bool m_plusButtonEnabled = false;
    bool m_minusButtonEnabled = false;

    QColor m_leftColor = Qt::black;
    QColor m_rightColor = Qt::white;
    double m_colorSliderPosition = kDefaultColorSliderPosition;

    double m_aspectAccuracy = 1.0;
    QSizeF m_lastOriginalImageSize{0, 0};
    double m_originalImageAspectRatio = 1.0;
    int m_originalImageAspectRatioArrayIndex = 0;
    QSizeF m_currentAspectRatio{0, 0};
    bool m_imageRatioGood = false;
    bool m_sharing = false;
    // Where the keyboard focus waits while the share button is disabled (the
    // canvas, which shows the render); it returns to the button afterwards.
    QPointer<QWidget> m_shareFocusParkedOn;
    SharingService::ServicesSource m_sharingServices = &SharingService::availableServices;

    QPointer<QSlider> m_zoomSlider;
    QPointer<QSlider> m_backgroundColorSlider;
    QPointer<QToolButton> m_aspectRatioPopupButton;
    QPointer<QMenu> m_aspectRatioMenu;
    QActionGroup* m_ratioGroup = nullptr;
    QList<QAction*> m_ratioItems;
    QPointer<QAction> m_originalAspectRatioMenuItem;
    QPointer<QAction> m_lastSelectedAspectRatioMenuItem;
    QPointer<QToolButton> m_lockButton;
    QPointer<QLabel> m_imageSize;
    QPointer<QLabel> m_imageRatio;
    QPointer<QToolButton> m_plusButton;
    QPointer<QToolButton> m_minusButton;
    QPointer<QToolButton> m_actionButton;
    QPointer<QMenu> m_actionMenu;
    QPointer<QPushButton> m_shareButton;
    QList<QPointer<PropertyBinding>> m_bindings;
    QList<QMetaObject::Connection> m_designConnections;
    QMetaObject::Connection m_accordionConnection;
    QMetaObject::Connection m_libraryStateConnection;
};
