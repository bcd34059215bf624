#pragma once

#include "ViewController.h"

#include <QPointer>

class GMPanelButtonCell;
class GMPanelManagerViewController;
class GMPanelView;
class QScrollArea;

// One panel of an accordion: a title bar and, below it, the view of the
// panel's content controller (which becomes the panel's child in the tree).
// Any view controller can be the content; installing one takes the previous
// one out (its view leaves, its represented object is cleared, it leaves the
// tree; whoever owns it decides whether it goes).
class GMPanelViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("PanelView");
    static inline const QString kDefaultTitle = QStringLiteral("Default Title");

    explicit GMPanelViewController(WindowController* windowController, QObject* owner = nullptr);
    ~GMPanelViewController() override;

    QString panelName() const { return m_panelName; }
    void setPanelName(const QString& name);

    bool isActive() const { return m_isActive; }
    // The accordion holding the panel (not owned).
    GMPanelManagerViewController* delegate() const;
    void setDelegate(GMPanelManagerViewController* delegate);

    ViewController* customViewController() const { return m_custom; }
    // Installs the content (null empties the panel) and answers the previous
    // one, which has left the panel (null when nothing left). Safe when the old
    // content, losing the keyboard focus as it leaves, installs other content
    // from inside the call: the panel then shows only that innermost content.
    ViewController* setCustomViewController(ViewController* controller);

    // isActive on, then the content's activateViewController.
    void activatePanel();
    void deactivatePanel();
    // The title bar's action: asks the accordion to open this panel.
    void buttonPressed();
    void performLayout() override;

    GMPanelButtonCell* titleButton() const;
    // The widget the content's view fills. It scrolls (vertically) inside the
    // area below the title bar when the panel is shorter than the content, and
    // follows the keyboard focus there.
    QWidget* contentViewHolder() const;
    QScrollArea* contentScrollArea() const;
    // The accordion shows only the open panel's content: a closed panel's
    // content is hidden, so that neither Tab nor anything else can give it the
    // keyboard focus.
    void setContentShown(bool shown);
    // Places the title bar and the content area in the panel's view.
    void layoutPanelView();

protected:
    QWidget* loadView() override;
    void awakeFromNib() override;

private:
    QString m_panelName;
    bool m_isActive = false;
    QPointer<GMPanelManagerViewController> m_delegate;
    QPointer<ViewController> m_custom;
    QPointer<GMPanelView> m_panelView;
    QPointer<GMPanelButtonCell> m_titleButton;
    QPointer<QScrollArea> m_contentScrollArea;
    QPointer<QWidget> m_contentViewHolder;
};
