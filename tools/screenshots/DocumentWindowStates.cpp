// The document window's own states: just opened, layers selected, each panel
// open, the canvas busy, a layer being dragged in the palette, frames whose
// library records are gone, the page set-up panel and the window on a small
// screen.
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "GMColorMatLayer.h"
#include "GMDesignView.h"
#include "GMDesignViewController.h"
#include "GMImageLayer.h"
#include "GMLayersPaletteController.h"
#include "GMLayersPaletteView.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMMoldingFrameLayer.h"
#include "GMPageSetupPanel.h"
#include "GMPanelButtonCell.h"
#include "GMPanelViewController.h"
#include "GMTemplate.h"
#include "GMViewState.h"
#include "XSDocument.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QScreen>

namespace {

// A mat inside a walnut moulding, the moulding selected.
GMLayerPtr frameThePhoto(ScreenshotContext& c)
{
    // The mat goes on first because each frame added lies around those before it. The moulding is
    // returned for callers that want to select it again.
    c.addLibraryFrame(QStringLiteral("Color Mat"), QStringLiteral("Cream"));
    return c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Walnut"));
}

void sendMouse(QWidget* widget, QEvent::Type type, const QPointF& point, Qt::MouseButtons buttons)
{
    // The point is in the widget's coordinates, and the event carries the global position as well,
    // which is worked out here.
    QMouseEvent event(type, point, widget->mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
    // sendEvent delivers directly, without the event queue. The event can therefore live on the
    // stack, and the widget has handled it when this returns.
    QCoreApplication::sendEvent(widget, &event);
}

// Nothing is done to the window, so the picture shows it just as the context hands it over.
const ScreenshotState opened("window-opened", "the window as it opens: DESIGN SETTINGS and LIBRARY open",
                             [](ScreenshotContext&) {});

const ScreenshotState frameSelected("frame-selected", "a moulding around a mat, the moulding selected",
                                    [](ScreenshotContext& c) { frameThePhoto(c); });

const ScreenshotState photoSelected("photo-selected", "the photo selected with the keyboard focus in the palette",
                                    [](ScreenshotContext& c) {
                                        frameThePhoto(c);
                                        c.mainLayout()->focusOnLayers(nullptr);
                                        // Adding the frames left the moulding selected, so the
                                        // photo is selected last.
                                        c.select(GMLayerPtr(c.document()->docTemplate()->imageLayer()));
                                    });

const ScreenshotState headerFocus("panel-header-focus", "the keyboard focus on the LIBRARY panel's title bar",
                                  [](ScreenshotContext& c) {
                                      GMPanelButtonCell* bar =
                                          c.mainLayout()->mainSplitViewController()->libraryPanelViewController()->titleButton();
                                      bar->setFocusPolicy(Qt::StrongFocus); // as a Tab would reach it
                                      // The reason travels with the focus event, which lets the
                                      // title bar tell keyboard focus from a mouse click.
                                      bar->setFocus(Qt::TabFocusReason);
                                  });

const ScreenshotState overlaysPanel("panel-overlays", "the OVERLAYS panel open", [](ScreenshotContext& c) {
    // The panels are opened through the same calls that the browser states use; the argument is
    // the sender, and there is none here.
    c.mainLayout()->openOverlaysPanel(nullptr);
});

const ScreenshotState templatesPanel("panel-templates", "the TEMPLATES panel open", [](ScreenshotContext& c) {
    c.mainLayout()->openTemplatesPanel(nullptr);
});

const ScreenshotState variationsPanel("panel-variations", "the VARIATIONS panel open", [](ScreenshotContext& c) {
    c.mainLayout()->openVariationsPanel(nullptr);
});

const ScreenshotState recordsGone("palette-records-gone",
                                  "a mat and a moulding whose library records were deleted, in the palette",
                                  [](ScreenshotContext& c) {
                                      // The layers are made directly instead of through
                                      // addLibraryFrame, so no library record stands behind them.
                                      auto mat = std::make_shared<GMColorMatLayer>();
                                      mat->setMatColor(QColor(38, 64, 112));
                                      // The mat comes first and so ends up inside the moulding.
                                      // Both are turned into GMLayerPtr because the elements of a
                                      // braced list must have one type.
                                      for (const GMLayerPtr& frame :
                                           {GMLayerPtr(mat), GMLayerPtr(std::make_shared<GMMoldingFrameLayer>())})
                                          c.document()->docTemplate()->addTopmostFrameLayer(frame);
                                  });

const ScreenshotState pageSetup("page-setup", "File › Page Setup…: paper size and orientation",
                                [](ScreenshotContext& c) {
                                    c.document()->runPageLayout();
                                    // The panel is looked up among the window's children, so
                                    // runPageLayout has to come first and must return while the
                                    // panel still exists.
                                    c.setSubject(c.window()->findChild<GMPageSetupPanel*>());
                                });

const ScreenshotState smallScreen(
    "window-small-screen", "filling a 1024 x 600 screen: the moulding's inspector scrolls",
    [](ScreenshotContext& c) {
        QScreen* small = nullptr;
        // The screen is found by its name, which must match the one given where the screens are
        // set up. Without it the window stays as it was and the photo is not framed.
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->name() == QLatin1String("Screenshots small"))
                small = screen;
        QMainWindow* window = c.window();
        if (!small || !window)
            return;
        // The window moves to the small screen and settles there before it takes that screen's
        // size. The available geometry gives both its corner and its size.
        window->setScreen(small);
        window->move(small->availableGeometry().topLeft());
        c.settle(50);
        window->resize(small->availableGeometry().size());
        // The argument is evaluated first, so the photo is framed before the moulding is selected.
        // Both happen in the window's final size, where the inspector has too little height.
        c.select(frameThePhoto(c));
    });

const ScreenshotState zoomedOut("canvas-zoom-small", "the design at the smallest zoom", [](ScreenshotContext& c) {
    frameThePhoto(c);
    c.mainLayout()->viewState()->setZoom(0.3);
});

const ScreenshotState busy("canvas-busy", "the canvas's busy overlay", [](ScreenshotContext& c) {
    frameThePhoto(c);
    // Lets the framed design be drawn first, so that the busy overlay has a finished picture
    // beneath it. Nothing here takes the overlay away again.
    c.settle();
    c.mainLayout()->mainSplitViewController()->designViewController()->showPause();
});

const ScreenshotState paletteDrag("palette-drag", "a frame icon lifted and dragged in the palette",
                                  [](ScreenshotContext& c) {
                                      c.addLibraryFrame(QStringLiteral("Color Mat"), QStringLiteral("Cream"));
                                      c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Gold"));
                                      c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Walnut"));
                                      // The position below is read from where the palette presents
                                      // its entries, so the three new icons must have come to
                                      // rest.
                                      c.settle();
                                      GMLayersPaletteView* palette = c.palette()->layersPalette();
                                      const QPointF start = palette->presentedCentreOfEntry(1);
                                      sendMouse(palette, QEvent::MouseButtonPress, start, Qt::LeftButton);
                                      // Twelve moves, from 10 to 120 to the right, each measured
                                      // from the starting point and not from the last one. Going
                                      // in small steps resembles a real drag. No release is sent,
                                      // so the icon is still lifted when the picture is taken.
                                      for (int dx = 10; dx <= 120; dx += 10)
                                          sendMouse(palette, QEvent::MouseMove, start + QPointF(dx, 0), Qt::LeftButton);
                                  });

} // namespace
