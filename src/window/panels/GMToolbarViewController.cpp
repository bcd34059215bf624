/*
 * Shows a row of labelled icons and turns a click on one into a selection. The strip widget only
 * forwards painting and left-button events; the controller holds the state and does the geometry,
 * hit testing and drawing. Rectangles are computed afresh from the view's size and the icon count,
 * so a resize needs no layout step. The chosen index changes at once, while a separate fractional
 * position trails behind it during the slide and is what gets painted. A click passes through
 * press, drag and release, and reaches the delegate only from the release.
 */
#include "GMToolbarViewController.h"

#include "Animations.h"
#include "GMToolbarViewControllerProtocol.h"
#include "NamedImages.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

namespace {

QFont labelFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(GMToolbarViewController::kLabelPixelSize);
    return font;
}

// The strip's view: paints through the controller and hands it the mouse.
class ToolbarStrip : public QWidget {
public:
    explicit ToolbarStrip(GMToolbarViewController* controller) : m_controller(controller)
    {
        setFocusPolicy(Qt::NoFocus);
        // Qt does not erase the widget first, which is right because paint() starts by filling the
        // whole strip.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedHeight(GMToolbarViewController::kPreferredHeight);
        setMinimumWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_controller)
            m_controller->paint(painter);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (m_controller && event->button() == Qt::LeftButton)
            m_controller->mouseDown(event->position());
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_controller && (event->buttons() & Qt::LeftButton))
            m_controller->mouseDragged(event->position());
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (m_controller && event->button() == Qt::LeftButton)
            m_controller->mouseUp(event->position());
    }

private:
    // Becomes null when the controller is destroyed, so a strip that outlives it ignores the mouse
    // and paints nothing.
    QPointer<GMToolbarViewController> m_controller;
};

} // namespace

GMToolbarViewController::GMToolbarViewController(WindowController* windowController, QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
    m_iconImageNames.reserve(2);
    m_iconTexts.reserve(2);
}

GMToolbarViewController::~GMToolbarViewController() = default;

QWidget* GMToolbarViewController::loadView()
{
    if (ViewController::hasBuilder(nibName()))
        return ViewController::loadView();
    return new ToolbarStrip(this);
}

void GMToolbarViewController::addIconWithName(const QString& imageName, const QString& iconText)
{
    // Checked in debug builds only. The two lists must grow together, since paint() uses one index
    // for both.
    Q_ASSERT(!m_displayed);
    m_iconImageNames.append(imageName);
    m_iconTexts.append(iconText);
}

void GMToolbarViewController::displayToolbar()
{
    // Until this is set, paint() stops after the background, whatever icons have been added.
    m_displayed = true;
    if (isViewLoaded())
        view()->update();
}

// ---- Geometry ----

double GMToolbarViewController::iconCentreX(double width, qsizetype count, double index)
{
    // Half the row's span is taken off the middle. With width 320 and two icons, index 0 gives 160
    // - 40 = 120 and index 1 gives 200. A fractional index is valid: 0.5 gives 160, a marker
    // halfway through its slide.
    return width / 2 - double(count - 1) * (kIconSpacing / 2) + kIconSpacing * index;
}

QSizeF GMToolbarViewController::viewSize() const
{
    // Tested first so that asking for geometry never goes on to view() before there is one. Until
    // then the width is 0 and the row is centred on x = 0.
    if (!isViewLoaded())
        return QSizeF(0, kPreferredHeight);
    return const_cast<GMToolbarViewController*>(this)->view()->size();
}

void GMToolbarViewController::setTextWidthFunction(std::function<double(const QString&)> function)
{
    m_textWidth = std::move(function);
}

double GMToolbarViewController::textWidth(const QString& text) const
{
    // A given function replaces the font measurement in labelRect(), and so affects hit testing
    // and where labels are drawn, but not the font they are drawn in.
    if (m_textWidth)
        return m_textWidth(text);
    return QFontMetricsF(labelFont()).horizontalAdvance(text);
}

double GMToolbarViewController::labelHeight() const
{
    return QFontMetricsF(labelFont()).height();
}

