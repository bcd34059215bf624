// The OVERLAYS panel on a real window: switching the controls, adding and
// editing image and text overlays, the metadata placeholders, and a caption
// from the photo's metadata exported into a JPEG.
#include "ControlsFixture.h"

#include "BundleResources.h"
#include "DrawingContext.h"
#include "GMImageLayer.h"
#include "GMImageOverlayLayer.h"
#include "GMImageView.h"
#include "GMTextOverlayLayer.h"
#include "GMToolbarViewController.h"
#include "GoldenImage.h"
#include "QMImage.h"
#include "QMImageMetadataManager.h"
#include "ScriptedAlertPresenter.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QTextCursor>
#include <QToolButton>

#include <cmath>

namespace {

// Returns the first item whose text contains the given text in any case, or -1 if there is none.
// Callers that pass the result on as a menu index depend on a match.
int comboIndexContaining(QComboBox* combo, const QString& text)
{
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).contains(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

// Saves the document's framed picture as a JPEG of its own size and waits.
QImage exportJpeg(ControlsWindow& w, const QString& name)
{
    const QString path = TestFiles::newFolder(QStringLiteral("export")) + QLatin1Char('/') + name;
    // Empty until the save calls back, which tells "not finished" from "failed". The loop below
    // keeps events running for up to 20 seconds, and a save that never reports counts as failed
    // through value_or(false).
    std::optional<bool> saved;
    w.document->saveToURL(QUrl::fromLocalFile(path), w.design->sizeFromOriginal(), 0, [&](bool ok) { saved = ok; });
    QElapsedTimer timer;
    timer.start();
    while (!saved && timer.elapsed() < 20000)
        runEventLoop(10);
    EXPECT_TRUE(saved.value_or(false)) << name.toStdString();
    // The format is asked of the reader before the picture is decoded. The conversion gives every
    // export the same pixel layout for the comparisons.
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(GMOverlayControls, TheWindowOpensOnTheImageControls)
{
    ControlsWindow w;
    EXPECT_EQ(w.overlays->currentOverlayType(), GMOverlayControlsViewController::ImageOverlay);
    EXPECT_EQ(w.overlays->visibleControlsView(), w.overlays->imageOverlayControlsView());
    GMToolbarViewController* toolbar = w.overlays->toolbarViewController();
    EXPECT_EQ(toolbar->selectedIcon(), 0);
    EXPECT_EQ(toolbar->iconTexts(), (QStringList{"Image", "Text"}));
    EXPECT_EQ(toolbar->iconImageNames(), (QStringList{"Image overlay", "Text overlay"}));
    // Nothing to edit yet.
    EXPECT_FALSE(w.overlays->imageOverlayOpacityTextField()->isEnabled());
    EXPECT_TRUE(w.overlays->addImageOverlayButton()->isEnabled());

    // The strip can be clicked only once its panel is open; until then the test reads the
    // controls' state without any mouse.
    w.layout->openOverlaysPanel(nullptr);
    QWidget* strip = toolbar->view();
    ASSERT_TRUE(strip->isVisible());
    EXPECT_EQ(strip->width(), w.overlays->view()->width()) << "the toolbar spans the panel";
    // A real click at the icon's centre, so the way from the toolbar's hit test to the switched
    // controls is covered, not just a setter.
    QTest::mouseClick(strip, Qt::LeftButton, {}, toolbar->iconRect(1).center().toPoint());
    EXPECT_EQ(toolbar->selectedIcon(), 1);
    EXPECT_EQ(w.overlays->currentOverlayType(), GMOverlayControlsViewController::TextOverlay);
    EXPECT_EQ(w.overlays->visibleControlsView(), w.overlays->textOverlayControlsView());
    // The placeholder menu was made on the first showing of the text controls.
    QComboBox* menu = w.overlays->metadataPopUpButton();
    EXPECT_EQ(menu->itemText(0), QStringLiteral("Select"));
    EXPECT_EQ(menu->itemData(0).toInt(), -1);
    // One item for the title, which carries -1 in place of a tag, and one for each metadata tag. A
    // tag's place in the menu is therefore never 0.
    EXPECT_EQ(menu->count(), 1 + QMImageMetadataManager::tags().size());
    // The label names its icon too.
    QTest::mouseClick(strip, Qt::LeftButton, {}, toolbar->labelRect(0).center().toPoint());
    EXPECT_EQ(w.overlays->visibleControlsView(), w.overlays->imageOverlayControlsView());
    // The OVERLAYS item of the window switches while the panel is open.
    w.layout->openOverlaysPanel(nullptr);
    // The click on the label had brought back the image controls, so opening the already open
    // panel has to give the text controls here. toggleView() then leads back again.
    EXPECT_EQ(w.overlays->currentOverlayType(), GMOverlayControlsViewController::TextOverlay);
    EXPECT_EQ(toolbar->selectedIcon(), 1);
    w.overlays->toggleView(nullptr);
    EXPECT_EQ(w.overlays->visibleControlsView(), w.overlays->imageOverlayControlsView());
    EXPECT_EQ(toolbar->selectedIcon(), 0);
}

TEST(GMOverlayControls, AnAddedImageOverlayShowsThePlaceholderOnTopAndSelected)
{
    // The recorder is in place before the window is made, so that the event of the click below is
    // caught.
    auto events = RecordedEvents::install();
    ControlsWindow w;
    w.layout->openOverlaysPanel(nullptr);
    w.overlays->addImageOverlayButton()->click();
    // The controller hands out a plain layer; the cast gives null for another kind, and the
    // assertion stops the test before it is used.
    const auto overlay = std::dynamic_pointer_cast<GMImageOverlayLayer>(w.overlays->imageOverlayLayer());
    ASSERT_NE(overlay, nullptr);
    // The first entry of layers() is the topmost layer.
    EXPECT_EQ(w.design->layers().first(), overlay);
    EXPECT_EQ(overlay->imagePath(), BundleResources::pathForResource(QStringLiteral("Placeholder.png")));
    ASSERT_NE(overlay->image(), nullptr);
    EXPECT_FALSE(w.overlays->imageOverlayWell()->image().isNull());
    EXPECT_EQ(w.palette->selectedRepresentedObject(), overlay);
    EXPECT_EQ(w.palette->countOfOverlays(), 1);
    EXPECT_EQ(w.openRightPanel(), w.layout->overlaysPanel());
    EXPECT_TRUE(events->events.contains(std::make_pair(QStringLiteral("Overlays"), QStringLiteral("Added Image"))));

    // Opacity and size are percentages.
    EXPECT_EQ(w.overlays->imageOverlayScaleTextField()->text(), QStringLiteral("40"));
    // The field holds a percentage and the layer a fraction: 55 typed in becomes an opacity of
    // 0.55.
    w.overlays->imageOverlayOpacityTextField()->setText(QStringLiteral("55"));
    emit w.overlays->imageOverlayOpacityTextField()->editingFinished();
    EXPECT_DOUBLE_EQ(overlay->opacity(), 0.55);

    // A picture dropped on the well becomes the overlay's.
    const QString logo = writeTestPhoto(80, 40);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(logo)});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.overlays->imageOverlayWell(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.overlays->imageOverlayWell(), &drop);
    // The drop reaches the layer as a path, and the layer's picture is then the file's: 80 x 40,
    // as written above.
    EXPECT_EQ(overlay->imagePath(), logo);
    EXPECT_EQ(overlay->image()->originalSize(), QSizeF(80, 40));
    // A file that is no picture changes nothing.
    w.overlays->updateOverlayImageWithPath(QString());
    EXPECT_EQ(overlay->imagePath(), logo);
}

TEST(GMOverlayControls, ThePictureComesFromTheOpenDialogAndADropWithoutAFileChangesNothing)
{
    ControlsWindow w;
    w.layout->openOverlaysPanel(nullptr);
    // Looks the dialogs up afresh at each call. The count is 1 again after the second click below,
    // so the first dialog must be gone by then and not merely hidden.
    const auto dialogs = [&w] { return w.window->findChildren<QFileDialog*>(); };
    // No image overlay: nothing to choose a picture for, and no field shows a number.
    w.overlays->selectImage();
    EXPECT_TRUE(dialogs().isEmpty());
    EXPECT_TRUE(w.overlays->imageOverlayOpacityTextField()->text().isEmpty());
    EXPECT_TRUE(w.overlays->imageOverlayWell()->image().isNull());

    w.overlays->addImageOverlay();
    const auto overlay = std::dynamic_pointer_cast<GMImageOverlayLayer>(w.overlays->imageOverlayLayer());
    ASSERT_NE(overlay, nullptr);
    const QString upright = writeTestPhoto(60, 90);
    w.overlays->chooseImageButton()->click();
    ASSERT_EQ(dialogs().size(), 1);
    QFileDialog* dialog = dialogs().first();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal) << "a sheet on the window, never a loop of its own";
    dialog->selectFile(upright);
    // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the call
    // through the base still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    runEventLoop(0);
    // Both paths are made canonical, because the dialog may spell the same file differently, for
    // instance through a symbolic link.
    EXPECT_EQ(QFileInfo(overlay->imagePath()).canonicalFilePath(), QFileInfo(upright).canonicalFilePath());
    EXPECT_EQ(overlay->image()->originalSize(), QSizeF(60, 90));
    // The well shows the picture with its longer side 120.
    EXPECT_EQ(w.overlays->imageOverlayWell()->image().deviceIndependentSize(), QSizeF(80, 120));

