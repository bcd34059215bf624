#include "GMPanelViewController.h"

#include "GMPanelButtonCell.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelView.h"

#include <QVBoxLayout>

GMPanelViewController::GMPanelViewController(WindowController* windowController, QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
}

GMPanelViewController::~GMPanelViewController()
{
    if (m_custom)
        removeChild(m_custom);
}

QWidget* GMPanelViewController::loadView()
{
    if (ViewController::hasBuilder(nibName()))
        return ViewController::loadView();
    auto* view = new GMPanelView(this);
    m_panelView = view;
    m_titleButton = new GMPanelButtonCell(view);
    m_contentViewHolder = new QWidget(view);
    auto* layout = new QVBoxLayout(m_contentViewHolder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(m_titleButton, &QAbstractButton::clicked, this, &GMPanelViewController::buttonPressed);
    return view;
}

void GMPanelViewController::awakeFromNib()
{
    // A panel starts empty, with a name.
    if (m_custom)
        setCustomViewController(nullptr);
    setPanelName(m_panelName.isEmpty() ? kDefaultTitle : m_panelName);
    layoutPanelView();
}

GMPanelManagerViewController* GMPanelViewController::delegate() const
{
    return m_delegate;
}

void GMPanelViewController::setDelegate(GMPanelManagerViewController* delegate)
{
    m_delegate = delegate;
}

GMPanelButtonCell* GMPanelViewController::titleButton() const
{
    return m_titleButton;
}

QWidget* GMPanelViewController::contentViewHolder() const
{
    return m_contentViewHolder;
}

void GMPanelViewController::layoutPanelView()
{
    QWidget* panel = m_panelView;
    if (!panel)
        return;
    const int width = panel->width();
    const int titleHeight = std::min(GMPanelButtonCell::kHeight, panel->height());
    if (m_titleButton)
        m_titleButton->setGeometry(0, 0, width, GMPanelButtonCell::kHeight);
    if (m_contentViewHolder)
        m_contentViewHolder->setGeometry(0, titleHeight, width, std::max(0, panel->height() - titleHeight));
}

void GMPanelViewController::setPanelName(const QString& name)
{
    m_panelName = name;
    if (m_titleButton)
        m_titleButton->setText(name);
}

ViewController* GMPanelViewController::setCustomViewController(ViewController* controller)
{
    view(); // the content goes into the loaded view
    ViewController* previous = m_custom;
    if (previous == controller)
        return previous;
    // The panel knows its new content before any widget moves: hiding the old
    // view moves the keyboard focus, and a field of the old content that loses
    // it ends its edit, which may change the selection and install other
    // content from inside this call. That inner call then takes this call's
    // content out again, and its own content is the one that stays.
    m_custom = controller;
    if (previous) {
        QWidget* old = previous->isViewLoaded() ? previous->view() : nullptr;
        if (old)
            old->hide();
        if (m_custom == previous) {
            // An inner call put the previous content back: nothing left the panel.
            if (old)
                old->show();
            return nullptr;
        }
        if (old)
            old->setParent(nullptr);
        previous->setRepresentedObject({});
        removeChild(previous);
    }
    if (m_custom != controller)
        return previous; // an inner call installed other content
    if (controller) {
        addChild(controller);
        if (m_contentViewHolder) {
            QWidget* content = controller->view();
            m_contentViewHolder->layout()->addWidget(content);
            content->show();
        }
        controller->performLayout();
    }
    return previous;
}

void GMPanelViewController::activatePanel()
{
    m_isActive = true;
    if (m_custom)
        m_custom->activateViewController();
}

void GMPanelViewController::deactivatePanel()
{
    m_isActive = false;
}

void GMPanelViewController::buttonPressed()
{
    if (m_delegate)
        m_delegate->buttonClickedForPanelView(this);
}

void GMPanelViewController::performLayout()
{
    if (m_custom)
        m_custom->performLayout();
}
