/*
 * Supplies the bottom bar's fallback look and the links to the two controllers it works with. The
 * view comes from a registered builder when there is one, and otherwise from a painted strip
 * without controls.
 */
#include "GMBottomBarViewController.h"

#include "GMDesignViewController.h"
#include "GMLibraryViewController.h"

#include <QPainter>
#include <QWidget>

namespace {

// A plain bar until the bar's controls are in: the bar's gradient and its two
// lines along the top edge.
class PlainBar : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The gradient follows the current height, so a resized bar still runs from the lighter
        // grey at the top to the darker one at the bottom.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(190, 190, 190));
        gradient.setColorAt(1, QColor(175, 175, 175));
        painter.fillRect(rect(), gradient);
        painter.setPen(QColor(138, 138, 138));
        painter.drawLine(0, 0, width(), 0);
        painter.setPen(QColor(231, 231, 231));
        painter.drawLine(0, 1, width(), 1);
    }
};

} // namespace

GMBottomBarViewController::GMBottomBarViewController(WindowController* windowController, QObject* owner)
    : ViewController(kNibName, windowController, owner)
{
}

QWidget* GMBottomBarViewController::loadView()
{
    if (ViewController::hasBuilder(nibName()))
        return ViewController::loadView();
    // Created without a parent; placing it in a layout gives it one.
    return new PlainBar;
}

void GMBottomBarViewController::setLibraryViewController(GMLibraryViewController* controller)
{
    // Held in a QPointer, so the link turns null if the controller is destroyed first.
    m_libraryViewController = controller;
}

void GMBottomBarViewController::setDesignViewController(GMDesignViewController* controller)
{
    m_designViewController = controller;
}
