/*
 * Runs the panel that adds image and text overlays to a design and edits them. It remembers one
 * overlay of each kind; fields and buttons look that layer up when they are used, and without one
 * the controls give way to a hint. Edits are written straight to the layer, and the design's
 * change signals lead through designChanged to refreshControls. The toolbar switches between two
 * pages of a stack, and the switch also selects the page's overlay in the layers palette. loadView
 * has to run before awakeFromNib, which fills the toolbar container and picks the first page.
 */
#include "GMOverlayControlsViewController.h"

#include "AlertPresenter.h"
#include "AttributedTextDocument.h"
#include "BundleResources.h"
#include "GMColorWell.h"
#include "GMFontPanel.h"
#include "GMImageOverlayLayer.h"
#include "GMImageView.h"
#include "GMPanelForm.h"
#include "GMLayersPaletteController.h"
#include "GMTemplate.h"
#include "GMTextOverlayLayer.h"
#include "GMToolbarViewController.h"
#include "QMImage.h"
#include "QMImageMetadataManager.h"
#include "QMRAnalytics.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Every event shares the name "Overlays"; the action alone tells them apart.
void trackOverlayEvent(QMRAnalytics& analytics, const QString& action)
{
    analytics.track(QStringLiteral("Overlays"), {{QStringLiteral("Action"), action}});
}

// The image types the program reads, for the open dialog.
QStringList imageNameFilters()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
    return {QCoreApplication::translate("GMOverlayControlsViewController", "Pictures (%1)").arg(patterns.join(u' ')),
            QCoreApplication::translate("GMOverlayControlsViewController", "All files (*)")};
}

// A line of the panel that says what to do, in the panel's quieter text.
QLabel* makeHint(const QString& text)
{
    auto* hint = new QLabel(text);
    // showFormControls recognises a hint by this property and shows it only when the other
    // controls are hidden.
    hint->setProperty("gmHint", true);
    hint->setWordWrap(true);
    hint->setTextFormat(Qt::PlainText);
    QPalette colors = hint->palette();
    colors.setColor(QPalette::WindowText, QColor(200, 200, 200));
    hint->setPalette(colors);
    return hint;
}

// Shows or hides every control of a form's view but those kept.
void showFormControls(QWidget* view, bool show, const QList<QWidget*>& kept)
{
    if (!view)
        return;
    // Direct children are enough: a row such as the picture well with its button is hidden as one
    // widget, and the widgets inside keep their own state.
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!kept.contains(child))
            child->setVisible(show);
    }
    // Kept widgets fall into two kinds. A hint gets the opposite visibility of the controls; the
    // add button has no hint property and is left as it is, so an overlay can be added when there
    // is none.
    for (QWidget* keep : kept) {
        if (keep && keep->parentWidget() == view && keep->property("gmHint").toBool())
            keep->setVisible(!show);
    }
}

} // namespace

GMOverlayControlsViewController::GMOverlayControlsViewController(WindowController* windowController,
                                                                 AlertPresenter& alerts, QMRAnalytics& analytics,
                                                                 QObject* owner)
    : ViewController(kNibName, windowController, owner), m_alerts(alerts), m_analytics(analytics)
{
    m_toolbarViewController = new GMToolbarViewController(windowController, this);
    addChild(m_toolbarViewController);
    // toolbarIconClicked uses the icon number as the overlay type, so the icons have to stay in
    // step with ImageOverlay and TextOverlay.
    m_toolbarViewController->addIconWithName(QStringLiteral("Image overlay"), tr("Image"));
    m_toolbarViewController->addIconWithName(QStringLiteral("Text overlay"), tr("Text"));
}

GMOverlayControlsViewController::~GMOverlayControlsViewController()
{
    // The design is shared and can outlive this controller. QObject would cut the connections too,
    // but only after the members used by designChanged are gone.
    removeObservations();
}

// ---- View ----

