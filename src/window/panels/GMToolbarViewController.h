#pragma once

#include "ViewController.h"

#include <QPointF>
#include <QRectF>
#include <QStringList>

#include <functional>

class GMToolbarViewControllerProtocol;
class QPainter;
class QVariantAnimation;

// A strip of icons with labels and a sliding selection marker, as the panels
// use it to switch between what they show ("All" and "Favorites" in the
// library, "Image" and "Text" in the overlay controls). Icons are added once,
// then displayToolbar() builds the strip; selecting an icon (by a click or by
// code) tells the delegate.
//
// Geometry is in the view's own coordinates (y down): icons 40 x 40, 80 apart,
// the row centred, each icon's centre 6 above the strip's middle; labels sit
// 2 above the bottom edge. The marker is 80 wide and as high as the strip; it
// slides to a new selection, while selectedIcon() is the new value at once.
class GMToolbarViewController : public ViewController {
    Q_OBJECT
public:
    static inline const QString kNibName = QStringLiteral("ToolbarView");
    static constexpr qsizetype kNone = -1;
    static constexpr int kPreferredHeight = 66;
    static constexpr double kIconSide = 40;
    static constexpr double kIconSpacing = 80;
    static constexpr double kMarkerWidth = 80;
    static constexpr double kIconRaise = 6;
    static constexpr double kLabelInset = 2;
    static constexpr double kPressedOpacity = 0.4;
    static constexpr int kSlideMilliseconds = 250;
    static constexpr int kLabelPixelSize = 11;

    explicit GMToolbarViewController(WindowController* windowController, QObject* owner = nullptr);
    ~GMToolbarViewController() override;

    const QStringList& iconImageNames() const { return m_iconImageNames; }
    const QStringList& iconTexts() const { return m_iconTexts; }
    // Appends an icon (a picture of the bundle by name, and its label); only
    // before displayToolbar().
    void addIconWithName(const QString& imageName, const QString& iconText);
    // Builds the strip from the icons added; once.
    void displayToolbar();

    qsizetype selectedIcon() const { return m_selectedIcon; }
    // Moves the marker to the icon and tells the delegate, also when the icon
    // is the selected one. An index past the icons clears the selection and
    // tells nobody.
    void setSelectedIcon(qsizetype icon);

    GMToolbarViewControllerProtocol* delegate() const { return m_delegate; }
    void setDelegate(GMToolbarViewControllerProtocol* delegate) { m_delegate = delegate; }

    // Mouse handling of the strip (points in the view's coordinates).
    void mouseDown(const QPointF& point);
    void mouseDragged(const QPointF& point);
    void mouseUp(const QPointF& point);
    bool isPressed() const { return m_pressed; }
    qsizetype pressedIcon() const { return m_pressedIcon; }
    double pressedMarkerOpacity() const { return m_pressed ? kPressedOpacity : 0.0; }

    // The icon whose picture or label holds the point; kNone when none.
    qsizetype iconAtPoint(const QPointF& point) const;
    // Where things are in a strip of the view's size.
    QRectF iconRect(qsizetype icon) const;
    QRectF labelRect(qsizetype icon) const;
    // The marker where the selection is (the model value), and where it is
    // drawn now (moving while it slides); empty without a selection.
    QRectF selectionMarkerRect() const;
    QRectF presentedSelectionMarkerRect() const;
    QRectF pressedMarkerRect() const;

    // The horizontal centre of icon `index` of `count` in a strip `width` wide.
    static double iconCentreX(double width, qsizetype count, double index);

    // Measures label widths (the label font by default); tests give their own.
    void setTextWidthFunction(std::function<double(const QString&)> function);

    // Draws the strip into the view.
    void paint(QPainter& painter);

protected:
    QWidget* loadView() override;

private:
    double textWidth(const QString& text) const;
    double labelHeight() const;
    QRectF markerRectAt(double position) const;
    QSizeF viewSize() const;
    void slideMarkerTo(qsizetype icon);

    QStringList m_iconImageNames;
    QStringList m_iconTexts;
    qsizetype m_selectedIcon = kNone;
    GMToolbarViewControllerProtocol* m_delegate = nullptr;
    bool m_displayed = false;
    bool m_pressed = false;
    qsizetype m_pressedIcon = kNone;
    double m_presentedMarker = -1; // icon position the marker is drawn at; below 0: hidden
    QVariantAnimation* m_slide = nullptr;
    std::function<double(const QString&)> m_textWidth;
};
