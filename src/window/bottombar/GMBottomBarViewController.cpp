/*
 * Builds the bottom bar and keeps its controls in step with one design, one view state and the
 * browser open in the left accordion. loadView makes the widgets and awakeFromNib then binds them,
 * so button states set earlier are stored and applied there. A change in the design runs
 * modelChanged, which measures the photo, then the framed result, then refreshes the bindings; the
 * checked ratio item steers both the readout and the lock. Sharing renders a snapshot on a
 * background pool and returns through finishShare, which opens the service picker.
 */
#include "GMBottomBarViewController.h"

#include "ActionRouter.h"
#include "AlertPresenter.h"
#include "AppStyle.h"
#include "ButtonKeys.h"
#include "GMBottomBarView.h"
#include "GMDesignSnapshot.h"
#include "GMDesignViewController.h"
#include "GMPanelForm.h"
#include "GMLibraryItemViewProtocol.h"
#include "GMLibraryViewController.h"
#include "GMDocumentWindowProtocol.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelViewController.h"
#include "GMTemplate.h"
#include "GMViewState.h"
#include "NamedImages.h"
#include "PropertyBinding.h"
#include "QMRAnalytics.h"
#include "SharingServicePicker.h"
#include "AppSettings.h"
#include "WorkerGuard.h"
#include "WorkerThreads.h"
#include "XSDocument.h"

#include <QActionGroup>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QThreadPool>
#include <QToolButton>
#include <QtConcurrent>

#include <cmath>

namespace {

const QColor kGoodAspectRatioColor = QColor::fromRgbF(0, 0.40234375, 0.12109375, 1);
const QColor kPlainTextColor(30, 30, 30);

QIcon barIcon(const QString& name)
{
    QIcon icon;
    const QImage image = NamedImages::imageNamed(name);
    // A name without a picture gives an empty icon, so the button is still made and keeps its tool
    // tip.
    if (!image.isNull())
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

QLabel* iconLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const QImage image = NamedImages::imageNamed(name);
    if (!image.isNull())
        label->setPixmap(QPixmap::fromImage(image));
    return label;
}

QToolButton* barButton(const QString& iconName, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(barIcon(iconName));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(toolTip);
    button->setFixedSize(28, 24);
    // Tab reaches the bar's controls; a click leaves the focus where it was.
    button->setFocusPolicy(Qt::TabFocus);
    ButtonKeys::install(button);
    return button;
}

// A copy of a menu item, as the original shows now, that runs the original.
// The copies belong to the menu they go into (submenus are its children); the
// original stays with its browser.
QAction* copyOfItem(QAction* item, QMenu* into)
{
    QAction* copy = nullptr;
    if (item->isSeparator()) {
        copy = into->addSeparator();
    } else if (QMenu* submenu = item->menu()) {
        QMenu* copiedMenu = into->addMenu(item->icon(), item->text());
        for (QAction* child : submenu->actions())
            copyOfItem(child, copiedMenu);
        // A submenu is represented by its menu action, which the closing lines then enable and
        // show like a plain item.
        copy = copiedMenu->menuAction();
    } else {
        copy = into->addAction(item->icon(), item->text());
        copy->setCheckable(item->isCheckable());
        copy->setChecked(item->isChecked());
        copy->setToolTip(item->toolTip());
        copy->setData(item->data());
        // The browser may delete its item while the copy still exists; the guarded pointer then
        // turns a click on the copy into nothing.
        QPointer<QAction> original = item;
        QObject::connect(copy, &QAction::triggered, copy, [original] {
            if (original)
                original->trigger();
        });
    }
    // Done for separators and submenus too, so that a hidden separator or a disabled submenu looks
    // the same in the copy.
    copy->setEnabled(item->isEnabled());
    copy->setVisible(item->isVisible());
    return copy;
}

} // namespace

const std::array<GMBottomBarViewController::AspectRatioRow, 8>& GMBottomBarViewController::aspectRatios()
{
    // Each row holds a ratio of long to short side and the number to write for the short side:
    // 1.25 with base 4 reads 5:4, 1.4 with base 5 reads 7:5. The ratios must rise, because the
    // nearest-row search compares neighbours, and the order must match the menu titles, whose tags
    // index this table.
    static const std::array<AspectRatioRow, 8> rows{{{1.0, 1},
                                                     {1.25, 4},
                                                     {4.0 / 3.0, 3},
                                                     {1.4, 5},
                                                     {1.5, 2},
                                                     {1.6, 5},
                                                     {16.0 / 9.0, 9},
                                                     {2.0, 1}}};
    return rows;
}

GMBottomBarViewController::GMBottomBarViewController(GMDocumentWindowProtocol* window, AlertPresenter& alerts,
                                                     QObject* owner)
    : ViewController(kNibName, window ? window->windowController() : nullptr, owner), m_alerts(alerts),
      m_window(window), m_settings(window->settings()), m_analytics(window->analytics())
{
}

