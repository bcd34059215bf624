/*
 * Shows the steps of a guide in a floating panel that points at a control, and keeps the panel
 * beside that control while it moves. beginPresentation records the focus and calls showStep,
 * which fills the labels, looks up the control, watches it, and has place() size and position the
 * panel and the ring. Buttons, keys and the event filter lead back to next, back, endPresentation
 * or place(). The panel and the ring become children of other windows and can be destroyed with
 * them, so they are held in QPointers and built again on demand.
 */
#include "GuideHUDPresenter.h"

#include "ButtonKeys.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kArrow = 10;       // depth of the pointer toward the anchor, inside the panel's margin
constexpr int kGap = 4;          // between the anchor's ring and the pointer's tip
constexpr int kRingMargin = 6;   // the ring around the control
constexpr int kTextWidth = 320;

// The floating panel: a dark rounded body with a pointer on the side that
// faces the anchor.
class HUDPanel : public QWidget {
public:
    // Starts without a parent; showStep gives the panel an owner window before it is shown.
    HUDPanel() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("GuidePanel"));
    }
    // place() sets these three together and must call updateMask() afterwards, since the outline
    // depends on them and may change without a resize.
    bool hasArrow = false;
    Guide::Placement side = Guide::Placement::Right; // where the panel sits relative to the anchor
    int arrowAt = 0;                                  // along the facing edge, in panel coordinates

    std::function<void(int key)> onKey;

    // The panel's shape also masks its window: without a compositor the
    // transparent corners would show black, so only the shape (and a pixel
    // around it, for its smooth edge) is part of the window.
    void updateMask()
    {
        // The stroke is centred on the outline, so a width of 2 reaches one pixel outside it.
        QPainterPathStroker rim;
        rim.setWidth(2);
        const QPainterPath path = shape();
        const QPainterPath masked = path.united(rim.createStroke(path));
        setMask(QRegion(masked.toFillPolygon().toPolygon(), Qt::WindingFill));
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        updateMask();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = shape();
        p.fillPath(path, QColor(30, 30, 32, 240));
        p.setPen(QPen(QColor(255, 255, 255, 50), 1));
        p.drawPath(path);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Once onKey is set, keys that arrive here count as handled and do not travel on to the
        // owner window.
        if (onKey)
            onKey(event->key());
        else
            QWidget::keyPressEvent(event);
    }

private:
    // The dark rounded body, with the pointer toward the anchor.
    QPainterPath shape() const
    {
        // The body is inset on all four sides, whichever one carries the pointer, so the panel
        // keeps its size when the side changes.
        const QRectF body = QRectF(rect()).adjusted(kArrow, kArrow, -kArrow, -kArrow);
        QPainterPath path;
        path.addRoundedRect(body, 10, 10);
        if (hasArrow) {
            QPolygonF tip;
            const double a = arrowAt;
            switch (side) {
            case Guide::Placement::Right: // panel right of the anchor: pointer on the left edge
                // The base lies one pixel inside the body so that the union gives a single
                // outline. With arrowAt 100 the points are (11, 90), (0, 100) and (11, 110).
                tip << QPointF(body.left() + 1, a - kArrow) << QPointF(0, a) << QPointF(body.left() + 1, a + kArrow);
                break;
            case Guide::Placement::Left:
                tip << QPointF(body.right() - 1, a - kArrow) << QPointF(width(), a)
                    << QPointF(body.right() - 1, a + kArrow);
                break;
            case Guide::Placement::Below:
                tip << QPointF(a - kArrow, body.top() + 1) << QPointF(a, 0) << QPointF(a + kArrow, body.top() + 1);
                break;
            case Guide::Placement::Above:
            // panelPosition settles Automatic to a real side before place() stores it; the label
            // only completes the switch.
            case Guide::Placement::Automatic:
                tip << QPointF(a - kArrow, body.bottom() - 1) << QPointF(a, height())
                    << QPointF(a + kArrow, body.bottom() - 1);
                break;
            }
            QPainterPath pointer;
            pointer.addPolygon(tip);
            pointer.closeSubpath();
            path = path.united(pointer);
        }
        return path;
    }
};