QWidget* GMOverlayControlsViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("OverlayControls"));
    GMPanelForm::applyPanelLook(view);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_toolbarContainerView = new QWidget(view);
    m_toolbarContainerView->setFixedHeight(GMToolbarViewController::kPreferredHeight);
    auto* toolbarLine = new QVBoxLayout(m_toolbarContainerView);
    toolbarLine->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_toolbarContainerView);
    // Holds the image page and the text page; showControlsForOverlayType picks the one on top.
    m_overlayControlsContainerView = new QStackedWidget(view);
    column->addWidget(m_overlayControlsContainerView, 1);

    // ---- Image controls ----
    m_imageOverlayControlsView = new QWidget;
    m_imageForm = new GMPanelForm(m_imageOverlayControlsView);
    m_addImageButton = new QPushButton(tr("Add Image Overlay"));
    m_addImageButton->setToolTip(tr("Put a picture (a logo, a signature) over the framed photo"));
    connect(m_addImageButton, &QPushButton::clicked, this, [this] { addImageOverlay(); });
    m_imageForm->addWidget(m_addImageButton, {}, Qt::AlignLeft);
    m_imageHint = makeHint(tr("No image overlay to edit yet."));
    m_imageForm->addWidget(m_imageHint);
    m_imageForm->addSection(tr("Picture"));
    auto* wellRow = new QWidget;
    auto* wellLine = new QHBoxLayout(wellRow);
    wellLine->setContentsMargins(0, 0, 0, 0);
    m_imageOverlayWell = new GMImageView(wellRow);
    // The 12 extra pixels cover the 8 that GMImageView keeps free around its picture and leave 4
    // for the frame, 2 on each side.
    m_imageOverlayWell->setFixedSize(kWellImageSide + 12, kWellImageSide + 12);
    m_imageOverlayWell->setToolTip(tr("Drop a picture here"));
    // A well a shade darker than the panel, so a light picture stands out.
    QPalette wellColors = m_imageOverlayWell->palette();
    wellColors.setColor(QPalette::Window, QColor(66, 66, 66));
    m_imageOverlayWell->setPalette(wellColors);
    m_imageOverlayWell->setAutoFillBackground(true);
    connect(m_imageOverlayWell, &GMImageView::imageDropped, this, [this] { imageDragged(); });
    m_chooseImageButton = new QPushButton(tr("Choose…"), wellRow);
    connect(m_chooseImageButton, &QPushButton::clicked, this, [this] { selectImage(); });
    wellLine->addWidget(m_imageOverlayWell);
    wellLine->addWidget(m_chooseImageButton, 0, Qt::AlignBottom);
    wellLine->addStretch(1);
    m_imageForm->addWidget(wellRow);
    // Makes a getter for a number field from a member function of the layer. The overlay is looked
    // up at each call, so the field follows whichever layer is edited at that moment; without one
    // it gets an empty QVariant.
    const auto imageGetter = [this](double (GMOverlayLayer::*get)() const) {
        return [this, get]() -> QVariant {
            const auto layer = imageOverlay();
            return layer ? QVariant(((*layer).*get)()) : QVariant();
        };
    };
    // The counterpart for writing. validateValue works on a copy and may change it, and what it
    // leaves there is what the layer gets. With no overlay the value is dropped.
    const auto overlaySetter = [](auto overlay, const QString& key, auto set) {
        return [overlay, key, set](const QVariant& value) {
            if (const auto layer = overlay()) {
                QVariant checked = value;
                layer->validateValue(checked, key);
                set(*layer, checked.toDouble());
            }
        };
    };
    // Passed as functions and not as layers: a layer caught here would still be edited after the
    // user had moved on to another.
    const auto image = [this] { return imageOverlay(); };
    const auto text = [this] { return textOverlay(); };
    m_imageOverlayOpacityTextField =
        m_imageForm
            ->addNumber(tr("Opacity"), {0, 1, 100, 1000}, imageGetter(&GMOverlayLayer::opacity),
                        overlaySetter(image, QStringLiteral("opacity"),
                                      [](GMOverlayLayer& l, double v) { l.setOpacity(v); }))
            .field;
    m_imageOverlayScaleTextField =
        m_imageForm
            ->addNumber(tr("Size"), {0.05, 1, 100, 1000}, imageGetter(&GMOverlayLayer::scale),
                        overlaySetter(image, QStringLiteral("scale"), [](GMOverlayLayer& l, double v) { l.setScale(v); }))
            .field;
    m_imageForm->addStretch();
    m_overlayControlsContainerView->addWidget(m_imageOverlayControlsView);

    // ---- Text controls ----
    m_textOverlayControlsView = new QWidget;
    m_textForm = new GMPanelForm(m_textOverlayControlsView);
    m_addTextButton = new QPushButton(tr("Add Text Overlay"));
    m_addTextButton->setToolTip(tr("Put a caption or a signature line over the framed photo"));
    connect(m_addTextButton, &QPushButton::clicked, this, [this] { addTextOverlay(); });
    m_textForm->addWidget(m_addTextButton, {}, Qt::AlignLeft);
    m_textHint = makeHint(tr("No text overlay to edit yet."));
    m_textForm->addWidget(m_textHint);
    m_textForm->addSection(tr("Text"));
    m_textView = new QTextEdit;
    // Pasted text comes in plain; font and colour are applied with the tools below the field.
    m_textView->setAcceptRichText(false);
    m_textView->setFixedHeight(110);
    m_textView->setFont(GMPanelForm::panelFont(12));
    // Tab moves on to the next control, so no tab characters are typed into an overlay.
    m_textView->setTabChangesFocus(true);
    {
        // The text shows in its own colours on white (black with the
        // background button), not on the panel's dark field.
        QPalette palette = m_textView->palette();
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Text, Qt::black);
        m_textView->setPalette(palette);
    }
    // Also fires when loadTextIntoView fills the field, which is why textViewChanged looks at
    // m_loadingText first.
    connect(m_textView, &QTextEdit::textChanged, this, [this] { textViewChanged(); });
    // The colour well shows the colour of the text at the caret.
    connect(m_textView, &QTextEdit::cursorPositionChanged, this, [this] {
        // Only the colour of the run is used, hence the empty text. The well is created further
        // down in this method, so it is tested before use.
        const TextRun run = AttributedTextDocument::runForFormat(m_textView->textCursor().charFormat(), QString());
        if (m_textColorWell)
            m_textColorWell->setColor(run.color.value_or(shownTextColor()));
    });
    m_textForm->addWidget(m_textView);

    auto* tools = new QWidget;
    auto* toolsLine = new QHBoxLayout(tools);
    toolsLine->setContentsMargins(0, 2, 0, 2);
    toolsLine->setSpacing(6);
    m_fontButton = new QPushButton(tr("Font…"), tools);
    connect(m_fontButton, &QPushButton::clicked, this, [this] { fontButtonPressed(); });
    m_textColorWell = new GMColorWell(tools);
    m_textColorWell->setFixedSize(m_textColorWell->sizeHint());
    m_textColorWell->setColor(Qt::black);
    m_textColorWell->setToolTip(tr("Colour of the selected text"));
    connect(m_textColorWell, &GMColorWell::colorPicked, this, [this](const QColor& c) { applyTextColor(c); });
    toolsLine->addWidget(m_fontButton);
    toolsLine->addSpacing(4);
    toolsLine->addWidget(new QLabel(tr("Color"), tools));
    toolsLine->addWidget(m_textColorWell);
    toolsLine->addStretch(1);
    m_textForm->addWidget(tools);
    // The button says what a click does: its swatch and its title name the
    // background the next click gives the text view.
    m_backgroundColorButton = new QToolButton;
    m_backgroundColorButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_backgroundColorButton->setIconSize(QSize(kSwatchSide, kSwatchSide));
    m_backgroundColorButton->setToolTip(tr("Show the text on black or on white while you edit it"));
    connect(m_backgroundColorButton, &QToolButton::clicked, this, [this] { backgroundColorButtonClicked(); });
    m_textForm->addWidget(m_backgroundColorButton, {}, Qt::AlignLeft);

    m_metadataPopUpButton = new QComboBox;
    m_metadataPopUpButton->setToolTip(tr("Insert a value from the photo's information at the caret"));
    // This item stays until buildMetadataMenu clears the list. Its tag of -1 makes
    // insertTemplateText return without inserting or tracking.
    m_metadataPopUpButton->addItem(QStringLiteral("ToReplace"), -1);
    connect(m_metadataPopUpButton, &QComboBox::activated, this, [this](int index) {
        // The tag is read before the pop-up goes back to item 0. setCurrentIndex does not send
        // activated, so the reset does not run this handler again.
        const int tag = m_metadataPopUpButton->itemData(index).toInt();
        // The pop-up shows its title again; the choice was an action.
        m_metadataPopUpButton->setCurrentIndex(0);
        insertTemplateText(tag);
    });
    m_textForm->addWidget(m_metadataPopUpButton, tr("Photo information"));

    // Same as imageGetter, but for the text overlay.
    const auto textGetter = [this](double (GMOverlayLayer::*get)() const) {
        return [this, get]() -> QVariant {
            const auto layer = textOverlay();
            return layer ? QVariant(((*layer).*get)()) : QVariant();
        };
    };
    m_textOverlayOpacityTextField =
        m_textForm
            ->addNumber(tr("Opacity"), {0, 1, 100, 1000}, textGetter(&GMOverlayLayer::opacity),
                        overlaySetter(text, QStringLiteral("opacity"),
                                      [](GMOverlayLayer& l, double v) { l.setOpacity(v); }))
            .field;
    m_textOverlayScaleTextField =
        m_textForm
            ->addNumber(tr("Size"), {0.05, 1, 100, 1000}, textGetter(&GMOverlayLayer::scale),
                        overlaySetter(text, QStringLiteral("scale"), [](GMOverlayLayer& l, double v) { l.setScale(v); }))
            .field;
    m_textForm->addStretch();
    m_overlayControlsContainerView->addWidget(m_textOverlayControlsView);

    return view;
}