GMDocumentWindowProtocol* GMBottomBarViewController::documentWindow() const
{
    // Null while the window is being destroyed: the areas go after it.
    return windowController() ? m_window : nullptr;
}

GMBottomBarViewController::~GMBottomBarViewController()
{
    removeObservations();
}

GMViewState* GMBottomBarViewController::viewState() const
{
    return representedObjectAs<GMViewState*>();
}

// ---- View ----

QWidget* GMBottomBarViewController::loadView()
{
    auto* bar = new GMBottomBarView;
    bar->setFont(GMPanelForm::panelFont(12));
    AppStyle::applyArea(bar, AppStyle::Area::Light);
    // Read back after applyArea, so that just the two text roles change and the rest of the area's
    // colours stay.
    QPalette palette = bar->palette();
    palette.setColor(QPalette::WindowText, kPlainTextColor);
    palette.setColor(QPalette::ButtonText, kPlainTextColor);
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 4, 10, 2);
    row->setSpacing(4);

    m_plusButton = barButton(QStringLiteral("bottombar-plus"), tr("Add"), bar);
    m_minusButton = barButton(QStringLiteral("bottombar-minus"), tr("Remove"), bar);
    m_actionButton = barButton(QStringLiteral("bottombar-action"), tr("Actions"), bar);
    m_actionButton->setFixedSize(38, 24);
    m_actionMenu = new QMenu(m_actionButton);
    m_actionButton->setMenu(m_actionMenu);
    m_actionButton->setPopupMode(QToolButton::InstantPopup);
    // The menu is filled each time it is about to open, so it reflects the browser that is open at
    // that moment.
    connect(m_actionMenu, &QMenu::aboutToShow, this, &GMBottomBarViewController::menuNeedsUpdate);
    // The bar does not call the browser itself: it hands an action name to ActionRouter with the
    // window and the pressed button. Minus works the same way, so renaming a handler means
    // changing the string here.
    connect(m_plusButton, &QToolButton::clicked, this, [this] {
        ActionRouter::sendAction(QStringLiteral("addButtonPressed"), view()->window(), m_plusButton);
    });
    connect(m_minusButton, &QToolButton::clicked, this, [this] {
        ActionRouter::sendAction(QStringLiteral("removeButtonPressed"), view()->window(), m_minusButton);
    });
    row->addWidget(m_plusButton);
    row->addWidget(m_minusButton);
    row->addWidget(m_actionButton);
    row->addSpacing(14);

    m_zoomSlider = new QSlider(Qt::Horizontal, bar);
    m_zoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    // A QSlider holds whole numbers, so zoom is kept in hundredths. The 100.0 in the zoom bindings
    // must match this scale.
    m_zoomSlider->setRange(int(GMViewState::kMinimumZoom * 100), int(GMViewState::kMaximumZoom * 100));
    m_zoomSlider->setFixedWidth(96);
    m_zoomSlider->setToolTip(tr("Zoom"));
    m_zoomSlider->setFocusPolicy(Qt::TabFocus);
    row->addWidget(iconLabel(QStringLiteral("bottombar-zoom-small"), bar));
    row->addWidget(m_zoomSlider);
    row->addWidget(iconLabel(QStringLiteral("bottombar-zoom-large"), bar));
    row->addSpacing(12);

    m_backgroundColorSlider = new QSlider(Qt::Horizontal, bar);
    m_backgroundColorSlider->setObjectName(QStringLiteral("backgroundColorSlider"));
    // The position runs from 0 to 1 and the binding scales it by 255, so position 0.2 puts the
    // slider at 51.
    m_backgroundColorSlider->setRange(0, 255);
    m_backgroundColorSlider->setFixedWidth(80);
    m_backgroundColorSlider->setToolTip(tr("Background"));
    m_backgroundColorSlider->setFocusPolicy(Qt::TabFocus);
    row->addWidget(iconLabel(QStringLiteral("bottombar-background-dark"), bar));
    row->addWidget(m_backgroundColorSlider);
    row->addWidget(iconLabel(QStringLiteral("bottombar-background-light"), bar));
    row->addSpacing(12);

    m_aspectRatioPopupButton = new QToolButton(bar);
    m_aspectRatioPopupButton->setPopupMode(QToolButton::InstantPopup);
    m_aspectRatioPopupButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_aspectRatioPopupButton->setToolTip(tr("Aspect ratio of the photo when locked"));
    m_aspectRatioPopupButton->setFocusPolicy(Qt::TabFocus);
    ButtonKeys::install(m_aspectRatioPopupButton);
    m_aspectRatioPopupButton->setMinimumWidth(64);
    // Needs m_aspectRatioPopupButton to exist already, since the menu is made as its child.
    buildRatioMenu();
    m_aspectRatioPopupButton->setMenu(m_aspectRatioMenu);
    row->addWidget(m_aspectRatioPopupButton);

    m_lockButton = barButton(QStringLiteral("bottombar-unlocked"), tr("Lock the photo to the aspect ratio"), bar);
    // Replaces the single picture barButton set: with one for Off and one for On, the checked
    // state alone picks the padlock to show.
    QIcon lockIcon;
    lockIcon.addPixmap(QPixmap::fromImage(NamedImages::imageNamed(QStringLiteral("bottombar-unlocked"))),
                       QIcon::Normal, QIcon::Off);
    lockIcon.addPixmap(QPixmap::fromImage(NamedImages::imageNamed(QStringLiteral("bottombar-locked"))),
                       QIcon::Normal, QIcon::On);
    m_lockButton->setIcon(lockIcon);
    m_lockButton->setCheckable(true);
    row->addWidget(m_lockButton);
    row->addStretch(1);

    m_imageSize = new QLabel(bar);
    m_imageSize->setObjectName(QStringLiteral("imageSize"));
    m_imageSize->setToolTip(tr("Size of the framed picture in pixels"));
    m_imageRatio = new QLabel(bar);
    m_imageRatio->setObjectName(QStringLiteral("imageRatio"));
    m_imageRatio->setToolTip(tr("Aspect ratio of the framed picture"));
    m_imageRatio->setMinimumWidth(40);
    row->addWidget(m_imageSize);
    row->addSpacing(8);
    row->addWidget(m_imageRatio);
    row->addSpacing(14);

    m_shareButton = new QPushButton(barIcon(QStringLiteral("bottombar-share")), tr("Share"), bar);
    m_shareButton->setToolTip(tr("Copy, save, open or e-mail the framed picture"));
    m_shareButton->setFocusPolicy(Qt::TabFocus);
    ButtonKeys::install(m_shareButton);
    row->addWidget(m_shareButton);
    return bar;
}

