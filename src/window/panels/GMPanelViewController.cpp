#include "GMPanelViewController.h"

#include "GMPanelButtonCell.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelView.h"

#include <QApplication>
#include <QScrollArea>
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
    // On a small screen the content may be taller than the panel: it then
    // scrolls. The scroll area itself is see-through and takes no focus.
    auto* scrollArea = new QScrollArea(view);
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setFocusPolicy(Qt::NoFocus);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    scrollArea->setAutoFillBackground(false);
    scrollArea->viewport()->setAutoFillBackground(false);
    m_contentScrollArea = scrollArea;
    m_contentViewHolder = new QWidget;
    m_contentViewHolder->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(m_contentViewHolder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scrollArea->setWidget(m_contentViewHolder);
    connect(m_titleButton, &QAbstractButton::clicked, this, &GMPanelViewController::buttonPressed);
    // A control that takes the focus is scrolled into view, whole (a text
    // field's own request would show only its cursor).
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !m_contentScrollArea || !m_contentViewHolder || !m_contentViewHolder->isAncestorOf(now))
            return;
        const QRect control(now->mapTo(m_contentViewHolder, QPoint()), now->size());
        m_contentScrollArea->ensureVisible(control.center().x(), control.center().y(), control.width() / 2 + 8,
                                           control.height() / 2 + 8);
    });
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

QScrollArea* GMPanelViewController::contentScrollArea() const
{
    return m_contentScrollArea;
}

void GMPanelViewController::setContentShown(bool shown)
{
    view();
    if (m_contentScrollArea)
        m_contentScrollArea->setVisible(shown);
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
    if (m_contentScrollArea)
        m_contentScrollArea->setGeometry(0, titleHeight, width, std::max(0, panel->height() - titleHeight));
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