void GMOverlayControlsViewController::awakeFromNib()
{
    // The toolbar fills its container's width.
    m_toolbarContainerView->layout()->addWidget(m_toolbarViewController->view());
    m_toolbarViewController->displayToolbar();
    m_toolbarViewController->setSelectedIcon(ImageOverlay); // no delegate yet: nothing is told
    m_toolbarViewController->setDelegate(this);
    // setCurrentOverlayType returns at once when the type does not change. Starting from no type
    // makes the next call go through, so the image page is really set up.
    m_currentOverlayType = kNoOverlayType;
    setCurrentOverlayType(ImageOverlay);
    updateBackgroundColorButtonImage();
    refreshControls();
}

QWidget* GMOverlayControlsViewController::visibleControlsView() const
{
    return m_overlayControlsContainerView ? m_overlayControlsContainerView->currentWidget() : nullptr;
}

// ---- Design and palette ----

void GMOverlayControlsViewController::setDocTemplate(const std::shared_ptr<GMTemplate>& design)
{
    // Links to the previous design are cut first; otherwise its changes would go on refreshing
    // this panel, and setting the same design twice would double every call.
    for (const QMetaObject::Connection& connection : m_designConnections)
        disconnect(connection);
    m_designConnections.clear();
    m_template = design;
    if (design) {
        m_designConnections.append(connect(design.get(), &GMTemplate::modelChanged, this, [this] { designChanged(); }));
        m_designConnections.append(connect(design.get(), &GMTemplate::layerChanged, this, [this] { designChanged(); }));
    }
    // With the image page in front the menu can wait: showControlsForOverlayType builds it when
    // the text page is opened.
    if (m_currentOverlayType == TextOverlay)
        buildMetadataMenu();
    refreshControls();
}