    // A cancelled dialog changes nothing.
    w.overlays->chooseImageButton()->click();
    ASSERT_EQ(dialogs().size(), 1);
    dialogs().first()->reject();
    runEventLoop(0);
    EXPECT_EQ(QFileInfo(overlay->imagePath()).canonicalFilePath(), QFileInfo(upright).canonicalFilePath());

    // Picture data without a file cannot become the overlay's picture: the
    // overlay keeps its own, and the well shows that one again.
    QImage green(40, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    QMimeData data;
    data.setImageData(green);
    GMImageView* well = w.overlays->imageOverlayWell();
    // The well itself takes the data and returns true; it is the overlay that stays as it was. The
    // well must then be set back, or it would show a picture that the design does not contain.
    ASSERT_TRUE(well->performDragOperation(&data));
    EXPECT_EQ(QFileInfo(overlay->imagePath()).canonicalFilePath(), QFileInfo(upright).canonicalFilePath());
    EXPECT_EQ(well->image().deviceIndependentSize(), QSizeF(80, 120));
    // The size above rules out the green picture as it was dropped, 40 x 40. This point inside the
    // picture also rules out a green one scaled to fit.
    EXPECT_NE(well->image().pixelColor(40, 60), QColor(Qt::green));
}

TEST(GMOverlayControls, AnAddedTextOverlaySaysOverlayAndItsPaletteIconFollowsTheText)
{
    ControlsWindow w;
    w.overlays->addTextOverlay();
    const auto overlay = std::dynamic_pointer_cast<GMTextOverlayLayer>(w.overlays->textOverlayLayer());
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->overlayText(), AttributedText(QStringLiteral("Overlay"), TextFont::defaultFont()));
    EXPECT_EQ(w.palette->selectedRepresentedObject(), overlay);
    EXPECT_EQ(w.overlays->visibleControlsView(), w.overlays->textOverlayControlsView());
    EXPECT_EQ(w.overlays->textView()->toPlainText(), QStringLiteral("Overlay"));

