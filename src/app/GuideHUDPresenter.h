#pragma once

#include "Guide.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QRect>

#include <functional>

class QWidget;

// Presents a guide one step at a time in a dark floating panel beside the
// step's control, with a ring drawn around that control. The panel is a tool
// window of the window it floats over (the control's, else the active one),
// shaped by a mask so it shows no corners with or without a compositor. Controls are found
// only through the resolver (a name -> widget lookup such as GuideTargets),
// asked again each time a step is shown; a step whose control cannot be found
// is shown without an anchor, centred over the active window. Main thread only.
//
// The panel takes the keyboard focus when it shows (on its Next button) and
// gives it back to the window and the control that had it when it closes.
// Return and the Right arrow go on, the Left arrow goes back, Escape closes
// the guide; Tab walks the panel's buttons.
class GuideHUDPresenter : public QObject {
    Q_OBJECT
public:
    using Resolver = std::function<QWidget*(const QString& name)>;

    GuideHUDPresenter(Guide guide, Resolver resolver, QObject* parent = nullptr);
    ~GuideHUDPresenter() override; // closes the panel

    const Guide& guide() const { return m_guide; }

    // Shows the first step.
    void beginPresentation();
    // Closes the panel and the ring; emits finished() once.
    void endPresentation();
    bool isPresenting() const { return m_presenting; }

    void showStep(int index);
    void next(); // on the last step: ends the presentation
    void back();
    int currentStepIndex() const { return m_index; }

    // The floating panel and the control the current step points at (null
    // when it has no anchor); for the window and tests.
    QWidget* panel() const { return m_panel; }
    QWidget* currentAnchor() const { return m_anchor; }
    QWidget* highlight() const { return m_highlight; }
    QLabel* titleLabel() const { return m_title; }
    QPushButton* nextButton() const { return m_next; }
    QPushButton* backButton() const { return m_back; }

    // Where a panel of the size goes beside the anchor (global, y down) on the
    // screen area; `chosen` receives the side used. Automatic tries right,
    // below, left and above, in that order, and takes the first that fits.
    static QPoint panelPosition(const QRect& anchor, const QSize& panelSize, const QRect& screen,
                                Guide::Placement placement, Guide::Placement* chosen = nullptr);

signals:
    void stepShown(int index);
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildPanel();
    void place();
    void watch(QWidget* anchor);
    void takeFocus();
    void giveFocusBack();

    Guide m_guide;
    Resolver m_resolver;
    int m_index = -1;
    bool m_presenting = false;
    QPointer<QWidget> m_panel;
    QPointer<QWidget> m_highlight;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_watchedAnchor;
    QPointer<QWidget> m_watchedWindow;
    // Where the keyboard focus was when the guide began.
    QPointer<QWidget> m_focusBefore;
    QPointer<QWidget> m_windowBefore;
    // The panel's parts go with it (with the window it floats over, too).
    QPointer<QLabel> m_counter;
    QPointer<QLabel> m_title;
    QPointer<QLabel> m_text;
    QPointer<QPushButton> m_next;
    QPointer<QPushButton> m_back;
};
