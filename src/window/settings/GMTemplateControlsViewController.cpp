/*
 * Shows and edits the design-wide settings: shadow, framed size, photo width and report. loadView
 * builds the widgets once, and setRepresentedObject ties them to a design by binding the pad and
 * connecting the design's signals. Those signals lead to designChanged, which reads everything
 * back from the design, so the widgets hold no state of their own that matters. The pad is bound
 * anew for each design, while the width field looks up the current design at every call.
 */
#include "GMTemplateControlsViewController.h"

#include "GMDesignReport.h"
#include "GMPanelForm.h"
#include "GMTemplate.h"
#include "JoystickView.h"
#include "XSDocument.h"
#include "GMDocumentWindowProtocol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include <algorithm>
#include <cmath>

GMTemplateControlsViewController::GMTemplateControlsViewController(GMDocumentWindowProtocol* window,
                                                                   AlertPresenter& alerts, QObject* owner)
    : ViewController(kNibName, window ? window->windowController() : nullptr, owner), m_alerts(alerts),
      m_window(window), m_analytics(window->analytics())
{
}

GMDocumentWindowProtocol* GMTemplateControlsViewController::documentWindow() const
{
    // Null while the window is being destroyed: the areas go after it.
    return windowController() ? m_window : nullptr;
}

GMTemplateControlsViewController::~GMTemplateControlsViewController()
{
    // The connected lambdas use this class's members, so they are cut off here, while those
    // members still exist; QObject's own destructor would do it only after they are gone.
    stopObserving();
}

std::shared_ptr<GMTemplate> GMTemplateControlsViewController::docTemplate() const
{
    return representedObjectAs<std::shared_ptr<GMTemplate>>();
}

QWidget* GMTemplateControlsViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("TemplateControlsView"));
    auto* form = new GMPanelForm(view);
    m_form = form;
    form->addSection(tr("Shadow of the frames"));
    auto* hint = new QLabel(tr("Drag the point towards where the shadow falls; the farther from the centre, "
                               "the longer the shadow."));
    hint->setWordWrap(true);
    QPalette quiet = hint->palette();
    quiet.setColor(QPalette::WindowText, QColor(200, 200, 200));
    hint->setPalette(quiet);
    form->addWidget(hint);

    m_shadowsControl = new JoystickView;
    m_shadowsControl->setFixedSize(170, 170);
    m_shadowsControl->setAccessibleName(tr("Shadow direction and length"));
    m_shadowsControl->setToolTip(tr("Drag from the centre towards where the shadow falls; "
                                    "the farther, the longer the shadow."));
    form->addWidget(m_shadowsControl, {}, Qt::AlignHCenter);
    m_shadowValuesLabel = new QLabel;
    m_shadowValuesLabel->setObjectName(QStringLiteral("shadowValues"));
    m_shadowValuesLabel->setAlignment(Qt::AlignHCenter);
    form->addWidget(m_shadowValuesLabel, {}, Qt::AlignHCenter);

    form->addSection(tr("Framed Size"));
    m_framedSizeLabel = new QLabel;
    m_framedSizeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addWidget(m_framedSizeLabel);

    // The photo's real-world width, which the framed size and the report use.
    auto* widthRow = new QWidget;
    auto* line = new QHBoxLayout(widthRow);
    line->setContentsMargins(0, 0, 0, 0);
    auto* widthLabel = new QLabel(tr("Photo width"), widthRow);
    auto* widthField = new QLineEdit(widthRow);
    widthField->setObjectName(QStringLiteral("realWidthField"));
    widthField->setFixedWidth(60);
    widthField->setAlignment(Qt::AlignRight);
    line->addWidget(widthLabel);
    line->addStretch(1);
    line->addWidget(widthField);
    form->addWidget(widthRow);
    // The closures ask docTemplate() each time instead of holding a design, so this one binding
    // stays right when another design is set. Without a design the getter answers an invalid
    // value.
    form->addBinding(PropertyBinding::bind(
        [this]() -> QVariant {
            const auto design = docTemplate();
            return design ? QVariant(design->realWidth()) : QVariant();
        },
        [this](const QVariant& value) {
            // Text that is no number converts to 0 and is turned down along with negative and
            // non-finite widths. The design then stays as it was, and the form is refreshed so
            // that the field can show the stored width again.
            const double width = value.toDouble();
            if (const auto design = docTemplate(); design && std::isfinite(width) && width > 0)
                design->setRealWidth(width);
            else if (m_form)
                m_form->refresh();
        },
        widthField, BindingOptions{1.0, 2, 1.0}));

    m_reportButton = new QPushButton(tr("Design Report…"));
    m_reportButton->setToolTip(tr("A page listing the frames and their sizes, for your framer"));
    connect(m_reportButton, &QPushButton::clicked, this, [this] { showReport(m_reportButton); });
    form->addWidget(m_reportButton, {}, Qt::AlignLeft);
    form->addStretch();
    return view;
}