void GMOverlayControlsViewController::setLayersPaletteController(GMLayersPaletteController* controller)
{
    m_layersPaletteController = controller;
}

GMLayersPaletteController* GMOverlayControlsViewController::layersPaletteController() const
{
    return m_layersPaletteController;
}

void GMOverlayControlsViewController::removeObservations()
{
    for (const QMetaObject::Connection& connection : m_designConnections)
        disconnect(connection);
    m_designConnections.clear();
}

std::shared_ptr<GMImageOverlayLayer> GMOverlayControlsViewController::imageOverlay() const
{
    // Gives null both when nothing is edited and when the layer is of another kind, so callers
    // need a single test.
    return std::dynamic_pointer_cast<GMImageOverlayLayer>(m_imageOverlayLayer);
}

std::shared_ptr<GMTextOverlayLayer> GMOverlayControlsViewController::textOverlay() const
{
    return std::dynamic_pointer_cast<GMTextOverlayLayer>(m_textOverlayLayer);
}

void GMOverlayControlsViewController::designChanged()
{
    // An overlay taken out of the design is no longer edited here.
    if (m_template) {
        // Runs on every change of the design, including those caused by typing here. The text
        // field is therefore not reloaded while its layer is still in the design; a reload would
        // move the caret to the end at each key.
        const QList<GMLayerPtr>& layers = m_template->layers();
        if (m_imageOverlayLayer && !layers.contains(m_imageOverlayLayer))
            setImageOverlayLayer(nullptr);
        if (m_textOverlayLayer && !layers.contains(m_textOverlayLayer))
            setTextOverlayLayer(nullptr);
    }
    refreshControls();
}

