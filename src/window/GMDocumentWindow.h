#pragma once

#include <QList>
#include <QMainWindow>

#include <functional>

// The document window. Tab and Shift+Tab walk the window in areas: the layers
// palette, the canvas, the left and right panels, then the bottom bar. Panel
// contents come and go as layers are selected, and Qt puts new widgets at the
// end of its own chain; the window therefore asks for its areas on every Tab
// and keeps Qt's order only inside each area. Tab stops only at widgets that
// can be seen (a closed accordion panel hides its content), and Shift+Tab walks
// the same chain backwards.
class GMDocumentWindow : public QMainWindow {
    Q_OBJECT
public:
    using Areas = std::function<QList<QWidget*>()>;

    explicit GMDocumentWindow(QWidget* parent = nullptr);

    // The roots of the areas in Tab order.
    void setTabAreas(Areas areas);
    // The widgets Tab visits now, in order.
    QList<QWidget*> tabChain() const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    // The chain with `extra` in its place as well, even though Tab does not stop at it.
    QList<QWidget*> tabChainWith(const QWidget* extra) const;

    Areas m_areas;
};
