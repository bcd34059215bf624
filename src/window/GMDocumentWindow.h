#pragma once

#include <QList>
#include <QMainWindow>

#include <functional>

// The document window. Tab and Shift+Tab walk the window in areas: the layers
// palette, the canvas, the left and right panels, then the bottom bar. Panel
// contents come and go as layers are selected, and Qt puts new widgets at the
// end of its own chain; the window therefore asks for its areas on every Tab
// and keeps Qt's order only inside each area.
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
    Areas m_areas;
};