void GMOverlayControlsViewController::refreshControls()
{
    // The widgets below exist only once the view is loaded. Setters may be called earlier, and
    // awakeFromNib refreshes the controls later.
    if (!isViewLoaded())
        return;
    const bool hasImage = imageOverlay() != nullptr;
    const bool hasText = textOverlay() != nullptr;
    if (m_imageForm) {
        // The forms read their fields again through the getters, which return empty values when
        // there is no overlay.
        m_imageForm->refresh();
        m_imageForm->setControlsEnabled(hasImage);
    }
    if (m_textForm) {
        m_textForm->refresh();
        m_textForm->setControlsEnabled(hasText);
    }
    // Without an overlay to edit, a hint stands where its controls would.
    showFormControls(m_imageOverlayControlsView, hasImage, {m_addImageButton, m_imageHint});
    showFormControls(m_textOverlayControlsView, hasText, {m_addTextButton, m_textHint});
    m_imageOverlayWell->setEnabled(hasImage);
    m_chooseImageButton->setEnabled(hasImage);
    m_textView->setEnabled(hasText);
    m_fontButton->setEnabled(hasText);
    m_textColorWell->setEnabled(hasText);
    m_backgroundColorButton->setEnabled(hasText);
    // Needs the built menu as well: before that the pop-up holds only its first item, which
    // inserts nothing.
    m_metadataPopUpButton->setEnabled(hasText && m_metadataMenuBuilt);
    // Adding depends on the design and not on an overlay. The add buttons are set after
    // setControlsEnabled, so this state is the one that remains.
    const bool canAdd = m_template != nullptr;
    m_addImageButton->setEnabled(canAdd);
    m_addTextButton->setEnabled(canAdd);
}

// ---- Switching ----

void GMOverlayControlsViewController::setCurrentOverlayType(int type)
{
    // A repeated type does nothing here, unlike a toolbar click, which goes to toolbarIconClicked
    // and selects the layer again.
    if (type == m_currentOverlayType)
        return;
    // Stored before the toolbar is told, so that if the toolbar calls back, toolbarIconClicked
    // finds and sets the same type.
    m_currentOverlayType = type;
    m_toolbarViewController->setSelectedIcon(type);
    showControlsForOverlayType(type);
}

void GMOverlayControlsViewController::toolbarIconClicked(qsizetype icon, const QString&)
{
    m_currentOverlayType = int(icon);
    showControlsForOverlayType(int(icon));
}

void GMOverlayControlsViewController::toggleView(QObject*)
{
    // Anything other than the image page, including no type yet, leads to the image page.
    const int next = m_currentOverlayType == ImageOverlay ? TextOverlay : ImageOverlay;
    if (m_toolbarViewController->delegate() == this)
        m_toolbarViewController->setSelectedIcon(next); // the toolbar calls back
    else
        setCurrentOverlayType(next);
}

void GMOverlayControlsViewController::showControlsForOverlayType(int type)
{
    if (!isViewLoaded())
        return;
    if (type == TextOverlay) {
        // The menu is built on the first visit to the text page. A design without a metadata
        // manager leaves it unbuilt, and the next visit tries again.
        buildMetadataMenu();
        m_overlayControlsContainerView->setCurrentWidget(m_textOverlayControlsView);
    } else {
        m_overlayControlsContainerView->setCurrentWidget(m_imageOverlayControlsView);
    }
    // m_currentOverlayType has to be set before this method is called, since the selection goes by
    // the member and not by the argument.
    selectActiveLayer();
}

