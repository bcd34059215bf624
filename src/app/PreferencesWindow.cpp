/*
 * Builds a toolbar and a stack of panes whose positions correspond: the action at index i selects
 * page i. Setup is put off until the first showing because setupToolbar() is pure virtual and
 * cannot run from this constructor. Every pane change goes through selectPane(), which also
 * retitles and resizes the window, while moves and closing write the window's place to the
 * settings.
 */
#include "PreferencesWindow.h"

#include "AppSettings.h"
#include "ScreenPlacement.h"
#include "ViewExtras.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

PreferencesWindow::PreferencesWindow(const QString& frameAutosaveName, AppSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_autosaveName(frameAutosaveName), m_settings(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    layout->addWidget(m_toolbar);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    m_actions = new QActionGroup(this);
    m_actions->setExclusive(true);
    qm_closeWithKeys(this);
}

PreferencesWindow::~PreferencesWindow() = default;

void PreferencesWindow::ensureSetUp()
{
    if (m_setUp)
        return;
    // Set before setupToolbar(), so a subclass that gets back here while adding panes does not set
    // up twice.
    m_setUp = true;
    setupToolbar();
    selectPane(0);
    const QByteArray frame = m_settings.windowFrame(m_autosaveName);
    if (!m_autosaveName.isEmpty() && !frame.isEmpty()) {
        // restoreGeometry() can cause move events; the flag keeps saveFrame() from writing during
        // the restore.
        m_restoring = true;
        restoreGeometry(frame);
        m_restoring = false;
    }
}

void PreferencesWindow::showWindow()
{
    ensureSetUp();
    setWindowModality(Qt::NonModal);
    ScreenPlacement::keepOnScreen(this);
    show();
    raise();
    activateWindow();
}

void PreferencesWindow::display(QWidget* window)
{
    ensureSetUp();
    // Qt applies a changed modality only when a window is shown anew, so a visible window must be
    // hidden first.
    hide();
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The window flags are passed along because setParent() without them would turn the window
    // into an embedded child.
    if (window && parentWidget() != window)
        setParent(window, windowFlags() | Qt::Window);
    ScreenPlacement::keepOnScreen(this);
    show();
    raise();
    activateWindow();
}

void PreferencesWindow::closePreferences()
{
    hide();
}

void PreferencesWindow::addView(QWidget* view, const QString& label, const QIcon& icon)
{
    if (!view)
        return;
    // The stack's index is kept in the action and its handler; it matches the action's position as
    // long as panes are added only here.
    const int index = m_stack->addWidget(view);
    QAction* action = m_toolbar->addAction(icon, label);
    action->setCheckable(true);
    action->setData(index);
    m_actions->addAction(action);
    connect(action, &QAction::triggered, this, [this, index] { selectPane(index); });
}

QStringList PreferencesWindow::paneLabels() const
{
    QStringList labels;
    for (QAction* action : m_actions->actions())
        labels.append(action->text());
    return labels;
}

int PreferencesWindow::currentPaneIndex() const
{
    return m_stack->currentIndex();
}

QWidget* PreferencesWindow::pane(int index) const
{
    return m_stack->widget(index);
}

void PreferencesWindow::selectPane(int index)
{
    if (index < 0 || index >= m_stack->count())
        return;
    m_stack->setCurrentIndex(index);
    const QList<QAction*> actions = m_actions->actions();
    // The exclusive group unchecks the previous action. setChecked() does not emit triggered, so
    // this does not call selectPane() again.
    if (index < actions.size())
        actions[index]->setChecked(true);
    setWindowTitle(actions.value(index) ? actions[index]->text() : QString());
    fitToPane();
}

// A stacked widget takes its size hint from all its pages; the Ignored policy keeps the hidden
// ones from enlarging the window.
void PreferencesWindow::fitToPane()
{
    // Each pane keeps its own natural size, as a preferences window does.
    for (int i = 0; i < m_stack->count(); ++i)
        m_stack->widget(i)->setSizePolicy(i == m_stack->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                          i == m_stack->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    if (QWidget* view = m_stack->currentWidget()) {
        view->adjustSize();
        // The wider of pane and toolbar sets the width, and the heights add up: a 400x300 pane
        // under a 250x60 toolbar gives 400x360.
        const QSize wanted(std::max(view->sizeHint().width(), m_toolbar->sizeHint().width()),
                           m_toolbar->sizeHint().height() + view->sizeHint().height());
        setFixedSize(wanted);
        // A taller pane grows the window downwards; it stays on its screen.
        if (isVisible())
            ScreenPlacement::keepOnScreen(this);
    }
}

void PreferencesWindow::saveFrame()
{
    // Moves made before the window is visible must not replace the stored place.
    if (m_restoring || m_autosaveName.isEmpty() || !isVisible())
        return;
    m_settings.setWindowFrame(m_autosaveName, saveGeometry());
}

void PreferencesWindow::closeEvent(QCloseEvent* event)
{
    // The window is hidden only after this handler, so saveFrame() still finds it visible.
    saveFrame();
    QWidget::closeEvent(event);
}

void PreferencesWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    saveFrame();
}