    // Both icons are drawn from the layer directly and at the same size, so a difference between
    // them can come only from the text typed in between.
    const QImage iconBefore = GMLayersPaletteController::iconForLayer(*overlay, QSizeF(76, 76));
    // The caret goes to the end first, so the typed keys follow "Overlay". They pass through the
    // view's key handling, and the layer has the new text right after them.
    w.overlays->textView()->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.overlays->textView(), QStringLiteral(" text"));
    EXPECT_EQ(overlay->overlayText(), AttributedText(QStringLiteral("Overlay text"), TextFont::defaultFont()));
    const QImage iconAfter = GMLayersPaletteController::iconForLayer(*overlay, QSizeF(76, 76));
    EXPECT_NE(iconBefore, iconAfter);

    // The background button alternates, and its swatch shows what the next click gives.
    EXPECT_FALSE(w.overlays->isBlackBackground());
    EXPECT_EQ(w.overlays->backgroundButtonSwatchColor(), QColor(Qt::black));
    w.overlays->backgroundColorButton()->click();
    EXPECT_TRUE(w.overlays->isBlackBackground());
    // Base and text colour swap together; black text on the black base could not be read.
    EXPECT_EQ(w.overlays->textView()->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(w.overlays->textView()->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(w.overlays->backgroundButtonSwatchColor(), QColor(Qt::white));
    w.overlays->backgroundColorButton()->click();
    EXPECT_EQ(w.overlays->textView()->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(w.overlays->backgroundButtonSwatchColor(), QColor(Qt::black));
    // Colourless text is still drawn black: the text view's colours are its own.
    EXPECT_EQ(overlay->overlayText(), AttributedText(QStringLiteral("Overlay text"), TextFont::defaultFont()));
}

// With nothing of a kind to edit, a one-line hint stands where the controls
// would be (no blank, disabled fields); adding an overlay brings them.
TEST(GMOverlayControls, WithNothingToEditAHintStandsInForTheControls)
{
    ControlsWindow w;
    w.layout->openOverlaysPanel(nullptr);
    QWidget* imageView = w.overlays->imageOverlayControlsView();
    QWidget* textView = w.overlays->textOverlayControlsView();
    ASSERT_NE(w.overlays->imageHint(), nullptr);
    ASSERT_NE(w.overlays->textHint(), nullptr);
    // Only one of the two controls views shows at a time. isVisibleTo() asks within each view, so
    // the hidden one can be checked without switching to it.
    EXPECT_TRUE(w.overlays->imageHint()->isVisibleTo(imageView));
    EXPECT_FALSE(w.overlays->imageOverlayOpacityTextField()->isVisibleTo(imageView));
    EXPECT_FALSE(w.overlays->imageOverlayWell()->isVisibleTo(imageView));
    EXPECT_TRUE(w.overlays->addImageOverlayButton()->isVisibleTo(imageView));
    EXPECT_TRUE(w.overlays->textHint()->isVisibleTo(textView));
    EXPECT_FALSE(w.overlays->textView()->isVisibleTo(textView));
    EXPECT_FALSE(w.overlays->backgroundColorButton()->isVisibleTo(textView));
    // Plain text keeps Qt from reading the hint as markup.
    EXPECT_EQ(w.overlays->imageHint()->textFormat(), Qt::PlainText);

    w.overlays->addImageOverlay();
    EXPECT_FALSE(w.overlays->imageHint()->isVisibleTo(imageView));
    EXPECT_TRUE(w.overlays->imageOverlayOpacityTextField()->isVisibleTo(imageView));
    EXPECT_TRUE(w.overlays->imageOverlayWell()->isVisibleTo(imageView));
    EXPECT_TRUE(w.overlays->textHint()->isVisibleTo(textView)) << "still no text overlay";

    // Taking the overlay out through the palette must reach the controls as well: the hint returns
    // without the panel being opened again.
    ASSERT_TRUE(w.palette->removeLayer(w.overlays->imageOverlayLayer()));
    EXPECT_TRUE(w.overlays->imageHint()->isVisibleTo(imageView));
    EXPECT_FALSE(w.overlays->imageOverlayOpacityTextField()->isVisibleTo(imageView));
}

// The background button says what a click does: its title and its swatch
// name the background the next click gives, never the one shown now.
TEST(GMOverlayControls, TheBackgroundButtonSaysWhatAClickDoes)
{
    ControlsWindow w;
    w.overlays->addTextOverlay();
    QToolButton* button = w.overlays->backgroundColorButton();
    // A fresh window edits on white, so the button offers black; after the click the roles are
    // reversed. Title and swatch have to change together.
    EXPECT_EQ(w.overlays->textView()->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(button->text(), QStringLiteral("Edit on black"));
    EXPECT_EQ(w.overlays->backgroundButtonSwatchColor(), QColor(Qt::black));
    button->click();
    EXPECT_EQ(w.overlays->textView()->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(button->text(), QStringLiteral("Edit on white"));
    EXPECT_EQ(w.overlays->backgroundButtonSwatchColor(), QColor(Qt::white));
}

TEST(GMOverlayControls, PlaceholdersGoInAtTheCaretAndSelectInsertsNothing)
{
    auto events = RecordedEvents::install();
    ControlsWindow w;
    w.overlays->addTextOverlay();
    const auto overlay = std::dynamic_pointer_cast<GMTextOverlayLayer>(w.overlays->textOverlayLayer());
    QTextEdit* text = w.overlays->textView();
    // textCursor() returns a copy. Moving it has no effect on the view until it is put back with
    // setTextCursor().
    QTextCursor caret = text->textCursor();
    caret.setPosition(4); // "Over|lay"
    text->setTextCursor(caret);
    QComboBox* menu = w.overlays->metadataPopUpButton();
    // activated is the signal for a choice made by the user, and setting the index from code does
    // not emit it, so the test emits it directly.
    emit menu->activated(0); // "Select"
    EXPECT_EQ(overlay->overlayText().string(), QStringLiteral("Overlay"));
    EXPECT_FALSE(events->events.contains(std::make_pair(QStringLiteral("Overlays"), QStringLiteral("Added Template Text"))));
    const int caption = comboIndexContaining(menu, QStringLiteral("IPTC caption"));
    // Greater than 0 rules out both "not found" (-1) and the title item.
    ASSERT_GT(caption, 0);
    emit menu->activated(caption);
    // The placeholder goes in at position 4 and does not replace anything: "Over" stays before it
    // and "lay" after it.
    EXPECT_EQ(overlay->overlayText().string(), QStringLiteral("Over{{IPTC caption}}lay"));
    EXPECT_EQ(menu->currentIndex(), 0) << "the pop-up shows its title again";
    EXPECT_TRUE(events->events.contains(std::make_pair(QStringLiteral("Overlays"), QStringLiteral("Added Template Text"))));
}

TEST(GMOverlayControls, AClickOnAnotherOverlayEditsAndSelectsThatOneNeverTheOneBefore)
{
    ControlsWindow w;
    auto textB = std::make_shared<GMTextOverlayLayer>();
    textB->setOverlayText(AttributedText(QStringLiteral("B")));
    auto textC = std::make_shared<GMTextOverlayLayer>();
    textC->setOverlayText(AttributedText(QStringLiteral("C")));
    auto imageA = std::make_shared<GMImageOverlayLayer>();
    w.add(textB);
    w.add(textC);
    w.add(imageA);
    // The order matters: C is edited, then the image controls take over, then B is chosen. When
    // the text controls come back they must hold B, not C, which they edited last.
    w.palette->selectLayer(textC); // C edited
    EXPECT_EQ(w.overlays->textOverlayLayer(), textC);
    w.palette->selectLayer(imageA); // the image controls show
    EXPECT_EQ(w.overlays->currentOverlayType(), GMOverlayControlsViewController::ImageOverlay);
    w.palette->selectLayer(textB);
    EXPECT_EQ(w.overlays->textOverlayLayer(), textB);
    EXPECT_EQ(w.palette->selectedRepresentedObject(), textB);
    EXPECT_EQ(w.overlays->textView()->toPlainText(), QStringLiteral("B"));
    // Opening the panel selects the overlay being edited.
    w.layout->openDesignSettingsPanel(nullptr);
    // The photo's layer is not an overlay, so selecting it moves the palette's selection but
    // leaves B as the text being edited. Opening the panel then brings the selection back to B.
    w.palette->selectLayer(GMLayerPtr(w.design->imageLayer()));
    w.layout->openOverlaysPanel(nullptr);
    EXPECT_EQ(w.palette->selectedRepresentedObject(), textB);
}

TEST(GMOverlayControls, AnOverlayTakenOutOfTheDesignIsNoLongerEdited)
{
    ControlsWindow w;
    w.overlays->addTextOverlay();
    // The test keeps its own pointer to the layer. The null below therefore means that the
    // controls let go of it, not that the layer ceased to exist.
    const GMLayerPtr overlay = w.overlays->textOverlayLayer();
    ASSERT_TRUE(w.palette->removeLayer(overlay));
    EXPECT_EQ(w.overlays->textOverlayLayer(), nullptr);
    EXPECT_FALSE(w.overlays->textView()->isEnabled());
    EXPECT_TRUE(w.overlays->textView()->toPlainText().isEmpty());
}

TEST(GMOverlayControls, AnOverlayRefusedWhileTheDesignIsDrawnIsNowhere)
{
    ControlsWindow w;
    QImage picture(100, 100, QImage::Format_ARGB32_Premultiplied);
    DrawingContext context(picture);
    // Starts as true, so false at the end shows both that the callback ran and that the overlay
    // was refused.
    bool added = true;
    // Asked while the design draws (after its first layer).
    w.design->drawToRect(context, QRectF(0, 0, 100, 100), false, false, [&](int done, int) {
        if (done == 1)
            added = w.overlays->addImageOverlay();
        return false;
    });
    EXPECT_FALSE(added);
    // A refusal must not leave anything half done: the design keeps its single layer, the palette
    // counts no overlay, the controls have nothing to edit, and the user is told once.
    EXPECT_EQ(w.design->layers().size(), 1);
    EXPECT_EQ(w.palette->countOfOverlays(), 0);
    EXPECT_EQ(w.overlays->imageOverlayLayer(), nullptr);
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
}

TEST(GMOverlayControls, ACaptionFromThePhotosInformationIsExportedIntoTheJpeg)
{
    const QString photo = writeTestPhoto(600, 400);
    // The caption is written before the window opens the photo, so it is there when the photo's
    // metadata is read.
    ASSERT_TRUE(TestImages::writeMetadata(photo, {{QStringLiteral("Iptc.Application2.Caption"),
                                                   QStringLiteral("Framed at dusk")}}));
    ControlsWindow w(photo);
    w.overlays->addTextOverlay();
    const auto overlay = std::dynamic_pointer_cast<GMTextOverlayLayer>(w.overlays->textOverlayLayer());
    ASSERT_NE(overlay, nullptr);
    QTextEdit* text = w.overlays->textView();
    // The new overlay's own word is removed first; otherwise the placeholder would stand beside
    // "Overlay" and not alone.
    text->selectAll();
    QTest::keyClick(text, Qt::Key_Delete);
    QComboBox* menu = w.overlays->metadataPopUpButton();
    emit menu->activated(comboIndexContaining(menu, QStringLiteral("IPTC caption")));
    EXPECT_EQ(overlay->overlayText().string(), QStringLiteral("{{IPTC caption}}"));
    ASSERT_TRUE(overlay->processedOverlayString().has_value());
    // The layer keeps two forms: overlayText() still holds the placeholder for editing, while the
    // processed string has the photo's caption in its place, in the same font.
    EXPECT_EQ(*overlay->processedOverlayString(),
              AttributedText(QStringLiteral("Framed at dusk"), TextFont::defaultFont()));
    w.overlays->textOverlayScaleTextField()->setText(QStringLiteral("80"));
    emit w.overlays->textOverlayScaleTextField()->editingFinished();
    overlay->setIsSelected(false);

    const QImage captioned = exportJpeg(w, QStringLiteral("captioned.jpg"));
    // The rectangle used for the comparison below is given in pixels of a 600 x 400 picture, so
    // the size has to be right before anything is measured.
    ASSERT_EQ(captioned.size(), QSize(600, 400));
    // The same words typed in as they stand draw the same picture.
    overlay->setOverlayText(AttributedText(QStringLiteral("Framed at dusk"), TextFont::defaultFont()));
    const QImage typed = exportJpeg(w, QStringLiteral("typed.jpg"));
    // And without the overlay the picture differs where the text is.
    ASSERT_TRUE(w.palette->removeLayer(overlay));
    const QImage plain = exportJpeg(w, QStringLiteral("plain.jpg"));
    // Centred on the picture: 60 + 480 / 2 = 300 across and 160 + 80 / 2 = 200 down.
    const QRect band(60, 160, 480, 80); // the text across the middle
    // Neither check is enough alone. Two exports that both lacked the text would match each other,
    // so the second one shows that the caption was drawn. It measures the band only, because the
    // unchanged rest of the photo would pull the mean down.
    EXPECT_LT(GoldenImage::measure(captioned, typed).meanColour, 0.5);
    EXPECT_GT(GoldenImage::measure(captioned, plain, 0, band).meanColour, 8.0);
}