void GMBottomBarViewController::buildRatioMenu()
{
    m_aspectRatioMenu = new QMenu(m_aspectRatioPopupButton);
    m_ratioGroup = new QActionGroup(m_aspectRatioMenu);
    // One item is checked at a time (the menu marks it).
    m_ratioGroup->setExclusive(true);
    m_ratioItems.clear();
    const auto add = [this](const QString& title, int tag) {
        QAction* item = m_aspectRatioMenu->addAction(title);
        item->setCheckable(true);
        // lastSelectedTag reads the tag back from the item's data. It says how to treat the item,
        // while the item's place in m_ratioItems is what the settings store.
        item->setData(tag);
        m_ratioGroup->addAction(item);
        m_ratioItems.append(item);
        return item;
    };
    // Same order as the rows of aspectRatios(): the loop counter becomes the tag, and the tag is
    // used as a row index. A ratio added in one list must be added at the same place in the other.
    const QStringList titles{QStringLiteral("1:1"), QStringLiteral("5:4"), QStringLiteral("4:3"),
                             QStringLiteral("7:5"), QStringLiteral("3:2"), QStringLiteral("8:5"),
                             QStringLiteral("16:9"), QStringLiteral("2:1")};
    for (int tag = 0; tag < titles.size(); ++tag)
        add(titles[tag], tag);
    // Kept in a member because updateOriginalAspectRatio rewrites its title with the photo's
    // ratio.
    m_originalAspectRatioMenuItem = add(tr("Same as Image"), kOriginalRatioTag);
    add(tr("Free"), kFreeRatioTag);
    // The group's triggered signal comes from a user's choice, not from setChecked, so restoring
    // the saved item in awakeFromNib does not run the handler.
    connect(m_ratioGroup, &QActionGroup::triggered, this, &GMBottomBarViewController::aspectRatioSelectionChanged);
}

