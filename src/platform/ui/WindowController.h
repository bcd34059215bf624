#pragma once

#include "ActionResponder.h"

#include <QObject>
#include <QPointer>

class QWidget;
class ViewController;

// Runs one window and holds the root of the window's tree of view controllers.
// The window is made on first access (loadWindow, then windowDidLoad). Setting
// the root controller loads the views of the whole tree, depth first, so that
// every controller of the tree can take actions sent through the window (the
// window controller itself comes after the widgets in the chain, and sends
// what it does not handle itself to the root controller).
//
// Closing: windowShouldClose() may refuse; otherwise windowWillClose() runs,
// which by default sends removeObservations to the whole tree.
// The controller owns its window. Main thread only.
class WindowController : public QObject, public ActionResponder {
    Q_OBJECT
public:
    explicit WindowController(QObject* parent = nullptr);
    ~WindowController() override;

    QWidget* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    void showWindow();

    // Takes the root and loads the views of the tree as it stands.
    void setRootViewController(ViewController* root);
    // Loads the views of controllers added to the tree since.
    void patchResponderChain();

    const Handler* actionHandler(const QString& action) const override;

signals:
    void windowClosed(WindowController* controller);

protected:
    // Makes the window; the default is an empty QMainWindow.
    virtual QWidget* loadWindow();
    virtual void windowDidLoad() {}
    virtual bool windowShouldClose() { return true; }
    virtual void windowWillClose();
    // Runs windowWillClose and announces windowClosed, once per window: for
    // windows that go away without a close event of their own.
    void windowIsClosing();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QPointer<ViewController> m_root;
    bool m_loading = false;
    bool m_closing = false;
};