QRectF GMToolbarViewController::iconRect(qsizetype icon) const
{
    if (icon < 0 || icon >= m_iconTexts.size())
        return {};
    const QSizeF size = viewSize();
    const double x = iconCentreX(size.width(), m_iconTexts.size(), double(icon));
    // At the preferred height of 66 the centre is at 33 - 6 = 27, so the picture spans y from 7 to
    // 47.
    const double y = size.height() / 2 - kIconRaise;
    return QRectF(x - kIconSide / 2, y - kIconSide / 2, kIconSide, kIconSide);
}

QRectF GMToolbarViewController::labelRect(qsizetype icon) const
{
    if (icon < 0 || icon >= m_iconTexts.size())
        return {};
    const QSizeF size = viewSize();
    const double width = textWidth(m_iconTexts[icon]);
    const double height = labelHeight();
    const double x = iconCentreX(size.width(), m_iconTexts.size(), double(icon));
    return QRectF(x - width / 2, size.height() - kLabelInset - height, width, height);
}

QRectF GMToolbarViewController::markerRectAt(double position) const
{
    const QSizeF size = viewSize();
    const double x = iconCentreX(size.width(), m_iconTexts.size(), position);
    // The marker is as wide as the icon spacing, so markers on neighbouring icons meet without a
    // gap.
    return QRectF(x - kMarkerWidth / 2, 0, kMarkerWidth, size.height());
}

QRectF GMToolbarViewController::selectionMarkerRect() const
{
    if (m_selectedIcon < 0 || m_selectedIcon >= m_iconTexts.size())
        return {};
    return markerRectAt(double(m_selectedIcon));
}

QRectF GMToolbarViewController::presentedSelectionMarkerRect() const
{
    // Tests the drawn position, not the selection, so the result can lie between two icons.
    if (m_presentedMarker < 0)
        return {};
    return markerRectAt(m_presentedMarker);
}

QRectF GMToolbarViewController::pressedMarkerRect() const
{
    if (m_pressedIcon < 0 || m_pressedIcon >= m_iconTexts.size())
        return {};
    return markerRectAt(double(m_pressedIcon));
}

qsizetype GMToolbarViewController::iconAtPoint(const QPointF& point) const
{
    // Labels and icons lie above the background and the markers, so either
    // one names its icon.
    for (qsizetype i = 0; i < m_iconTexts.size(); ++i) {
        // The gap between a picture and its label belongs to no icon. Where long labels overlap,
        // the lower index wins.
        if (iconRect(i).contains(point) || labelRect(i).contains(point))
            return i;
    }
    return kNone;
}

// ---- Selection ----

void GMToolbarViewController::setSelectedIcon(qsizetype icon)
{
    if (icon < 0 || icon >= m_iconTexts.size()) {
        m_selectedIcon = kNone;
        slideMarkerTo(kNone);
        return;
    }
    // Stored before the delegate is called, so a delegate that asks for selectedIcon() already
    // gets the new value.
    m_selectedIcon = icon;
    slideMarkerTo(icon);
    if (m_delegate)
        m_delegate->toolbarIconClicked(icon, m_iconTexts[icon]);
}

void GMToolbarViewController::slideMarkerTo(qsizetype icon)
{
    // Stopped before either path below, otherwise a running slide would go on overwriting the
    // position set here.
    if (m_slide)
        m_slide->stop();
    const int duration = Animations::duration(kSlideMilliseconds);
    // The marker jumps when there is nothing to slide from or to, when the duration is not
    // positive, or when nobody could see the motion. The view is tested for being loaded before it
    // is asked whether it is visible.
    if (icon < 0 || m_presentedMarker < 0 || duration <= 0 || !isViewLoaded() || !view()->isVisible()) {
        m_presentedMarker = icon < 0 ? -1.0 : double(icon);
        if (isViewLoaded())
            view()->update();
        return;
    }
    // Created on first use and kept as a child of the controller, so the signal is connected just
    // once.
    if (!m_slide) {
        m_slide = new QVariantAnimation(this);
        m_slide->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_presentedMarker = value.toDouble();
            if (isViewLoaded())
                view()->update();
        });
    }
    m_slide->setDuration(duration);
    // Starts where the marker is drawn now, so a new choice in mid-slide turns it around without a
    // jump. Both ends are doubles because the animation interpolates between values of the same
    // type.
    m_slide->setStartValue(m_presentedMarker);
    m_slide->setEndValue(double(icon));
    m_slide->start();
}

