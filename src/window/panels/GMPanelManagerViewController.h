#pragma once

#include "ViewController.h"

#include <QList>
#include <QPointer>
#include <QRect>

class GMPanelViewController;
class QParallelAnimationGroup;

// The name the accordion's opening announcement had; the signal panelOpened
// carries it now.
inline const QString panelManagerPanelOpenedNotification = QStringLiteral("panelManagerPanelOpenedNotification");

// An accordion: a column of panels of which exactly one is open. Closed panels
// shrink to their 38-pixel title bars, their content hidden; the open one fills
// the rest. Opening a panel (title click, Space or Return on its focused title
// bar, or an action) lays the panels out (animated or not), tells the panel's
// content it is active, moves keyboard focus into the content and announces
// the opening.
class GMPanelManagerViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("PanelManagerView");
    static constexpr int kClosedPanelHeight = 38;
    static constexpr int kAnimationMilliseconds = 250;

    explicit GMPanelManagerViewController(WindowController* windowController, QObject* owner = nullptr);
    ~GMPanelManagerViewController() override;

    QList<GMPanelViewController*> panels() const;
    GMPanelViewController* currentOpenPanel() const { return m_currentOpenPanel; }

    // Appends the panel (a child in the tree, its view in the accordion) and
    // opens it without animation: the last panel added ends up open.
    void addPanel(GMPanelViewController* panel);
    void openPanel(GMPanelViewController* panel) { openPanel(panel, true); }
    // Opening an open panel again still announces it, but leaves the keyboard
    // focus where it is (so selecting a layer whose panel is open keeps the
    // focus in the layers palette).
    void openPanel(GMPanelViewController* panel, bool animate);
    void layoutViewAndAnimate(bool animate);
    // A panel's title bar was pressed: opens it animated unless it is the open one.
    void buttonClickedForPanelView(GMPanelViewController* panel);

    // Frames of the panels, top to bottom, in the accordion's own coordinates
    // (y down): closed panels kClosedPanelHeight high, the open one the rest
    // (never negative).
    static QList<QRect> panelFrames(const QSize& size, int count, int openIndex);

signals:
    void panelOpened(GMPanelManagerViewController* accordion);

protected:
    void awakeFromNib() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveFocusIntoContent(GMPanelViewController* panel);

    QList<QPointer<GMPanelViewController>> m_panels;
    QPointer<GMPanelViewController> m_currentOpenPanel;
    QPointer<QParallelAnimationGroup> m_animation;
};