void GMOverlayControlsViewController::selectActiveLayer()
{
    // If the current page has no overlay, the palette keeps the selection it had.
    if (!m_layersPaletteController)
        return;
    if (m_currentOverlayType == ImageOverlay && m_imageOverlayLayer)
        m_layersPaletteController->selectLayer(m_imageOverlayLayer);
    else if (m_currentOverlayType == TextOverlay && m_textOverlayLayer)
        m_layersPaletteController->selectLayer(m_textOverlayLayer);
}

void GMOverlayControlsViewController::buildMetadataMenu()
{
    // The list is filled once and then kept, also when another design is set. Returning early
    // without a design or manager leaves the flag unset, so a later call can still build it.
    if (m_metadataMenuBuilt || !m_metadataPopUpButton || !m_template)
        return;
    const auto manager = m_template->metadataManager();
    if (!manager)
        return;
    // Passed as the owner of the actions and gone when this method ends. The pop-up therefore
    // takes over text and data of each action and keeps no pointer to it.
    QObject itemsOwner;
    m_metadataPopUpButton->clear();
    for (QAction* item : manager->menuForMetadataSelection(&itemsOwner)) {
        // A separator has no tag to insert, so it gets no item.
        if (!item->isSeparator())
            m_metadataPopUpButton->addItem(item->text(), item->data());
    }
    // Has to be set before the refresh, which enables the pop-up only for a built menu.
    m_metadataMenuBuilt = true;
    refreshControls();
}

void GMOverlayControlsViewController::activateViewController()
{
    // Puts the palette selection, the swatch and the image well back in line with the overlays
    // held here; the text field is not reloaded.
    selectActiveLayer();
    updateBackgroundColorButtonImage();
    if (m_currentOverlayType == ImageOverlay)
        showOverlayImageInWell();
}

// ---- Edited overlays ----

void GMOverlayControlsViewController::setImageOverlayLayer(const GMLayerPtr& layer)
{
    // A layer of another kind counts as none. Passing the same layer again is not skipped, so the
    // well is redrawn with the layer's present picture.
    m_imageOverlayLayer = std::dynamic_pointer_cast<GMImageOverlayLayer>(layer) ? layer : nullptr;
    showOverlayImageInWell();
    refreshControls();
}

void GMOverlayControlsViewController::showOverlayImageInWell()
{
    if (!m_imageOverlayWell)
        return;
    const auto image = imageOverlay();
    const std::shared_ptr<QMImage> icon = image ? image->icon() : nullptr;
    // Path and picture are set together: without an icon both are emptied, so a later drop cannot
    // pick up the path of an earlier overlay.
    m_imageOverlayWell->setImagePath(icon ? image->imagePath() : QString());
    if (!icon) {
        m_imageOverlayWell->setImage(QImage());
        return;
    }
    // Read at the screen's density, so the well's picture is sharp.
    const qreal ratio = m_imageOverlayWell->devicePixelRatioF();
    // The side is asked for in device pixels. At ratio 2 the image has twice the pixels per side,
    // and the ratio set on it keeps its logical size at kWellImageSide.
    QImage shown = icon->nsimageWithSide(kWellImageSide * ratio);
    shown.setDevicePixelRatio(ratio);
    m_imageOverlayWell->setImage(shown);
}

void GMOverlayControlsViewController::setTextOverlayLayer(const GMLayerPtr& layer)
{
    const GMLayerPtr text = std::dynamic_pointer_cast<GMTextOverlayLayer>(layer) ? layer : nullptr;
    // Loading the same layer again would replace the text and send the caret to the end while the
    // user may be typing.
    if (text == m_textOverlayLayer)
        return;
    m_textOverlayLayer = text;
    loadTextIntoView();
    refreshControls();
}

void GMOverlayControlsViewController::loadTextIntoView()
{
    if (!m_textView)
        return;
    // Filling the document sends textChanged. Without this flag textViewChanged would write the
    // freshly loaded text straight back into the layer as if it had been edited.
    m_loadingText = true;
    const auto text = textOverlay();
    AttributedTextDocument::setText(*m_textView->document(), text ? text->overlayText() : AttributedText(),
                                    shownTextColor());
    // Moving the caret is not held back by the flag and may update the colour well through
    // cursorPositionChanged.
    m_textView->moveCursor(QTextCursor::End);
    m_loadingText = false;
}

