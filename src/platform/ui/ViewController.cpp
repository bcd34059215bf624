/*
 * Makes views on demand from a table of named builders and links their controllers into a tree.
 * The first call of view() runs loadView, attaches the controller to the widget, so that
 * controllerOfWidget can find it, and then calls awakeFromNib. insertChild, removeChild and the
 * destructor keep the parent and child links in step, and the tree-wide calls handle a controller
 * before its children.
 */
#include "ViewController.h"

#include "WindowController.h"

#include <QHash>
#include <algorithm>
#include <QWidget>

namespace {

QHash<QString, ViewController::Builder>& builders()
{
    // A local static is made on first use, so a builder can be registered even while other statics
    // are still being initialised.
    static QHash<QString, ViewController::Builder> table;
    return table;
}

} // namespace

void ViewController::registerBuilder(const QString& nibName, Builder builder)
{
    if (builder)
        builders().insert(nibName, std::move(builder));
    else
        builders().remove(nibName);
}

bool ViewController::hasBuilder(const QString& nibName)
{
    return builders().contains(nibName);
}

ViewController::ViewController(const QString& nibName, WindowController* windowController, QObject* owner)
    : QObject(owner), m_nibName(nibName), m_windowController(windowController)
{
}

WindowController* ViewController::windowController() const
{
    return m_windowController;
}

ViewController::~ViewController()
{
    if (m_parent)
        m_parent->removeChild(this);
    for (const auto& child : std::as_const(m_children)) {
        if (child)
            child->m_parent = nullptr;
    }
    if (m_view) {
        // A view inside a parent widget outlives the controller, so its link back must go first.
        // Only a view without a parent is deleted here.
        ActionResponder::attach(m_view, nullptr);
        if (!m_view->parentWidget())
            delete m_view.data();
    }
}

QWidget* ViewController::view()
{
    if (!m_view && !m_loading) {
        // While the flag is set, a builder that calls view() gets null instead of starting a
        // second load. awakeFromNib runs after m_view is set and can use view() freely.
        m_loading = true;
        QWidget* made = loadView();
        if (!made)
            made = new QWidget;
        m_view = made;
        ActionResponder::attach(made, this);
        m_loading = false;
        awakeFromNib();
    }
    return m_view;
}

QWidget* ViewController::loadView()
{
    const auto it = builders().constFind(m_nibName);
    if (it != builders().constEnd() && it.value())
        return it.value()(*this);
    return new QWidget;
}

QList<ViewController*> ViewController::children() const
{
    QList<ViewController*> list;
    for (const auto& child : m_children) {
        if (child)
            list.append(child);
    }
    return list;
}

void ViewController::addChild(ViewController* child)
{
    insertChild(child, m_children.size());
}

void ViewController::insertChild(ViewController* child, qsizetype index)
{
    if (!child || child == this)
        return;
    // This also covers a move within the same parent, so the index counts the list without the
    // child: A moved to 2 in A, B, C gives B, C, A.
    if (child->m_parent)
        child->m_parent->removeChild(child);
    // Dead entries go before the index is clamped, so they do not count as positions.
    m_children.removeAll(nullptr);
    m_children.insert(std::clamp<qsizetype>(index, 0, m_children.size()), child);
    child->m_parent = this;
}

void ViewController::removeChild(ViewController* child)
{
    if (!child)
        return;
    m_children.removeAll(child);
    m_children.removeAll(nullptr);
    if (child->m_parent == this)
        child->m_parent = nullptr;
}

void ViewController::loadViewsOfTree()
{
    view();
    // children() returns a copy taken after view(), so children added by this controller's own
    // load are included, and later changes to the list do not upset the loop.
    for (ViewController* child : children())
        child->loadViewsOfTree();
}

void ViewController::removeObservationsFromTree()
{
    removeObservations();
    for (ViewController* child : children())
        child->removeObservationsFromTree();
}

void ViewController::setRepresentedObject(std::any object)
{
    m_representedObject = std::move(object);
}

ViewController* ViewController::controllerOfWidget(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // Window controllers attach themselves to widgets as well; the cast passes over them and
        // the climb goes on.
        if (auto* controller = dynamic_cast<ViewController*>(ActionResponder::attachedTo(w)))
            return controller;
    }
    return nullptr;
}