void GMBottomBarViewController::awakeFromNib()
{
    // Background: black to white, grey 214/255 to begin with.
    m_leftColor = Qt::black;
    m_rightColor = Qt::white;
    m_colorSliderPosition = kDefaultColorSliderPosition;
    blendBackground();
    // The getter and setter go through this controller rather than a property, so a slider move
    // passes the range check and repaints the background colour.
    m_bindings.append(PropertyBinding::bind(
        [this]() -> QVariant { return m_colorSliderPosition; },
        [this](const QVariant& value) { setColorSliderPosition(value.toDouble()); }, m_backgroundColorSlider,
        BindingOptions{1.0, 2, 255.0}));
    // Without a view state there is nothing to bind yet; setRepresentedObject makes the zoom
    // binding when one arrives after loading.
    if (GMViewState* state = viewState())
        m_bindings.append(PropertyBinding::bind(state, "zoom", m_zoomSlider, BindingOptions{1.0, 2, 100.0}));
    m_bindings.append(PropertyBinding::bind([this]() -> QVariant { return isLockedAspectRatio(); },
                                            [this](const QVariant& value) { setIsLockedAspectRatio(value.toBool()); },
                                            m_lockButton));

    // The checked ratio item survives relaunches by its index in the menu.
    int index = m_settings.aspectRatioMenuItemIndex();
    // The cast to an unsigned type lets one test catch both ends: -1 becomes a huge number and
    // fails like an index past the last item. The fallback, index 1 (5:4), is written back so the
    // settings hold a valid value again.
    if (quint64(index) >= quint64(m_ratioItems.size())) {
        m_settings.setAspectRatioMenuItemIndex(1);
        index = 1;
    }
    m_lastSelectedAspectRatioMenuItem = m_ratioItems[int(index)];
    m_lastSelectedAspectRatioMenuItem->setChecked(true);

    // The share button acts as soon as it is pressed.
    connect(m_shareButton, &QPushButton::pressed, this, [this] { shareButtonPressed(m_shareButton); });
    // The two states may have been set before the buttons existed; the setters stored them, and
    // this call puts them on the widgets.
    setPlusButtonEnabled(m_plusButtonEnabled);
    setMinusButtonEnabled(m_minusButtonEnabled);
    // Comes last, when the selected item and the bindings exist: it fills the readouts from a
    // design that may have been set before the view was loaded.
    modelChanged();
}

void GMBottomBarViewController::setPlusButtonEnabled(bool enabled)
{
    // Stored first, so a call made before loadView is not lost.
    m_plusButtonEnabled = enabled;
    if (m_plusButton)
        m_plusButton->setEnabled(enabled);
}

void GMBottomBarViewController::setMinusButtonEnabled(bool enabled)
{
    m_minusButtonEnabled = enabled;
    if (m_minusButton)
        m_minusButton->setEnabled(enabled);
}

// ---- Set-up ----

void GMBottomBarViewController::setTemplate(const std::shared_ptr<GMTemplate>& design)
{
    // Connections are made to one design and kept, so a second one is refused and logged. A null
    // design leaves the slot empty and a later call can still fill it.
    if (m_template) {
        qCritical("Template can only be set once in GMBottomBarViewController");
        return;
    }
    m_template = design;
    if (design) {
        m_designConnections.append(connect(design.get(), &GMTemplate::modelChanged, this, [this] { modelChanged(); }));
        m_designConnections.append(connect(design.get(), &GMTemplate::layerChanged, this, [this] { modelChanged(); }));
    }
    // Run at once, because the signals report later changes and not the state the design already
    // has.
    modelChanged();
}

void GMBottomBarViewController::setLibraryViewController(GMLibraryViewController* controller)
{
    // Drops the link to the former library first, so its state changes no longer reach the minus
    // button.
    if (m_libraryStateConnection)
        disconnect(m_libraryStateConnection);
    m_libraryViewController = controller;
    if (controller) {
        m_libraryStateConnection = connect(controller, &GMLibraryViewController::libraryStateChanged, this,
                                           &GMBottomBarViewController::libraryStateDidChange);
    }
    // The left accordion: the window's, else the one the library is in.
    GMPanelManagerViewController* accordion = documentWindow() ? documentWindow()->libraryPanelManager() : nullptr;
    // The walk begins at the library controller itself and climbs through its parents until the
    // first accordion. It is skipped when the window has already given one.
    for (ViewController* c = controller; c && !accordion; c = c->parentViewController())
        accordion = qobject_cast<GMPanelManagerViewController*>(c);
    // Setting the library again under the same accordion must not connect panelOpened twice.
    if (accordion && accordion != m_leftAccordion) {
        if (m_accordionConnection)
            disconnect(m_accordionConnection);
        m_leftAccordion = accordion;
        m_accordionConnection = connect(accordion, &GMPanelManagerViewController::panelOpened, this,
                                        &GMBottomBarViewController::panelManagerPanelOpenedHandler);
        // A panel may be open already, and its signal has passed, so the handler is called once by
        // hand.
        panelManagerPanelOpenedHandler(accordion);
    }
}

void GMBottomBarViewController::libraryStateDidChange()
{
    // Minus removes favourites, so it follows the browser's state, but only
    // while the browser is the open panel: a switch made while another
    // browser shows leaves that browser's minus alone (opening LIBRARY sets it).
    if (m_libraryViewController && m_currentViewController == m_libraryViewController)
        setMinusButtonEnabled(m_libraryViewController->libraryState() == GMLibraryViewController::Favorites);
}

void GMBottomBarViewController::setDesignViewController(GMDesignViewController* controller)
{
    m_designViewController = controller;
}

void GMBottomBarViewController::setRepresentedObject(std::any object)
{
    ViewController::setRepresentedObject(std::move(object));
    // Before the view is loaded there is no slider to bind; awakeFromNib then does this work with
    // the object stored above.
    if (isViewLoaded() && m_zoomSlider) {
        if (GMViewState* state = viewState())
            m_bindings.append(PropertyBinding::bind(state, "zoom", m_zoomSlider, BindingOptions{1.0, 2, 100.0}));
        // The new view state has not had this controller's colour yet, so the current blend is
        // pushed to it.
        blendBackground();
    }
}