// The ring around the step's control, drawn above the control's window
// content; clicks pass through it.
class Ring : public QWidget {
public:
    explicit Ring(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("GuideHighlight"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half of the 5 pixel pen falls outside the line it follows, so an inset of 2.5 keeps the
        // wide stroke within the widget.
        const QRectF r = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
        p.setPen(QPen(QColor(224, 165, 38, 90), 5));
        p.drawRoundedRect(r, 7, 7);
        p.setPen(QPen(QColor(240, 184, 52), 2));
        p.drawRoundedRect(r, 7, 7);
    }
};

// The window the panel floats over: the anchor's, else the active one, else
// the first ordinary window shown (on the first launch the document window is
// shown but not yet active when the guide starts).
QWidget* ownerWindowFor(QWidget* anchor, const QWidget* panel)
{
    if (anchor)
        return anchor->window();
    // The panel itself is often the active window once a step has been shown, and it cannot be its
    // own owner; the loop below then chooses.
    if (QWidget* active = QApplication::activeWindow(); active && active != panel)
        return active;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The exact comparison leaves out dialogs, tool windows and popups, whose window types
        // differ from Qt::Window.
        if (window != panel && window->isVisible() && window->windowType() == Qt::Window)
            return window;
    }
    return nullptr;
}

// A point that lies on no screen, as with a window dragged partly away, falls back to the primary
// screen, and without any screen to a fixed rectangle.
QRect screenAreaFor(const QPoint& point)
{
    if (QScreen* screen = QGuiApplication::screenAt(point))
        return screen->availableGeometry();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return QRect(0, 0, 1280, 800);
}

} // namespace

GuideHUDPresenter::GuideHUDPresenter(Guide guide, Resolver resolver, QObject* parent)
    : QObject(parent), m_guide(std::move(guide)), m_resolver(std::move(resolver))
{
}

// Neither widget is a child of the presenter, so both are deleted here; a pointer is already null
// if the owner window took its widget along. Focus is not given back and finished() is not emitted
// on this path.
GuideHUDPresenter::~GuideHUDPresenter()
{
    delete m_highlight;
    delete m_panel;
}

QPoint GuideHUDPresenter::panelPosition(const QRect& anchor, const QSize& size, const QRect& screen,
                                        Guide::Placement placement, Guide::Placement* chosen)
{
    using P = Guide::Placement;
    // QRect::right() is the last pixel inside, hence the + 1. An anchor at x 100 that is 50 wide
    // has right() 149, so a panel on its right starts at 149 + 1 + 4 = 154.
    auto positionFor = [&](P side) {
        switch (side) {
        case P::Right: return QPoint(anchor.right() + 1 + kGap, anchor.center().y() - size.height() / 2);
        case P::Left: return QPoint(anchor.left() - kGap - size.width(), anchor.center().y() - size.height() / 2);
        case P::Below: return QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1 + kGap);
        case P::Above:
        case P::Automatic: return QPoint(anchor.center().x() - size.width() / 2, anchor.top() - kGap - size.height());
        }
        return QPoint();
    };
    // Tests only the direction away from the anchor; the clamping at the end takes care of the
    // other axis.
    auto fits = [&](P side) {
        switch (side) {
        case P::Right: return anchor.right() + 1 + kGap + size.width() <= screen.right() + 1;
        case P::Left: return anchor.left() - kGap - size.width() >= screen.left();
        case P::Below: return anchor.bottom() + 1 + kGap + size.height() <= screen.bottom() + 1;
        case P::Above:
        case P::Automatic: return anchor.top() - kGap - size.height() >= screen.top();
        }
        return false;
    };
    P side = placement;
    // Any other placement is taken as asked, without a call to fits(). If there is too little
    // room, the clamping moves the panel back onto the screen, even over the anchor.
    if (side == P::Automatic) {
        side = P::Right;
        for (P candidate : {P::Right, P::Below, P::Left, P::Above}) {
            if (fits(candidate)) {
                side = candidate;
                break;
            }
        }
        // Right is also the starting value, so this is true only when none of the four candidates
        // fitted.
        if (!fits(side)) {
            // Nothing fits: the side with the most room.
            const int room[4] = {screen.right() - anchor.right(), screen.bottom() - anchor.bottom(),
                                 anchor.left() - screen.left(), anchor.top() - screen.top()};
            // Must keep the order of room, as the index found there is used here. The first of
            // equal values wins: room of 100, 300, 300 and 50 gives index 1, Below.
            const P sides[4] = {P::Right, P::Below, P::Left, P::Above};
            side = sides[std::max_element(room, room + 4) - room];
        }
    }
    if (chosen)
        *chosen = side;
    QPoint at = positionFor(side);
    // Keep the panel on the screen, sliding along the anchor's side.
    at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
    // The inner std::max keeps the upper limit from falling under the lower one, which std::clamp
    // requires. On a screen from 0 to 799 a panel 900 high would have the limit -100; it becomes
    // 0, and the panel starts at the top edge.
    at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
    return at;
}

