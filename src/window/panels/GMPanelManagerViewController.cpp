/*
 * Keeps a column of panels in which the open one takes the height the others leave. Adding a panel
 * or clicking a closed title ends in openPanel, which switches the content, lays out the column,
 * activates the panel and emits panelOpened. Layout takes its frames from panelFrames and either
 * sets them at once or animates towards them. Panels are held by weak pointers, so one destroyed
 * elsewhere drops out of the next layout.
 */
#include "GMPanelManagerViewController.h"

#include "Animations.h"
#include "GMPanelViewController.h"

#include <QEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

GMPanelManagerViewController::GMPanelManagerViewController(WindowController* windowController, QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
    m_panels.reserve(3);
}

GMPanelManagerViewController::~GMPanelManagerViewController()
{
    if (isViewLoaded())
        view()->removeEventFilter(this);
}

void GMPanelManagerViewController::awakeFromNib()
{
    view()->installEventFilter(this);
}

bool GMPanelManagerViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The running animation aims at frames computed for the old size, so a resize stops it and
    // sets the new frames directly.
    if (watched == view() && event->type() == QEvent::Resize)
        layoutViewAndAnimate(false);
    return ViewController::eventFilter(watched, event);
}

QList<GMPanelViewController*> GMPanelManagerViewController::panels() const
{
    QList<GMPanelViewController*> list;
    for (const auto& panel : m_panels) {
        if (panel)
            list.append(panel);
    }
    return list;
}

void GMPanelManagerViewController::addPanel(GMPanelViewController* panel)
{
    if (!panel || m_panels.contains(panel))
        return;
    // This must come before openPanel, which ignores a panel that is not in the list.
    m_panels.append(panel);
    addChild(panel);
    panel->setDelegate(this);
    QWidget* panelView = panel->view();
    panelView->setParent(view());
    panelView->show();
    openPanel(panel, false);
}

void GMPanelManagerViewController::openPanel(GMPanelViewController* panel, bool animate)
{
    if (!panel || !m_panels.contains(panel))
        return;
    GMPanelViewController* previous = m_currentOpenPanel;
    // Reopening the open panel still deactivates and activates it; only the focus move is skipped.
    const bool wasOpen = previous == panel;
    if (previous)
        previous->deactivatePanel();
    // Set before other content is hidden, so the check after the loop can detect a nested opening.
    m_currentOpenPanel = panel;
    panel->setContentShown(true);
    // Hiding the closed panels' content may end an edit there, which may open
    // another panel from inside this call; that later opening then stands.
    for (GMPanelViewController* other : panels()) {
        if (other != panel)
            other->setContentShown(false);
    }
    if (m_currentOpenPanel != panel)
        return;
    layoutViewAndAnimate(animate);
    panel->activatePanel();
    if (!wasOpen)
        moveFocusIntoContent(panel);
    emit panelOpened(this);
}

void GMPanelManagerViewController::moveFocusIntoContent(GMPanelViewController* panel)
{
    ViewController* content = panel->customViewController();
    if (!content || !content->isViewLoaded())
        return;
    QWidget* contentView = content->view();
    // The first widget of the content, in focus-chain order, that takes the
    // keyboard focus by tabbing.
    QWidget* candidate = contentView;
    do {
        // isVisibleTo looks at hidden flags up to the window, so a widget qualifies even before
        // the window itself is shown. If nothing qualifies, the focus stays where it was.
        if (candidate->isEnabled() && candidate->isVisibleTo(contentView->window()) &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(Qt::OtherFocusReason);
            return;
        }
        candidate = candidate->nextInFocusChain();
    } while (candidate && candidate != contentView && contentView->isAncestorOf(candidate));
}

void GMPanelManagerViewController::buttonClickedForPanelView(GMPanelViewController* panel)
{
    if (panel && panel != m_currentOpenPanel)
        openPanel(panel, true);
}

QList<QRect> GMPanelManagerViewController::panelFrames(const QSize& size, int count, int openIndex)
{
    // With height 400, three panels and openIndex 1, the heights are 38, 324 and 38 and the tops
    // 0, 38 and 362. An openIndex of -1 leaves them all at 38. Below height 76 the open panel gets
    // 0 and the closed ones run past the bottom.
    QList<QRect> frames;
    int top = 0;
    for (int i = 0; i < count; ++i) {
        int height = kClosedPanelHeight;
        if (i == openIndex)
            height = std::max(0, size.height() - kClosedPanelHeight * (count - 1));
        frames.append(QRect(0, top, size.width(), height));
        top += height;
    }
    return frames;
}

void GMPanelManagerViewController::layoutViewAndAnimate(bool animate)
{
    if (!isViewLoaded())
        return;
    if (m_animation) {
        // Stopping leaves the panels at their intermediate geometry, from which the next animation
        // starts.
        m_animation->stop();
        delete m_animation.data();
    }
    const QList<GMPanelViewController*> list = panels();
    const QList<QRect> frames = panelFrames(view()->size(), int(list.size()), int(list.indexOf(m_currentOpenPanel)));
    const int duration = animate ? Animations::duration(kAnimationMilliseconds) : 0;
    // Without a group, when the duration is 0, the loop places the panels immediately.
    QParallelAnimationGroup* group = duration > 0 ? new QParallelAnimationGroup(this) : nullptr;
    for (int i = 0; i < list.size(); ++i) {
        QWidget* panelView = list[i]->view();
        if (group && panelView->geometry() != frames[i]) {
            auto* animation = new QPropertyAnimation(panelView, "geometry", group);
            animation->setDuration(duration);
            animation->setEasingCurve(QEasingCurve::InOutQuad);
            animation->setStartValue(panelView->geometry());
            animation->setEndValue(frames[i]);
            group->addAnimation(animation);
        } else {
            panelView->setGeometry(frames[i]);
        }
        panelView->update();
    }
    if (group) {
        m_animation = group;
        group->start(QAbstractAnimation::DeleteWhenStopped);
    }
}