void GMBottomBarViewController::removeObservations()
{
    // Covers design, accordion and library alike; the destructor calls it so that no handler runs
    // on a half-destroyed controller.
    for (const QMetaObject::Connection& connection : m_designConnections)
        disconnect(connection);
    m_designConnections.clear();
    if (m_accordionConnection)
        disconnect(m_accordionConnection);
    if (m_libraryStateConnection)
        disconnect(m_libraryStateConnection);
}

// ---- Background ----

QColor GMBottomBarViewController::blendedColor(const QColor& left, const QColor& right, double fraction)
{
    // Outside 0 to 1 the mix would leave the channel range that QColor accepts.
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Linear for each channel, alpha included: black to white at 0.25 gives 0.25 in red, green and
    // blue, and alpha stays 1.
    const auto mix = [fraction](double a, double b) { return a * (1 - fraction) + b * fraction; };
    const QColor l = left.toRgb(), r = right.toRgb();
    return QColor::fromRgbF(float(mix(l.redF(), r.redF())), float(mix(l.greenF(), r.greenF())),
                            float(mix(l.blueF(), r.blueF())), float(mix(l.alphaF(), r.alphaF())));
}

void GMBottomBarViewController::setLeftColor(const QColor& color)
{
    m_leftColor = color;
    blendBackground();
}

void GMBottomBarViewController::setColorSliderPosition(double position)
{
    // Clamping lets NaN through, since its comparisons are false, so a position that is not finite
    // is dropped and the old one kept.
    if (!std::isfinite(position))
        return;
    m_colorSliderPosition = std::clamp(position, 0.0, 1.0);
    blendBackground();
}

void GMBottomBarViewController::blendBackground()
{
    if (GMViewState* state = viewState())
        state->setBackgroundColor(blendedColor(m_leftColor, m_rightColor, m_colorSliderPosition));
}

// ---- Ratio arithmetic ----