// ---- Mouse ----

void GMToolbarViewController::mouseDown(const QPointF& point)
{
    const qsizetype icon = iconAtPoint(point);
    // Pressing the selected icon starts nothing, so a click there does not tell the delegate
    // again, unlike setSelectedIcon() from code.
    if (icon == kNone || icon == m_selectedIcon)
        return;
    m_pressedIcon = icon;
    m_pressed = true;
    if (isViewLoaded())
        view()->update();
}

void GMToolbarViewController::mouseDragged(const QPointF& point)
{
    if (m_pressedIcon == kNone)
        return;
    // The pressed icon is remembered while the pointer is off it: leaving hides the pressed marker
    // and coming back shows it again, but another icon never takes over the press.
    const bool over = iconAtPoint(point) == m_pressedIcon;
    if (over == m_pressed)
        return;
    m_pressed = over;
    if (isViewLoaded())
        view()->update();
}

void GMToolbarViewController::mouseUp(const QPointF&)
{
    // The press is copied and cleared before the selection, because that calls the delegate, which
    // must not find a press still under way. The release point is not used: the last press or drag
    // decided whether the pointer was over the icon.
    const qsizetype icon = m_pressedIcon;
    const bool select = m_pressed && icon != kNone;
    m_pressed = false;
    m_pressedIcon = kNone;
    if (isViewLoaded())
        view()->update();
    if (select)
        setSelectedIcon(icon);
}

// ---- Drawing ----

void GMToolbarViewController::paint(QPainter& painter)
{
    const QSizeF size = viewSize();
    const QRectF bounds(QPointF(0, 0), size);
    const QImage background = NamedImages::imageNamed(QStringLiteral("iconbar.png"));
    if (background.isNull())
        painter.fillRect(bounds, QColor(70, 70, 70));
    else
        painter.drawImage(bounds, background);
    if (!m_displayed)
        return;

    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage marker = NamedImages::imageNamed(QStringLiteral("toolbar_selection.png"));
    const auto drawMarker = [&](const QRectF& rect, double opacity) {
        if (rect.isEmpty() || opacity <= 0)
            return;
        painter.setOpacity(opacity);
        if (marker.isNull())
            painter.fillRect(rect, QColor(40, 40, 40));
        else
            painter.drawImage(rect, marker);
        // Restored here so that the pictures drawn afterwards are not dimmed by the pressed
        // marker's 0.4.
        painter.setOpacity(1);
    };
    // Both markers come before the loop so that they lie beneath the pictures and labels.
    drawMarker(presentedSelectionMarkerRect(), 1.0);
    drawMarker(pressedMarkerRect(), pressedMarkerOpacity());

    const QFont font = labelFont();
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    for (qsizetype i = 0; i < m_iconTexts.size(); ++i) {
        const QImage icon = NamedImages::imageNamed(m_iconImageNames[i]);
        if (!icon.isNull())
            painter.drawImage(iconRect(i), icon);
        const QRectF label = labelRect(i);
        // drawText() places text by its baseline, so the ascent is added to the rectangle's top.
        // The dark copy goes first, one pixel right and down, as a shadow.
        const double baseline = label.top() + metrics.ascent();
        painter.setOpacity(0.7);
        painter.setPen(QColor(0, 0, 0, 150));
        painter.drawText(QPointF(label.left() + 1, baseline + 1), m_iconTexts[i]);
        painter.setPen(QColor(204, 204, 204));
        painter.drawText(QPointF(label.left(), baseline), m_iconTexts[i]);
        painter.setOpacity(1);
    }
}
