#pragma once

#include "ActionResponder.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <any>
#include <functional>

class WindowController;

// A controller of one view in a window's tree of controllers. It is made with
// the name of the builder that makes its view (what a nib file was), loads
// that view on first access, keeps a parent, an ordered list of children and a
// represented object, and answers the hooks the tree sends:
// - performLayout: the view was placed and should arrange its content;
// - activateViewController: the view was brought to the front (a panel opened);
// - removeObservations: the window closes; stop observing anything.
//
// The controller speaks for its view in the window's action chain (see
// ActionRouter): handlers added with setActionHandler take actions sent while
// the focus is inside the view.
//
// Controllers are QObjects; who made one owns it (its QObject parent). The
// tree's parent and children are references only. The view belongs to the
// widget tree it is put into, and goes with the controller when it has no
// parent widget by then. Main thread only.
class ViewController : public QObject, public ActionResponder {
    Q_OBJECT
public:
    // Makes the view of a controller; the builder may set the controller's outlets.
    using Builder = std::function<QWidget*(ViewController& owner)>;
    // Registers the builder for a view name (the last registration wins); an
    // empty builder takes the name's registration back.
    static void registerBuilder(const QString& nibName, Builder builder);
    static bool hasBuilder(const QString& nibName);

    ViewController(const QString& nibName, WindowController* windowController, QObject* owner = nullptr);
    ~ViewController() override;

    QString nibName() const { return m_nibName; }
    WindowController* windowController() const;

    // Loads the view on first access: loadView(), then awakeFromNib().
    QWidget* view();
    bool isViewLoaded() const { return m_view != nullptr; }

    ViewController* parentViewController() const { return m_parent; }
    QList<ViewController*> children() const;
    // Appends the child (taking it from any other parent first).
    void addChild(ViewController* child);
    void insertChild(ViewController* child, qsizetype index);
    void removeChild(ViewController* child);
    // Loads the views of this controller and of every descendant, depth first.
    void loadViewsOfTree();
    // Sends removeObservations to this controller and every descendant, depth first.
    void removeObservationsFromTree();

    const std::any& representedObject() const { return m_representedObject; }
    virtual void setRepresentedObject(std::any object);
    // The represented object as T, or T's empty value when it holds something else.
    template <class T>
    T representedObjectAs() const
    {
        const T* value = std::any_cast<T>(&m_representedObject);
        return value ? *value : T{};
    }

    virtual void performLayout() {}
    virtual void activateViewController() {}
    virtual void removeObservations() {}

    // The controller speaking for the widget or its nearest ancestor; null when none.
    static ViewController* controllerOfWidget(const QWidget* widget);

protected:
    // Makes the view. The default runs the registered builder of nibName() and
    // makes an empty widget when there is none.
    virtual QWidget* loadView();
    // The view has been made; outlets are set.
    virtual void awakeFromNib() {}

private:
    QString m_nibName;
    QPointer<WindowController> m_windowController;
    QPointer<QWidget> m_view;
    QPointer<ViewController> m_parent;
    QList<QPointer<ViewController>> m_children;
    std::any m_representedObject;
    bool m_loading = false;
};