double GMBottomBarViewController::aspectRatioForSize(const QSizeF& size, bool* flipped)
{
    // The result is the long side over the short one, so it is at least 1 and the orientation
    // travels separately in flipped: 2000 by 3000 gives 1.5 with flipped true, 3000 by 2000 gives
    // 1.5 with false.
    const double w = size.width(), h = size.height();
    const bool upright = w < h;
    // Written before the size is checked, so the caller's variable is set even when the fallback
    // ratio is returned. The pointer may be null.
    if (flipped)
        *flipped = upright;
    // Zero, negative, NaN and infinite sides all end here with 1.0, which keeps callers from
    // dividing by zero.
    if (!(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return 1.0;
    return upright ? h / w : w / h;
}

int GMBottomBarViewController::aspectRatioArrayIndexForRatio(double ratio)
{
    const auto& rows = aspectRatios();
    // The border between two rows lies halfway between their ratios. For 1.42 the borders 1.125,
    // 1.292 and 1.367 are passed, and 1.42 is below 1.45, the middle of 1.4 and 1.5, so row 3
    // (7:5) is chosen.
    for (int i = 0; i < int(rows.size()) - 1; ++i) {
        if (ratio < (rows[size_t(i)].ratio + rows[size_t(i) + 1].ratio) / 2)
            return i;
    }
    // From about 1.89 upwards the last row applies, with no upper limit: a 3:1 panorama uses base
    // 1 and still reads 3:1.
    return int(rows.size()) - 1;
}

QSizeF GMBottomBarViewController::humanAspectRatioWithAspectRatioArrayIndex(int row, double ratio, bool flip)
{
    const auto& rows = aspectRatios();
    const double base = rows[size_t(std::clamp(row, 0, int(rows.size()) - 1))].base;
    // The real ratio is multiplied, not the table's, so the text shows a deviation: 1.6 in the
    // 16:9 row becomes 14.4 to 9. An upright picture has the two numbers swapped.
    return flip ? QSizeF(base, ratio * base) : QSizeF(ratio * base, base);
}

QString GMBottomBarViewController::aspectRatioStringWithRatioSize(const QSizeF& ratio)
{
    const BindingOptions twoDigits{1.0, 2, 1.0};
    return QStringLiteral("%1:%2").arg(PropertyBinding::formatNumber(ratio.width(), twoDigits),
                                       PropertyBinding::formatNumber(ratio.height(), twoDigits));
}

int GMBottomBarViewController::lastSelectedTag() const
{
    // No item is selected until awakeFromNib has run; -1 lies outside the row indexes.
    return m_lastSelectedAspectRatioMenuItem ? m_lastSelectedAspectRatioMenuItem->data().toInt() : -1;
}

QSizeF GMBottomBarViewController::humanAspectRatioBasedOnMenuForSize(const QSizeF& size)
{
    bool flipped = false;
    // Orientation is folded away here, so an upright 2:3 picture counts as a match for the 3:2
    // item.
    const double x = aspectRatioForSize(size, &flipped);
    const int tag = lastSelectedTag();
    int row = 0;
    const auto& rows = aspectRatios();
    // Picks the row that supplies the base, and sets m_aspectAccuracy to the measured ratio over
    // the wanted one, where 1 is an exact match. The wanted ratio is the photo's, the nearest
    // row's or the selected row's.
    if (tag == kOriginalRatioTag) {
        row = m_originalImageAspectRatioArrayIndex;
        m_aspectAccuracy = x / m_originalImageAspectRatio;
    } else if (tag == kFreeRatioTag) {
        // With Free there is no fixed target, so the picture is measured against the nearest
        // listed ratio: 1.42 against 1.4 gives about 1.014.
        row = aspectRatioArrayIndexForRatio(x);
        m_aspectAccuracy = x / rows[size_t(row)].ratio;
    } else if (tag >= 0 && tag < int(rows.size())) {
        row = tag;
        m_aspectAccuracy = x / rows[size_t(tag)].ratio;
    }
    return humanAspectRatioWithAspectRatioArrayIndex(row, x, flipped);
}

void GMBottomBarViewController::updateOriginalAspectRatio()
{
    const QSizeF size = m_template ? m_template->originalImageSize() : QSizeF(0, 0);
    // modelChanged runs on layer changes too, while the photo's size seldom differs; equal sizes
    // skip the new title.
    if (size == m_lastOriginalImageSize)
        return;
    m_lastOriginalImageSize = size;
    bool flipped = false;
    m_originalImageAspectRatio = aspectRatioForSize(size, &flipped);
    m_originalImageAspectRatioArrayIndex = aspectRatioArrayIndexForRatio(m_originalImageAspectRatio);
    // A photo of 4000 by 3000 has ratio 1.333, falls in row 2 with base 3, and the item's title
    // ends in 4:3.
    if (m_originalAspectRatioMenuItem) {
        const QSizeF human = humanAspectRatioWithAspectRatioArrayIndex(m_originalImageAspectRatioArrayIndex,
                                                                       m_originalImageAspectRatio, flipped);
        m_originalAspectRatioMenuItem->setText(tr("Same as Image — %1").arg(aspectRatioStringWithRatioSize(human)));
    }
}

void GMBottomBarViewController::updateImageSize(const QSizeF& size)
{
    const BindingOptions noDigits{1.0, 0, 1.0};
    // Written as a negated test so that NaN counts as empty too.
    const bool empty = !(size.width() > 0 && size.height() > 0);
    if (m_imageSize) {
        m_imageSize->setText(QStringLiteral("%1:%2").arg(PropertyBinding::formatNumber(size.width(), noDigits),
                                                         PropertyBinding::formatNumber(size.height(), noDigits)));
    }
    // An empty result has no ratio (and nothing the lock could take).
    m_currentAspectRatio = empty ? QSizeF(0, 0) : humanAspectRatioBasedOnMenuForSize(size);
    const QString text = empty ? QString() : aspectRatioStringWithRatioSize(m_currentAspectRatio);
    // Within two percent either way is good: with 3:2 selected, 1.52 passes (1.013) and 1.55 does
    // not (1.033). The test for empty comes first because m_aspectAccuracy then still holds the
    // value of an earlier picture.
    m_imageRatioGood = !empty && m_aspectAccuracy >= 0.98 && m_aspectAccuracy <= 1.02;
    if (m_imageRatio) {
        m_imageRatio->setText(text);
        QPalette palette = m_imageRatio->palette();
        palette.setColor(QPalette::WindowText, m_imageRatioGood ? kGoodAspectRatioColor : kPlainTextColor);
        m_imageRatio->setPalette(palette);
        QFont font = m_imageRatio->font();
        font.setBold(m_imageRatioGood);
        m_imageRatio->setFont(font);
    }
}

void GMBottomBarViewController::modelChanged()
{
    // Must precede updateImageSize, which divides by the photo's ratio and uses its row when Same
    // as Image is selected.
    updateOriginalAspectRatio();
    updateImageSize(m_template ? m_template->sizeFromOriginal() : QSizeF(0, 0));
    refreshControls();
}

void GMBottomBarViewController::refreshControls()
{
    // Bindings are held by guarded pointers, so one that has been deleted is passed over.
    for (const QPointer<PropertyBinding>& binding : m_bindings) {
        if (binding)
            binding->refresh();
    }
    // The text is copied from the item, so this has to follow updateOriginalAspectRatio, which may
    // have changed the title.
    if (m_aspectRatioPopupButton && m_lastSelectedAspectRatioMenuItem)
        m_aspectRatioPopupButton->setText(m_lastSelectedAspectRatioMenuItem->text());
}

// ---- Lock ----

std::optional<double> GMBottomBarViewController::aspectRatioToLock() const
{
    const int tag = lastSelectedTag();
    const auto& rows = aspectRatios();
    double ratio = 1.0;
    // Same as Image takes the photo's ratio, Free takes the ratio the picture has now, and a
    // listed item takes its row's value. With Free and an empty picture the height is 0, the ratio
    // becomes 0 and the check below refuses it.
    if (tag == kOriginalRatioTag)
        ratio = m_originalImageAspectRatio;
    else if (tag == kFreeRatioTag)
        ratio = m_currentAspectRatio.height() != 0 ? m_currentAspectRatio.width() / m_currentAspectRatio.height() : 0;
    else if (tag >= 0 && tag < int(rows.size()))
        ratio = rows[size_t(tag)].ratio;
    if (!std::isfinite(ratio) || ratio <= 0)
        return std::nullopt;
    return ratio;
}

bool GMBottomBarViewController::isLockedAspectRatio() const
{
    return m_template && m_template->isLockedAspectRatio();
}

void GMBottomBarViewController::setIsLockedAspectRatio(bool locked)
{
    if (!m_template)
        return;
    if (locked) {
        const std::optional<double> ratio = aspectRatioToLock();
        if (!ratio) {
            // Nothing sensible to lock to (no photo yet): the switch stays off.
            refreshControls();
            return;
        }
        // The ratio goes in before the lock is switched on, so the design is not locked to an
        // earlier ratio even for a moment.
        m_template->setLockedAspectRatio(*ratio);
        m_template->setIsLockedAspectRatio(true);
    } else {
        m_template->setIsLockedAspectRatio(false);
    }
    // Reads the state back from the design, so the button shows what the design holds.
    refreshControls();
}

void GMBottomBarViewController::aspectRatioSelectionChanged(QAction* item)
{
    if (!item)
        return;
    if (m_lastSelectedAspectRatioMenuItem && m_lastSelectedAspectRatioMenuItem != item)
        m_lastSelectedAspectRatioMenuItem->setChecked(false);
    m_lastSelectedAspectRatioMenuItem = item;
    item->setChecked(true);
    // The place in the menu is stored, not the tag; awakeFromNib looks it up in the same list, so
    // reordering the items changes what a saved index means.
    m_settings.setAspectRatioMenuItemIndex(int(m_ratioItems.indexOf(item)));
    // The design gets the new ratio whether or not it is locked, and the lock itself is left as it
    // is. With Free, m_currentAspectRatio still comes from the former selection, but width over
    // height is the same whichever base was used.
    if (m_template) {
        if (const std::optional<double> ratio = aspectRatioToLock())
            m_template->setLockedAspectRatio(*ratio);
    }
    // Measures the picture against the new choice, which can turn the readout green or plain
    // without a change in the design.
    modelChanged();
}

// ---- Left browsers ----

void GMBottomBarViewController::panelManagerPanelOpenedHandler(GMPanelManagerViewController* accordion)
{
    // An accordion with no open panel leaves no current browser; both buttons are then enabled, as
    // for a browser other than the library.
    GMPanelViewController* panel = accordion ? accordion->currentOpenPanel() : nullptr;
    m_currentViewController = panel ? panel->customViewController() : nullptr;
    if (auto* library = qobject_cast<GMLibraryViewController*>(m_currentViewController.data())) {
        setPlusButtonEnabled(false);
        setMinusButtonEnabled(library->libraryState() == GMLibraryViewController::Favorites);
    } else {
        setPlusButtonEnabled(true);
        setMinusButtonEnabled(true);
    }
}

void GMBottomBarViewController::menuNeedsUpdate()
{
    if (!m_actionMenu)
        return;
    // The copies made last time go (clear() deletes the items the menu owns;
    // copied submenus are its children).
    m_actionMenu->clear();
    // Direct children are enough, since deeper submenus are deleted with their parents; a
    // recursive search would list those too and delete them twice.
    qDeleteAll(m_actionMenu->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly));
    // The browser keeps its menu; only copies of its items come here.
    auto* browser = dynamic_cast<GMLibraryItemViewProtocol*>(m_currentViewController.data());
    QMenu* source = browser ? browser->libraryPopUpMenu() : nullptr;
    if (!source)
        return;
    for (QAction* item : source->actions())
        copyOfItem(item, m_actionMenu);
}

// ---- Share ----

void GMBottomBarViewController::setSharingServices(SharingService::ServicesSource services)
{
    // An empty function means the standard list, so the source can be called later without a
    // check.
    m_sharingServices = services ? std::move(services) : &SharingService::availableServices;
}

void GMBottomBarViewController::shareButtonPressed(QObject*)
{
    // One share runs at a time: m_sharing stays true until finishShare, and without a design there
    // is nothing to render.
    if (m_sharing || !m_template)
        return;
    m_analytics.track(QStringLiteral("Sharing"), {{QStringLiteral("Action"), QStringLiteral("Initiated")}});
    m_sharing = true;
    m_shareFocusParkedOn = nullptr;
    if (m_shareButton && m_shareButton->hasFocus() && m_designViewController) {
        // Disabled, the button would hand the focus to the next control.
        m_shareFocusParkedOn = m_designViewController->view();
        m_shareFocusParkedOn->setFocus(Qt::OtherFocusReason);
    }
    if (m_shareButton)
        m_shareButton->setEnabled(false);
    if (m_designViewController)
        m_designViewController->showPause();
    // Everything the render reads is taken here; the worker draws a snapshot.
    m_template->setExportQuality(double(m_settings.outputImageQuality()) / 100.0);
    const QSizeF lastDrawn = m_designViewController ? m_designViewController->lastDrawnSize() : QSizeF();
    const QSizeF size = m_template->exportSizeFromPreferencesWithLastDrawnSize(
        lastDrawn, m_settings.exportSizePreferences());
    // Taken after the export quality and size are settled, so the copy carries the quality and
    // later edits to the design do not reach the render.
    const std::shared_ptr<GMTemplate> snapshot = m_template->renderSnapshot();
    // The files the services write carry the design's export metadata, as a save does.
    std::shared_ptr<const GMDesignSnapshot> design = GMDesignSnapshot::take(*snapshot);
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so a render that finishes at once is still reported. The watcher
    // belongs to this controller, and the handler has it as context, so nothing is called after
    // the controller is gone.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, size, design] {
        const QImage image = watcher->result();
        // Deleted later because this code runs inside the watcher's own signal.
        watcher->deleteLater();
        finishShare(image, size, design);
    });
    QThreadPool* pool = WorkerThreads::pool(WorkerThreads::Kind::Background);
    // The worker holds the snapshot by shared pointer and does not touch the controller, so the
    // picture can be finished even if the window closes meanwhile.
    watcher->setFuture(QtConcurrent::run(pool, [snapshot, size, pool] {
        WorkerThreads::enterPool(pool);
        // A render that fails (out of memory) gives no picture, which the share reports.
        QImage image;
        // On failure the image is reset, and a null image is the sign finishShare looks for.
        if (!WorkerGuard::run("Rendering the picture to share", [&] { image = snapshot->imageWithSize(size); }))
            image = QImage();
        return image;
    }));
}