QColor GMOverlayControlsViewController::shownTextColor() const
{
    // Text without a colour of its own is drawn black.
    return Qt::black;
}

void GMOverlayControlsViewController::textViewChanged()
{
    if (m_loadingText)
        return;
    const auto text = textOverlay();
    if (!text)
        return;
    // The whole document is converted and stored at each change, so the layer always gets text and
    // formats together.
    text->setOverlayText(AttributedTextDocument::text(*m_textView->document()));
}

void GMOverlayControlsViewController::applyTextColor(const QColor& color)
{
    if (!m_textView || !textOverlay())
        return;
    // With a selection the colour goes to the selected text; without one it applies to what is
    // typed next at the caret. Merging changes the colour and leaves the other format properties
    // alone.
    m_textView->mergeCurrentCharFormat(AttributedTextDocument::formatForColor(color));
}

// ---- Adding ----

bool GMOverlayControlsViewController::insertOverlay(const GMLayerPtr& layer)
{
    if (!m_template)
        return false;
    // The design can refuse the layer, and the call reports nothing back. Looking for the layer in
    // the list afterwards is how success is told from refusal.
    m_template->addTopmostLayer(layer);
    if (!m_template->layers().contains(layer)) {
        m_alerts.show(tr("The overlay could not be added."),
                      tr("The design is being drawn. Please try again in a moment."));
        return false;
    }
    return true;
}

bool GMOverlayControlsViewController::addImageOverlay()
{
    auto layer = std::make_shared<GMImageOverlayLayer>();
    if (!insertOverlay(layer))
        return false;
    // Comes before setImagePath, which works on the overlay being edited. In the other order the
    // starting picture would go to the previous overlay or be dropped.
    setImageOverlayLayer(layer);
    setImagePath(BundleResources::pathForResource(QStringLiteral("Placeholder.png")));
    // Selected once the layer is in the design and its picture has been loaded.
    if (m_layersPaletteController)
        m_layersPaletteController->selectLayer(layer);
    trackOverlayEvent(m_analytics, QStringLiteral("Added Image"));
    return true;
}

bool GMOverlayControlsViewController::addTextOverlay()
{
    auto layer = std::make_shared<GMTextOverlayLayer>();
    // The text is set before the layer joins the design, so the overlay has something to draw from
    // the start. setTextOverlayLayer then loads the same text into the field.
    layer->setOverlayText(AttributedText(QStringLiteral("Overlay"), TextFont::defaultFont()));
    if (!insertOverlay(layer))
        return false;
    // Reached only when the design took the layer; after a refusal the overlay edited before stays
    // in the panel.
    setTextOverlayLayer(layer);
    if (m_layersPaletteController)
        m_layersPaletteController->selectLayer(layer);
    trackOverlayEvent(m_analytics, QStringLiteral("Added Text"));
    return true;
}

// ---- Picture ----

void GMOverlayControlsViewController::setImagePath(const QString& path)
{
    const auto image = imageOverlay();
    if (!image)
        return;
    // The path is set first because loadImage takes no argument. The design is not told here;
    // updateOverlayImageWithPath does that after the load.
    image->setImagePath(path);
    image->loadImage();
    showOverlayImageInWell();
}

void GMOverlayControlsViewController::selectImage()
{
    if (!imageOverlay())
        return;
    QWidget* parentWindow = isViewLoaded() ? view()->window() : nullptr;
    auto* dialog = new QFileDialog(parentWindow, tr("Choose a Picture"));
    // open() returns at once, so the dialog lives on after this method and has to delete itself
    // when it is closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilters(imageNameFilters());
    dialog->setWindowModality(parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    QPointer<GMOverlayControlsViewController> self = this;
    // Not sent when the user cancels. The overlay is looked up when the file is chosen, so the
    // picture goes to the one edited at that time, or nowhere if it has been removed.
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
        if (self)
            self->updateOverlayImageWithPath(path);
    });
    dialog->open();
}

