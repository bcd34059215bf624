// The editing controls: each layer inspector, both overlay control sets, the
// design settings with a shadow set, and the bottom bar's menus open.
#include "ScreenshotContext.h"
#include "ScreenshotState.h"

#include "AttributedText.h"
#include "GMBottomBarViewController.h"
#include "GMColorMatLayer.h"
#include "GMImageLayer.h"
#include "GMPictureFrameLayer.h"
#include "GMImageLayerPanelController.h"
#include "GMLayerPanelController.h"
#include "GMMainLayoutViewController.h"
#include "GMOverlayControlsViewController.h"
#include "GMPanelViewController.h"
#include "GMTemplate.h"
#include "GMTextOverlayLayer.h"
#include "SharingServicePicker.h"
#include "XSDocument.h"

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTextCursor>
#include <QTextEdit>

namespace {

// Menus are windows of their own, which a picture of the document window
// leaves out: the open menu's picture is laid over the window above the
// control it opens from (the offscreen screen is smaller than the window, so
// the menu's own place cannot be used), and the menu closed.
void showMenuInWindow(ScreenshotContext& c, QMenu* menu, QWidget* control, bool alignRight)
{
    // Without a menu or a control to place it by, the picture is simply taken without the menu.
    if (!menu || !control)
        return;
    // popup returns at once, unlike exec, so the code can go on to take the picture. The position
    // is of no account, since only the menu's own pixels are used; the settling gives it time to
    // be laid out and painted.
    menu->popup(QPoint(0, 0));
    c.settle(100);
    const QPixmap picture = menu->grab();
    // On a scaled screen the pixmap has more pixels than the menu has units of window space: 400
    // by 300 pixels at a ratio of 2 make 200 by 150. The label is placed in window units, so it
    // needs this size.
    const QSize size = picture.deviceIndependentSize().toSize();
    menu->hide();
    // The point is the control's top left corner, or its top right one with alignRight, in window
    // coordinates. mapTo requires the control to lie inside the window.
    const QPoint corner = control->mapTo(c.window(), QPoint(alignRight ? control->width() : 0, 0));
    // The menu's lower edge rests on the control's upper edge. For a menu of 200 by 150 and a
    // control 40 wide at (500, 700), aligning right gives a corner of (540, 700) and a place of
    // (340, 550); aligning left gives (500, 550).
    const QPoint at(alignRight ? corner.x() - size.width() : corner.x(), corner.y() - size.height());
    // The window owns the label as its child, so it is not deleted here.
    auto* stand = new QLabel(c.window());
    stand->setPixmap(picture);
    stand->setGeometry(QRect(at, size));
    // A child added to a window that is already visible stays hidden until it is shown itself, and
    // raising it puts it above the other children.
    stand->show();
    stand->raise();
}

// The inspector in LAYER SETTINGS.
GMLayerPanelController* inspector(ScreenshotContext& c)
{
    // The result is null when the panel holds another kind of controller or none at all, so
    // callers have to check it. It also changes with the selection, which is why it is asked for
    // only after a layer was selected.
    return qobject_cast<GMLayerPanelController*>(c.mainLayout()->layerSettingsPanel()->customViewController());
}

const ScreenshotState fullFrame("inspector-full-frame", "a full frame's inspector", [](ScreenshotContext& c) {
    // Only the type is given, which leaves the choice of the frame to addLibraryFrame.
    c.addLibraryFrame(QStringLiteral("Full frame"));
});

const ScreenshotState cornerMoulding("inspector-corner-moulding",
                                     "a moulding with corners, tinted and turned, in its inspector",
                                     [](ScreenshotContext& c) {
                                         c.addLibraryFrame(QStringLiteral("Color Mat"), QStringLiteral("White"));
                                         const GMLayerPtr frame =
                                             c.addLibraryFrame(QStringLiteral("Moulding with corners"));
                                         // The colour and rotation settings are reached through
                                         // the picture frame class, while addLibraryFrame returns
                                         // a general layer. If the layer is of another class, it
                                         // stays as it was added.
                                         if (auto* corner = dynamic_cast<GMPictureFrameLayer*>(frame.get())) {
                                             corner->setColorize(true);
                                             corner->setColorizationColor(QColor(150, 160, 175));
                                             corner->setRotation(1);
                                             corner->setDropShadow(true);
                                         }
                                     });

const ScreenshotState colorMat("inspector-color-mat", "a colour mat's inspector", [](ScreenshotContext& c) {
    const GMLayerPtr mat = c.addLibraryFrame(QStringLiteral("Color Mat"), QStringLiteral("Sage"));
    c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Walnut"));
    if (auto* layer = dynamic_cast<GMColorMatLayer*>(mat.get())) {
        // The bottom is half as wide again as the top, 0.09 against 0.06, so the inspector has
        // unequal widths to show.
        layer->setBottomWidth(0.09);
        layer->setTopWidth(0.06);
    }
    // The moulding was added after the mat, so the mat has to be selected explicitly to bring up
    // its inspector.
    c.select(mat);
});

const ScreenshotState photoCropped("inspector-photo-cropped", "the photo's inspector, cropped on all sides alike",
                                   [](ScreenshotContext& c) {
                                       c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Walnut"));
                                       // Selecting the photo must come first, because inspector()
                                       // returns the controller that belongs to the current
                                       // selection.
                                       c.select(GMLayerPtr(c.document()->docTemplate()->imageLayer()));
                                       if (auto* photo = qobject_cast<GMImageLayerPanelController*>(inspector(c))) {
                                           // The lock goes on before the slider moves, so that the
                                           // one change can carry over to the other sides.
                                           photo->setLockSliders(true);
                                           photo->cropLeftSlider()->setValue(120); // as a drag of the left crop
                                       }
                                   });

const ScreenshotState designSettings("design-settings-shadow",
                                     "DESIGN SETTINGS with the shadow cast to the lower right",
                                     [](ScreenshotContext& c) {
                                         const GMLayerPtr frame =
                                             c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Gold"));
                                         // The shadow is switched on for the single layer, whereas
                                         // its angle and offset below belong to the whole design.
                                         // Both are needed for the picture.
                                         if (auto* moulding = dynamic_cast<GMFrameLayer*>(frame.get()))
                                             moulding->setDropShadow(true);
                                         c.mainLayout()->openDesignSettingsPanel(nullptr);
                                         const auto design = c.document()->docTemplate();
                                         design->setShadowAngle(135);
                                         design->setShadowOffset(0.7);
                                     });

const ScreenshotState imageOverlay("overlay-image", "an image overlay just added, in its controls",
                                   [](ScreenshotContext& c) {
                                       c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Walnut"));
                                       // Added through the controls' own controller, as a user
                                       // would, and left just as that call leaves it.
                                       c.mainLayout()->overlayControlsViewController()->addImageOverlay();
                                   });

const ScreenshotState textOverlay(
    "overlay-text", "a text overlay with a caption from the photo's information", [](ScreenshotContext& c) {
        c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Walnut"));
        GMOverlayControlsViewController* overlays = c.mainLayout()->overlayControlsViewController();
        overlays->addTextOverlay();
        QTextEdit* text = overlays->textView();
        // With everything selected, the insertion replaces whatever text a new overlay starts
        // with. The text ends in a line break, so what follows starts on a line of its own.
        text->selectAll();
        text->textCursor().insertText(QStringLiteral("Evening light\n"));
        // The caption placeholder, from the menu of the photo's information.
        QComboBox* menu = overlays->metadataPopUpButton();
        // The item is found by its label, so its place in the menu may change. Its data holds the
        // number that insertTemplateText expects. If no label contains the word, the text keeps
        // its first line alone.
        for (int i = 0; i < menu->count(); ++i) {
            if (menu->itemText(i).contains(QStringLiteral("caption"), Qt::CaseInsensitive))
                overlays->insertTemplateText(menu->itemData(i).toInt());
        }
        // Size and place are set on the layer itself, after the text is complete.
        if (auto* layer = dynamic_cast<GMTextOverlayLayer*>(overlays->textOverlayLayer().get())) {
            layer->setScale(0.6);
            layer->setPosition({0.5, 0.2});
        }
    });

const ScreenshotState textOverlayOnBlack("overlay-text-on-black", "white overlay text edited on black",
                                         [](ScreenshotContext& c) {
                                             GMOverlayControlsViewController* overlays =
                                                 c.mainLayout()->overlayControlsViewController();
                                             overlays->addTextOverlay();
                                             overlays->backgroundColorButtonClicked();
                                             QTextEdit* text = overlays->textView();
                                             text->selectAll();
                                             text->textCursor().insertText(QStringLiteral("© Gildmark"));
                                             // Inserting text leaves the cursor behind it with
                                             // nothing selected. The second selection makes the
                                             // colour apply to the characters already there and
                                             // not just to text typed next.
                                             text->selectAll();
                                             overlays->textColorWell()->takeColorFromPanel(Qt::white);
                                         });

const ScreenshotState ratioMenu("bottombar-ratio-menu", "the aspect-ratio menu open, 3:2 locked",
                                [](ScreenshotContext& c) {
                                    GMBottomBarViewController* bar = c.mainLayout()->bottomBarViewController();
                                    for (QAction* item : bar->aspectRatioItems()) {
                                        // The item is recognised by its data, not by its label or
                                        // position, and triggered as a click would do it.
                                        if (item->data().toInt() == 4)
                                            item->trigger();
                                    }
                                    bar->setIsLockedAspectRatio(true);
                                    // showMenuInWindow reads the button's place in the window, so
                                    // the new ratio and the lock must have taken effect in the
                                    // bar's layout first.
                                    c.settle();
                                    showMenuInWindow(c, bar->aspectRatioMenu(), bar->aspectRatioPopupButton(), false);
                                });

const ScreenshotState shareMenu("bottombar-share-menu", "the share menu after the picture was rendered",
                                [](ScreenshotContext& c) {
                                    c.addLibraryFrame(QStringLiteral("Moulding"), QStringLiteral("Walnut"));
                                    c.settle();
                                    GMBottomBarViewController* bar = c.mainLayout()->bottomBarViewController();
                                    // The QPointer turns null by itself if the picker is
                                    // destroyed, so a picker that is already gone is not used
                                    // below.
                                    QPointer<SharingServicePicker> shown;
                                    // Connected before the button is pressed, so that the signal
                                    // is caught even if it comes during the press.
                                    QObject::connect(bar, &GMBottomBarViewController::sharingPickerShown, bar,
                                                     [&shown](SharingServicePicker* picker) { shown = picker; });
                                    bar->shareButtonPressed();
                                    // The picker is announced through the signal, possibly some
                                    // time after the press, so events run until it arrives. After
                                    // 200 rounds the state gives up and the picture shows no menu.
                                    for (int i = 0; i < 200 && !shown; ++i)
                                        c.settle(50);
                                    if (!shown)
                                        return;
                                    // Aligned right, so the menu's right edge meets the share
                                    // button's and the menu extends to the left.
                                    showMenuInWindow(c, shown->menu(), bar->shareButton(), true);
                                });

} // namespace