void GMTemplateControlsViewController::setRepresentedObject(std::any object)
{
    // Makes sure the widgets exist: the pad is created in loadView and is used below without a
    // null check.
    view();
    // The old design's signals and pad bindings go before the object is replaced, so nothing of
    // the former design can reach the pad afterwards.
    stopObserving();
    m_shadowsControl->unbindAngle();
    m_shadowsControl->unbindOffset();
    ViewController::setRepresentedObject(std::move(object));
    const std::shared_ptr<GMTemplate> design = docTemplate();
    // With no design the pad stays unbound, and designChanged empties the labels and disables the
    // report button.
    if (!design) {
        designChanged();
        return;
    }
    // The pad keeps these closures, so a strong pointer here would keep the design alive for as
    // long as it is bound.
    std::weak_ptr<GMTemplate> weak = design;
    m_shadowsControl->bindAngle(
        [weak]() -> QVariant {
            const auto d = weak.lock();
            return d ? QVariant(d->shadowAngle()) : QVariant();
        },
        [weak](const QVariant& value) {
            if (const auto d = weak.lock())
                d->setShadowAngle(value.toDouble());
        });
    m_shadowsControl->bindOffset(
        [weak]() -> QVariant {
            const auto d = weak.lock();
            return d ? QVariant(d->shadowOffset()) : QVariant();
        },
        [weak](const QVariant& value) {
            // The stored offset is a fraction of the pad's radius, not a length in pixels, hence
            // the range 0 to 1.
            if (const auto d = weak.lock())
                d->setShadowOffset(std::clamp(value.toDouble(), 0.0, 1.0));
        });
    // Kept in a list so that stopObserving can cut exactly these connections when the design
    // changes or the controller goes.
    m_connections.append(connect(design.get(), &GMTemplate::layerChanged, this, [this] { designChanged(); }));
    m_connections.append(connect(design.get(), &GMTemplate::modelChanged, this, [this] { designChanged(); }));
    m_connections.append(
        connect(design.get(), &GMTemplate::framedSizeStringChanged, this, [this] { designChanged(); }));
    // Comes before designChanged, which reads framedSizeString for the label.
    design->updateFramedSize();
    designChanged();
}

// Reads the whole panel back from the design; it writes nothing to it. The widgets are held in
// QPointers, which turn null when a widget is deleted, hence the checks.
void GMTemplateControlsViewController::designChanged()
{
    const auto design = docTemplate();
    if (m_shadowsControl)
        m_shadowsControl->boundValuesChanged();
    if (m_framedSizeLabel)
        m_framedSizeLabel->setText(design ? design->framedSizeString() : QString());
    if (m_shadowValuesLabel)
        m_shadowValuesLabel->setText(design ? shadowValuesText(design->shadowAngle(), design->shadowOffset()) : QString());
    if (m_form)
        m_form->refresh();
    if (m_reportButton)
        m_reportButton->setEnabled(design != nullptr);
}

// Rounds first and wraps afterwards, so 359.6 becomes 360 and shows as 0, and -30 shows as 330.
// The second modulo is needed because % keeps the sign of a negative number in C++. An offset of
// 0.456 shows as 46 %.
QString GMTemplateControlsViewController::shadowValuesText(double angle, double offset)
{
    // The pad's angle runs clockwise from straight up; shown as 0 to 359.
    const int degrees = (int(std::lround(angle)) % 360 + 360) % 360;
    return tr("Direction %1°, length %2 %").arg(degrees).arg(std::lround(std::clamp(offset, 0.0, 1.0) * 100));
}

void GMTemplateControlsViewController::showReport(QObject*)
{
    // The document's report shows the window busy while it is made.
    GMDocumentWindowProtocol* window = documentWindow();
    if (XSDocument* document = window ? window->document() : nullptr) {
        // The document reports on its own design, so it is asked only if that is the very object
        // shown here; otherwise the shown design is reported on directly.
        if (document->docTemplate() == docTemplate()) {
            document->generateDesignReport();
            return;
        }
    }
    if (const auto design = docTemplate())
        GMDesignReport::open(*design, m_alerts, m_analytics);
}

// Can be called repeatedly: the list is emptied, so a second call finds nothing to disconnect.
void GMTemplateControlsViewController::stopObserving()
{
    for (const QMetaObject::Connection& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
}

// Ends the design's signals only; the pad's bindings stay until the next setRepresentedObject.
void GMTemplateControlsViewController::removeObservations()
{
    stopObserving();
}
