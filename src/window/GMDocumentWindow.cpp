#include "GMDocumentWindow.h"

#include <QApplication>

namespace {

// Whether Tab may stop at the widget now (as Qt's own Tab handling decides).
bool takesTabFocus(const QWidget* widget, const QWidget* window)
{
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()
        && widget->isEnabled() && widget->isVisibleTo(window) && widget->window() == window;
}

} // namespace

GMDocumentWindow::GMDocumentWindow(QWidget* parent) : QMainWindow(parent) {}

void GMDocumentWindow::setTabAreas(Areas areas)
{
    m_areas = std::move(areas);
}

QList<QWidget*> GMDocumentWindow::tabChain() const
{
    const QList<QWidget*> roots = m_areas ? m_areas() : QList<QWidget*>();
    QList<QList<QWidget*>> byArea(roots.size());
    // Qt's chain gives the order inside an area.
    QWidget* widget = const_cast<GMDocumentWindow*>(this);
    while ((widget = widget->nextInFocusChain()) != this) {
        if (!takesTabFocus(widget, this))
            continue;
        for (qsizetype i = 0; i < roots.size(); ++i) {
            if (roots[i] && (roots[i] == widget || roots[i]->isAncestorOf(widget))) {
                byArea[i].append(widget);
                break;
            }
        }
    }
    QList<QWidget*> chain;
    for (const QList<QWidget*>& area : byArea)
        chain += area;
    return chain;
}

bool GMDocumentWindow::focusNextPrevChild(bool next)
{
    const QList<QWidget*> chain = tabChain();
    QWidget* current = QApplication::focusWidget();
    // Focus in a widget Tab does not stop at (one taken by a click) counts as
    // focus in its nearest ancestor that Tab does stop at.
    qsizetype index = -1;
    for (QWidget* w = current; w && index < 0 && w != this; w = w->parentWidget())
        index = chain.indexOf(w);
    if (chain.isEmpty() || index < 0)
        return QMainWindow::focusNextPrevChild(next);
    const qsizetype count = chain.size();
    QWidget* target = chain[(index + (next ? 1 : count - 1)) % count];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