void GMOverlayControlsViewController::imageDragged()
{
    if (!m_imageOverlayWell)
        return;
    // A drop of bare image data leaves the well's path as it was, so the overlay's own file is
    // loaded again and the dropped picture does not stay in the well.
    updateOverlayImageWithPath(m_imageOverlayWell->imagePath());
    // The well shows what the overlay has: a drop without a file (or one
    // without an overlay to take it) changes nothing.
    showOverlayImageInWell();
}

void GMOverlayControlsViewController::updateOverlayImageWithPath(const QString& path)
{
    const auto image = imageOverlay();
    // An empty path means that no file came with the drop, and the overlay keeps its picture.
    if (path.isEmpty() || !image)
        return;
    setImagePath(path);
    // Sent after the picture is loaded, so whoever draws the design on this signal gets the new
    // one.
    image->fireLayerChanged();
}

// ---- Text tools ----

QColor GMOverlayControlsViewController::backgroundButtonSwatchColor() const
{
    // Shows the background that the next click brings, not the present one: while the field is
    // black the swatch is white.
    return m_isBlackBackground ? Qt::white : Qt::black;
}

void GMOverlayControlsViewController::backgroundColorButtonClicked()
{
    if (m_textView) {
        QPalette palette = m_textView->palette();
        // The caret takes the text colour of the palette.
        palette.setColor(QPalette::Base, m_isBlackBackground ? Qt::white : Qt::black);
        // The flag still describes the old background here and is flipped after the palette is
        // set. From white, the field becomes black with white text, the flag turns true, and the
        // button then offers "Edit on white". The layer's text is not touched.
        palette.setColor(QPalette::Text, m_isBlackBackground ? Qt::black : Qt::white);
        m_textView->setPalette(palette);
    }
    m_isBlackBackground = !m_isBlackBackground;
    updateBackgroundColorButtonImage();
    trackOverlayEvent(m_analytics, QStringLiteral("Background button"));
}

void GMOverlayControlsViewController::updateBackgroundColorButtonImage()
{
    if (!m_backgroundColorButton)
        return;
    const qreal ratio = m_backgroundColorButton->devicePixelRatioF();
    // Sized in device pixels, then given the ratio, so the drawing below can use logical sizes. At
    // ratio 2 the image has twice kSwatchSide pixels per side.
    QImage image(QSize(kSwatchSide, kSwatchSide) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The painter ends with this block, before the image is turned into an icon.
        QPainter painter(&image);
        painter.setPen(QColor(128, 128, 128));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel offset centres the one-pixel outline on the border. For a side of 16 it
        // runs from 0.5 to 15.5 and covers the outer pixel on each edge, and the fill below takes
        // the area from 1 to 15 without painting over it.
        painter.drawRect(QRectF(0.5, 0.5, kSwatchSide - 1, kSwatchSide - 1));
        painter.fillRect(QRectF(1, 1, kSwatchSide - 2, kSwatchSide - 2), backgroundButtonSwatchColor());
    }
    m_backgroundColorButton->setIcon(QPixmap::fromImage(image));
    m_backgroundColorButton->setText(m_isBlackBackground ? tr("Edit on white") : tr("Edit on black"));
}

void GMOverlayControlsViewController::fontButtonPressed()
{
    // The font panel is shared by the program, so it is told at each click which text view to work
    // on.
    GMFontPanel::shared().orderFrontForTextView(m_textView);
    trackOverlayEvent(m_analytics, QStringLiteral("Font Button"));
}

void GMOverlayControlsViewController::insertTemplateText(int tag)
{
    // Negative tags belong to items that stand for no value, such as the pop-up's first item
    // before the menu is built.
    if (tag < 0)
        return;
    const auto manager = m_template ? m_template->metadataManager() : nullptr;
    // With no design, no manager or an unknown value the string may be empty, and then the text
    // stays as it is.
    const QString placeholder = manager ? manager->templateStringForTag(tag) : QString();
    // textCursor() returns a copy, but inserting through it still edits the document. Selected
    // text is replaced, and the resulting textChanged signal makes textViewChanged store the new
    // text in the layer.
    if (!placeholder.isEmpty() && m_textView)
        m_textView->textCursor().insertText(placeholder);
    trackOverlayEvent(m_analytics, QStringLiteral("Added Template Text"));
}