// Runs when showStep finds no panel: the first time, and again after an owner window has destroyed
// it. The labels stay empty here, as showStep fills them for each step.
void GuideHUDPresenter::buildPanel()
{
    auto* panel = new HUDPanel;
    m_panel = panel;
    panel->setWindowTitle(m_guide.title);
    panel->setStyleSheet(QStringLiteral(
        "QLabel { color: #e8e8e8; background: transparent; }"
        "QLabel#GuideCounter { color: #9a9a9e; }"
        "QLabel#GuideTitle { color: #ffffff; }"
        "QPushButton { color: #f0f0f0; background: #4a4a4e; border: 1px solid #5c5c60;"
        "  border-radius: 5px; padding: 4px 14px; min-width: 52px; }"
        "QPushButton:hover { background: #57575c; }"
        "QPushButton:disabled { color: #77777b; background: #3a3a3d; border-color: #444447; }"
        "QPushButton#GuideNext { background: #b7861f; border-color: #d39f2c; color: #1d1606; }"
        "QPushButton#GuideNext:hover { background: #c9962a; }"
        "QToolButton { color: #b0b0b4; background: transparent; border: none; }"
        "QToolButton:hover { color: #ffffff; }"));

    auto* outer = new QVBoxLayout(panel);
    // The outer kArrow pixels belong to the pointer, so the content starts 10 + 16 = 26 pixels
    // from the left. With the text width of 320 the panel is at least 372 wide.
    outer->setContentsMargins(kArrow + 16, kArrow + 12, kArrow + 16, kArrow + 14);
    outer->setSpacing(6);

    auto* top = new QHBoxLayout;
    m_counter = new QLabel(panel);
    m_counter->setObjectName(QStringLiteral("GuideCounter"));
    QFont small = m_counter->font();
    small.setPixelSize(11);
    m_counter->setFont(small);
    auto* close = new QToolButton(panel);
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(tr("Close the guide"));
    close->setObjectName(QStringLiteral("GuideClose"));
    connect(close, &QToolButton::clicked, this, &GuideHUDPresenter::endPresentation);
    top->addWidget(m_counter);
    top->addStretch();
    top->addWidget(close);
    outer->addLayout(top);

    m_title = new QLabel(panel);
    m_title->setObjectName(QStringLiteral("GuideTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    // A fixed width with word wrap lets the height follow from the text, which place() then picks
    // up through the size hint.
    m_title->setFixedWidth(kTextWidth);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    outer->addWidget(m_title);

    m_text = new QLabel(panel);
    m_text->setObjectName(QStringLiteral("GuideText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setFixedWidth(kTextWidth);
    QFont textFont = m_text->font();
    textFont.setPixelSize(13);
    m_text->setFont(textFont);
    outer->addWidget(m_text);
    outer->addSpacing(6);

    auto* buttons = new QHBoxLayout;
    m_back = new QPushButton(tr("Back"), panel);
    m_back->setObjectName(QStringLiteral("GuideBack"));
    m_next = new QPushButton(tr("Next"), panel);
    m_next->setObjectName(QStringLiteral("GuideNext"));
    m_next->setDefault(true);
    connect(m_back, &QPushButton::clicked, this, &GuideHUDPresenter::back);
    connect(m_next, &QPushButton::clicked, this, &GuideHUDPresenter::next);
    // Return presses the focused button; the arrows and Escape work the guide
    // from any of them (a button would move the focus with the arrows).
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{close, m_back, m_next}) {
        ButtonKeys::install(button);
        // Qt asks the filter installed last first, so the presenter sees a key before any filter
        // that ButtonKeys may have put on the button.
        button->installEventFilter(this);
    }
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    outer->addLayout(buttons);

    // Serves keys that reach the panel itself and not a button's filter; here Return goes on,
    // while on a focused button it is left to that button. The lambda holds this, so the panel
    // must not outlive the presenter.
    panel->onKey = [this](int key) {
        switch (key) {
        case Qt::Key_Escape: endPresentation(); break;
        case Qt::Key_Right:
        case Qt::Key_Return:
        case Qt::Key_Enter: next(); break;
        case Qt::Key_Left: back(); break;
        default: break;
        }
    };
}

// Does nothing for a guide without steps, and then finished() is not emitted either. The focus has
// to be recorded before showStep moves it to the panel. A panel left from an earlier run is not
// recorded, since giving the focus back to it would be pointless.
void GuideHUDPresenter::beginPresentation()
{
    if (m_guide.steps.isEmpty())
        return;
    // Must come before showStep, which returns at once when nothing is being presented.
    m_presenting = true;
    QWidget* focus = QApplication::focusWidget();
    m_focusBefore = focus && (!m_panel || focus->window() != m_panel) ? focus : nullptr;
    QWidget* active = QApplication::activeWindow();
    m_windowBefore = active && active != m_panel ? active : nullptr;
    showStep(0);
}

void GuideHUDPresenter::endPresentation()
{
    if (!m_presenting)
        return;
    // Cleared first, so a second call, or one made while the panel is closing, returns above and
    // finished() is emitted once for each presentation.
    m_presenting = false;
    watch(nullptr);
    if (m_highlight)
        m_highlight->hide();
    // (isActiveWindow() would answer for the window a tool window floats over.)
    const bool hadFocus = m_panel && QApplication::activeWindow() == m_panel;
    // Whether the panel was active is read before this, because hiding it can change the active
    // window. The panel is kept for a later beginPresentation.
    if (m_panel)
        m_panel->hide();
    // If the user has already moved to another window, the focus stays there.
    if (hadFocus)
        giveFocusBack();
    emit finished();
}

void GuideHUDPresenter::next()
{
    if (!m_presenting)
        return;
    // With three steps and m_index 2, 2 + 1 reaches the size and the guide ends.
    if (m_index + 1 >= m_guide.steps.size())
        endPresentation();
    else
        showStep(m_index + 1);
}

void GuideHUDPresenter::back()
{
    if (m_presenting && m_index > 0)
        showStep(m_index - 1);
}

// The order matters: the labels are filled before place(), which measures them, and the owner is
// set before show(), because setParent() hides the panel. An index out of range is ignored and the
// current step stays.
void GuideHUDPresenter::showStep(int index)
{
    if (!m_presenting || index < 0 || index >= m_guide.steps.size())
        return;
    if (!m_panel)
        buildPanel();
    m_index = index;
    const Guide::Step& step = m_guide.steps[index];
    m_counter->setText(tr("Step %1 of %2").arg(index + 1).arg(m_guide.steps.size()));
    m_title->setText(step.title);
    m_text->setText(step.text);
    m_back->setEnabled(index > 0);
    m_next->setText(index + 1 == m_guide.steps.size() ? tr("Done") : tr("Next"));

    QWidget* anchor = (!step.target.isEmpty() && m_resolver) ? m_resolver(step.target) : nullptr;
    // A control that exists but is hidden, say on a tab that is not selected, is treated like one
    // that was not found.
    if (anchor && !anchor->isVisible())
        anchor = nullptr;
    m_anchor = anchor;
    watch(anchor);
    // The panel belongs to the window it floats over, so the window manager
    // keeps it above that window (a panel of no window is stacked with a
    // hidden one of the toolkit's and may open behind the document).
    QWidget* owner = ownerWindowFor(anchor, m_panel);
    // The flags are passed along because setParent() without them would turn the panel into an
    // ordinary child inside the owner. From here on the owner also destroys the panel with itself.
    if (owner && m_panel->parentWidget() != owner)
        m_panel->setParent(owner, m_panel->windowFlags());
    place();
    m_panel->show();
    m_panel->raise();
    takeFocus();
    emit stepShown(index);
}

// Keeps the focus on the button the user last pressed if it can still be used. Going back to the
// first step disables Back, so the focus then moves to Next. The panel must be shown first, or its
// buttons would not count as visible.
void GuideHUDPresenter::takeFocus()
{
    m_panel->activateWindow();
    QWidget* focus = m_panel->focusWidget();
    if (!focus || !focus->isEnabled() || !focus->isVisible())
        m_next->setFocus(Qt::ActiveWindowFocusReason);
}

// Tries the window that was active, then the window of the control that had the focus, then
// whatever ownerWindowFor finds. The recorded pointers turn null when their widgets are destroyed
// during the guide.
void GuideHUDPresenter::giveFocusBack()
{
    QWidget* window = m_windowBefore;
    if (!window && m_focusBefore)
        window = m_focusBefore->window();
    if (!window || !window->isVisible())
        window = ownerWindowFor(nullptr, m_panel);
    if (!window)
        return;
    window->activateWindow();
    // The control may have been moved to another window, hidden or disabled meanwhile; then
    // activating the window has to do.
    if (m_focusBefore && m_focusBefore->window() == window && m_focusBefore->isVisible() && m_focusBefore->isEnabled())
        m_focusBefore->setFocus(Qt::ActiveWindowFocusReason);
}

// Moves the event filter from the previous control and window to the new ones; null just removes
// it. The window is watched as well because a child gets no Move event when its window is moved.
void GuideHUDPresenter::watch(QWidget* anchor)
{
    if (m_watchedAnchor)
        m_watchedAnchor->removeEventFilter(this);
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedAnchor = anchor;
    m_watchedWindow = anchor ? anchor->window() : nullptr;
    if (anchor) {
        anchor->installEventFilter(this);
        // A control that is itself a window already has the filter from the line above.
        if (m_watchedWindow != anchor)
            m_watchedWindow->installEventFilter(this);
    }
}

// Needs a built panel and a valid m_index. The cast holds because buildPanel is the only place
// that sets m_panel.
void GuideHUDPresenter::place()
{
    auto* panel = static_cast<HUDPanel*>(m_panel.data());
    panel->adjustSize();
    const QSize size = panel->sizeHint().expandedTo(panel->minimumSizeHint());
    panel->resize(size);

    QWidget* anchor = m_anchor;
    if (anchor && anchor->isVisible()) {
        QWidget* window = anchor->window();
        // The ring is a child of the control's window, so a step in another window needs a new
        // one.
        if (!m_highlight || m_highlight->parentWidget() != window) {
            delete m_highlight;
            m_highlight = new Ring(window);
        }
        // The ring is placed in window coordinates and the panel in global ones. A control of 80
        // by 24 at the window's corner gets a ring from -6, -6, which is cut to 0, 0 with a size
        // of 86 by 30.
        const QRect inWindow(anchor->mapTo(window, QPoint(0, 0)), anchor->size());
        m_highlight->setGeometry(inWindow.adjusted(-kRingMargin, -kRingMargin, kRingMargin, kRingMargin)
                                     .intersected(window->rect()));
        m_highlight->show();
        m_highlight->raise();

        const QRect global(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        // The panel keeps its gap from the ring, not from the control: for a control ending at x
        // 150 it starts 6 + 4 pixels further, at 160.
        const QRect ring = global.adjusted(-kRingMargin, -kRingMargin, kRingMargin, kRingMargin);
        Guide::Placement side = Guide::Placement::Right;
        const QPoint at = panelPosition(ring, size, screenAreaFor(global.center()),
                                        m_guide.steps[m_index].placement, &side);
        panel->move(at);
        panel->hasArrow = true;
        panel->side = side;
        // Subtracting the panel's position gives panel coordinates, so the pointer still aims at
        // the control after the panel was slid along to stay on the screen.
        const QPoint centre = global.center() - at;
        const bool vertical = side == Guide::Placement::Left || side == Guide::Placement::Right;
        const int along = vertical ? centre.y() : centre.x();
        const int length = vertical ? size.height() : size.width();
        // Stays 24 pixels from both ends so the pointer's base does not run past the body: with a
        // length of 200, 5 becomes 24 and 190 becomes 176. std::clamp needs a length of at least
        // 48 here.
        panel->arrowAt = std::clamp(along, kArrow + 14, length - kArrow - 14);
    } else {
        if (m_highlight)
            m_highlight->hide();
        panel->hasArrow = false;
        QRect over;
        if (QWidget* owner = ownerWindowFor(nullptr, panel))
            over = owner->frameGeometry();
        else
            over = screenAreaFor(QPoint(0, 0));
        // The screen is the one under the middle of the window, so a window across two screens
        // keeps the panel on one of them.
        const QRect screen = screenAreaFor(over.center());
        QPoint at = over.center() - QPoint(size.width() / 2, size.height() / 2);
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height())));
        panel->move(at);
    }
    // Needed even when the size is unchanged, as the pointer may have moved or gone, and a resize
    // above still used the old one.
    panel->updateMask();
    panel->update();
}

bool GuideHUDPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && m_panel && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == m_panel) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The arrows of the numeric keypad carry KeypadModifier, so it is let through; with Ctrl,
        // Shift or another modifier the key is left to the button.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Escape: endPresentation(); return true;
        case Qt::Key_Right: next(); return true;
        case Qt::Key_Left: back(); return true;
        // Return and Enter go on to the focused button, so Return on Back goes back.
        default: return false;
        }
    }
    if (m_presenting && m_panel && (watched == m_watchedAnchor || watched == m_watchedWindow)) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            place();
            break;
        case QEvent::Hide:
            if (watched == m_watchedAnchor) {
                // Cleared before place(), which then hides the ring and centres the panel. The
                // step stays without an anchor until showStep looks the control up again.
                m_anchor = nullptr;
                place();
            }
            break;
        default: break;
        }
    }
    // The watched widgets still get their events; only the keys handled above are kept from their
    // buttons.
    return QObject::eventFilter(watched, event);
}
