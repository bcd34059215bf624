#include "GMDocumentWindow.h"

#include <QApplication>

#include <optional>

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
    return tabChainWith(nullptr);
}

QList<QWidget*> GMDocumentWindow::tabChainWith(const QWidget* extra) const
{
    const QList<QWidget*> roots = m_areas ? m_areas() : QList<QWidget*>();
    QList<QList<QWidget*>> byArea(roots.size());
    // Qt's chain gives the order inside an area.
    QWidget* widget = const_cast<GMDocumentWindow*>(this);
    while ((widget = widget->nextInFocusChain()) != this) {
        if (widget != extra && !takesTabFocus(widget, this))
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
    QWidget* current = QApplication::focusWidget();
    const QList<QWidget*> chain = tabChain();
    // Focus in a widget Tab does not stop at (one taken by a click) counts as
    // focus in its nearest ancestor that Tab does stop at.
    qsizetype index = -1;
    for (QWidget* w = current; w && index < 0 && w != this; w = w->parentWidget())
        index = chain.indexOf(w);
    std::optional<qsizetype> target;
    if (index >= 0) {
        target = next ? index + 1 : index - 1;
    } else if (current && current->window() == this) {
        // A widget Tab no longer stops at (just disabled or hidden: Qt then
        // moves the focus on from it) is left from where it stands in the chain.
        const qsizetype place = tabChainWith(current).indexOf(current);
        if (place >= 0)
            target = next ? place : place - 1;
    }
    if (chain.isEmpty() || !target)
        return QMainWindow::focusNextPrevChild(next);
    const qsizetype count = chain.size();
    chain[(*target % count + count) % count]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