void GMBottomBarViewController::finishShare(const QImage& image, const QSizeF& size,
                                            std::shared_ptr<const GMDesignSnapshot> design)
{
    // The state set by shareButtonPressed is undone before the result is looked at, so a failed
    // render also leaves the button usable and the pause hidden.
    m_sharing = false;
    if (m_shareButton)
        m_shareButton->setEnabled(true);
    // Comes after enabling, as a disabled button cannot take the focus. If the user has moved the
    // focus elsewhere in the meantime, it stays there.
    if (m_shareButton && m_shareFocusParkedOn && m_shareFocusParkedOn->hasFocus())
        m_shareButton->setFocus(Qt::OtherFocusReason);
    m_shareFocusParkedOn = nullptr;
    if (m_designViewController)
        m_designViewController->hidePause();
    // The message gives whole pixels, rounded down: a width of 1920.7 is reported as 1920.
    if (image.isNull()) {
        m_alerts.show(
            tr("The picture could not be shared."),
            tr("The framed picture could not be rendered at %1 × %2 pixels.")
                .arg(qint64(std::floor(size.width())))
                .arg(qint64(std::floor(size.height()))));
        return;
    }
    QString baseName;
    // The window or its document may have gone while the picture was rendered; the base name is
    // then left empty.
    if (GMDocumentWindowProtocol* window = documentWindow()) {
        if (XSDocument* document = window->document())
            baseName = XSDocument::createExportFileName(m_settings, document->displayName(), false);
    }
    // A saved copy is proposed in the format the preferences choose.
    const QString format = XSDocument::formatExtensionsFromIndex(m_settings.outputImageFormat()).first();
    auto* picker = new SharingServicePicker({kShareText, image, baseName, format, std::move(design)},
                                            m_sharingServices(m_alerts),
                                            m_alerts, this);
    // The picker may report a share after the canvas has been deleted, so the handler holds a
    // guarded pointer instead of reading the member.
    QPointer<GMDesignViewController> canvas = m_designViewController;
    connect(picker, &SharingServicePicker::didShare, this, [canvas](const QString& title) {
        if (canvas)
            canvas->sharingServiceDidShare(title);
    });
    if (m_shareButton)
        picker->showRelativeToRect(m_shareButton->rect(), m_shareButton, Qt::TopEdge);
    // Emitted after the picker has been placed and its signal connected, so receivers get one that
    // is ready for use.
    emit sharingPickerShown(picker);
}
