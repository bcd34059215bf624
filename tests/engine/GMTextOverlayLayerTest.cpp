// Geometry in these tests is y-up (origin bottom-left), as in the engine.
#include "GMTextOverlayLayer.h"

#include "DrawingContext.h"
#include "GMImageOverlayLayer.h"
#include "GMTemplate.h"
#include "PointerCursor.h"
#include "QMImage.h"
#include "TestFiles.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TextFont dejaVu(double pixelSize)
{
    return TextFont{QStringLiteral("DejaVu Sans"), pixelSize, QFont::Normal, false};
}

// Every text measures 200 x 50, whatever it says.
QSizeF fixedSize(const AttributedText& text)
{
    return text.isEmpty() ? QSizeF(0, 0) : QSizeF(200, 50);
}

// Ten points per character, 50 high.
QSizeF sizeByLength(const AttributedText& text)
{
    return text.isEmpty() ? QSizeF(0, 0) : QSizeF(10.0 * text.string().size(), 50);
}

// The measure and the text are set before the layer joins the design, so joining is the step that
// fills in processedOverlayString(). Tests that need another order build the layer by hand. The
// design and the caller share ownership of the result.
std::shared_ptr<GMTextOverlayLayer> overlayIn(const GMTemplatePtr& design, const AttributedText& text,
                                              GMTextOverlayLayer::TextMeasure measure = fixedSize)
{
    auto layer = std::make_shared<GMTextOverlayLayer>();
    layer->setTextMeasure(std::move(measure));
    layer->setOverlayText(text);
    design->addTopmostLayer(layer);
    return layer;
}

// The pixels hardly matter; the file name does, since {{File name}} is replaced by it. The suffix
// of the name picks the format. A failed save is only recorded here, and the caller's ASSERT on
// importImage then ends the test.
QString writePhoto(const QString& folder, const QString& name)
{
    QImage pixels(30, 20, QImage::Format_RGB32);
    pixels.fill(Qt::darkBlue);
    const QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(pixels.save(path));
    return path;
}

// Sends the layer through a keyed archive in memory under the given class name and lets the class
// registry build the new one. Null means that the archive could not be read, or that decoding gave
// nothing or a layer of another type. Once there is a decoder, its own message, possibly empty,
// replaces whatever error held.
std::shared_ptr<GMTextOverlayLayer> decoded(const GMTextOverlayLayer& layer, const QString& className,
                                            QString* error = nullptr)
{
    ArchiveEncoder coder(className);
    layer.encodeWithCoder(coder);
    auto decoder = KeyedArchive::rootObject(KeyedArchive::archivedData(coder, QStringLiteral("root")),
                                            QStringLiteral("root"), error);
    if (!decoder)
        return nullptr;
    auto result = std::dynamic_pointer_cast<GMTextOverlayLayer>(GMLayer::archiveClasses().decode(*decoder));
    if (error)
        *error = decoder->errorMessage();
    return result;
}

} // namespace

TEST(GMTextOverlayLayer, StartsEmptyWithoutIconCentredAtFortyPercent)
{
    GMTextOverlayLayer layer;
    EXPECT_TRUE(layer.overlayText().isEmpty());
    EXPECT_FALSE(layer.icon());
    EXPECT_FALSE(layer.processedOverlayString());
    EXPECT_FALSE(layer.stringToDraw());
    // A factor that fits text into a box is not negative, so -1 cannot be mistaken for one that
    // was computed.
    EXPECT_DOUBLE_EQ(layer.lastScale(), -1.0);
    EXPECT_EQ(layer.position(), QPointF(0.5, 0.5));
    EXPECT_DOUBLE_EQ(layer.scale(), 0.4);
    EXPECT_DOUBLE_EQ(layer.opacity(), 1.0);
    // isNull() is stricter than isEmpty(): an empty but non-null name would fail here.
    EXPECT_TRUE(layer.layerName().isNull());
    EXPECT_EQ(layer.className(), QStringLiteral("GMTextOverlayLayer"));
}

// The box is the rectangle times the layer's scale, and one factor, the smaller of the two side
// ratios, enlarges or shrinks the font of each styled run. The two rectangles give different
// factors from the same text.
TEST(GMTextOverlayLayer, ScalesEveryFontToFitTheScaledBox)
{
    auto design = GMTemplate::create();
    AttributedText text(QStringLiteral("Big "), dejaVu(20));
    text.append({QStringLiteral("and small"), dejaVu(10), QColor(Qt::red)});
    text.append({QStringLiteral(" plain")});
    auto layer = overlayIn(design, text);

    // The box is 0.4 of 1000 x 500, that is 400 x 200. The text of 200 x 50 fits with min(400/200,
    // 200/50) = 2 and becomes 400 x 100, centred on (500, 250), hence the corner (300, 200).
    EXPECT_EQ(layer->prepareToDrawInRect(QRectF(0, 0, 1000, 500)), QRectF(300, 200, 400, 100));
    EXPECT_DOUBLE_EQ(layer->lastScale(), 2.0);
    ASSERT_TRUE(layer->stringToDraw());
    // This reference points into the text built for factor 2. The next layout replaces that text,
    // so the last check of the test asks for the runs again.
    const auto& runs = layer->stringToDraw()->runs();
    ASSERT_EQ(runs.size(), 3);
    EXPECT_DOUBLE_EQ(runs[0].font->pixelSize, 40);
    EXPECT_DOUBLE_EQ(runs[1].font->pixelSize, 20);
    EXPECT_EQ(runs[1].color, QColor(Qt::red));
    EXPECT_FALSE(runs[2].font); // unstyled text keeps the default font

    // Now the box is 200 x 400 and the factor min(200/200, 400/50) = 1. The text keeps its 200 x
    // 50 around the centre (250, 500). The font is back at 20, which shows that scaling starts
    // from the typed text and not from the 40 of the previous layout.
    EXPECT_EQ(layer->prepareToDrawInRect(QRectF(0, 0, 500, 1000)), QRectF(150, 475, 200, 50));
    EXPECT_DOUBLE_EQ(layer->lastScale(), 1.0);
    EXPECT_DOUBLE_EQ(layer->stringToDraw()->runs()[0].font->pixelSize, 20);
}

TEST(GMTextOverlayLayer, MeasuresRealTextWithItsOwnFonts)
{
    auto design = GMTemplate::create();
    // This measure asks the text for its real size, so the result depends on the font and only
    // ratios can be checked.
    auto layer = overlayIn(design, AttributedText(QStringLiteral("Gildmark"), dejaVu(24)),
                           [](const AttributedText& t) { return t.size(); });
    const QSizeF natural = AttributedText(QStringLiteral("Gildmark"), dejaVu(24)).size();
    const QRectF box = layer->prepareToDrawInRect(QRectF(0, 0, 1000, 500));
    // The word is much wider than high, so the width limits the factor: 400 points over its
    // natural width. The height has to grow by the same factor.
    const double f = 0.4 * 1000 / natural.width();
    EXPECT_NEAR(box.width(), 400, 1e-9);
    EXPECT_NEAR(box.height(), natural.height() * f, 1e-9);
    // Measuring the enlarged font again does not give exactly the enlarged measure, because glyph
    // advances need not grow in strict proportion. Hence one percent of tolerance here, where the
    // box itself is exact.
    EXPECT_NEAR(layer->stringToDraw()->size().width(), 400, 400 * 0.01);
}

TEST(GMTextOverlayLayer, EmptyOrUnplacedTextHasNoSizeNoHitAndNoDrag)
{
    auto design = GMTemplate::create();
    auto empty = overlayIn(design, AttributedText(), [](const AttributedText& t) { return t.size(); });
    EXPECT_TRUE(empty->prepareToDrawInRect(QRectF(0, 0, 1000, 500)).isEmpty());
    EXPECT_FALSE(empty->stringToDraw());
    // A null rectangle lies at the origin, so a hit test that forgot about empty boxes would most
    // likely answer wrongly at this point.
    EXPECT_FALSE(empty->isHitAtPoint(QPointF(0, 0)));
    // The default position puts the centre of the layer here. With any text the press would start
    // a move.
    empty->mouseDownAtPoint(QPointF(500, 250), {});
    EXPECT_FALSE(empty->isDragging());

    // Outside a design the text is not processed yet.
    GMTextOverlayLayer loose;
    // Even with a measure and a text, a layer outside a design has no processed string, and the
    // layout works from that string. The box is therefore empty and the centre is no hit.
    loose.setTextMeasure(fixedSize);
    loose.setOverlayText(AttributedText(QStringLiteral("x")));
    EXPECT_TRUE(loose.prepareToDrawInRect(QRectF(0, 0, 1000, 500)).isEmpty());
    EXPECT_FALSE(loose.processedOverlayString());
    EXPECT_FALSE(loose.isHitAtPoint(QPointF(500, 250)));
    EXPECT_TRUE(loose.icon()); // the palette still shows what was typed

    // A zero-sized rectangle divides by nothing.
    auto text = overlayIn(design, AttributedText(QStringLiteral("x")));
    EXPECT_TRUE(text->prepareToDrawInRect(QRectF(0, 0, 0, 0)).isEmpty());
}

// The build count tells a reused scaled text from a new one. Each step below changes one input, so
// a wrong count points at the input that was missed or needlessly counted.
TEST(GMTextOverlayLayer, RebuildsTheScaledTextOnlyWhenTheFactorOrTheTextChanges)
{
    auto design = GMTemplate::create();
    auto layer = overlayIn(design, AttributedText(QStringLiteral("x"), dejaVu(12)));
    const QRectF rect(0, 0, 1000, 500);
    layer->prepareToDrawInRect(rect);
    layer->prepareToDrawInRect(rect);
    EXPECT_EQ(layer->stringToDrawBuildCount(), 1);
    // Position and opacity affect where and how the text is drawn, not its font sizes, so the text
    // built for factor 2 is still good.
    layer->setPosition(QPointF(0.2, 0.8));
    layer->setOpacity(0.3);
    layer->prepareToDrawInRect(rect);
    EXPECT_EQ(layer->stringToDrawBuildCount(), 1);
    // The box becomes 500 x 250 and the factor min(500/200, 250/50) = 2.5.
    layer->setScale(0.5);
    layer->prepareToDrawInRect(rect);
    EXPECT_EQ(layer->stringToDrawBuildCount(), 2);
    // The factor is 800 * 0.5 / 200 = 2 again, as in the first build. It still costs a rebuild,
    // because only the latest scaled text is kept.
    layer->prepareToDrawInRect(QRectF(0, 0, 800, 500));
    EXPECT_EQ(layer->stringToDrawBuildCount(), 3);
    // The factor stays 2 and the measure gives the same size for any text, so this rebuild can
    // come only from the new text.
    layer->setOverlayText(AttributedText(QStringLiteral("y"), dejaVu(12)));
    layer->prepareToDrawInRect(QRectF(0, 0, 800, 500));
    EXPECT_EQ(layer->stringToDrawBuildCount(), 4);
}

TEST(GMTextOverlayLayer, FollowsThePhotoImportedIntoTheDesign)
{
    const QString folder = TestFiles::newFolder();
    auto design = GMTemplate::create();
    ASSERT_TRUE(design->importImage(writePhoto(folder, QStringLiteral("first.png"))));
    AttributedText text(QStringLiteral("Shot "), dejaVu(12));
    // The placeholder is a run of its own with its own font and colour, so the test can see that
    // the inserted name takes over the style of the run it replaces.
    text.append({QStringLiteral("{{File name}}"), dejaVu(20), QColor(Qt::blue)});
    auto layer = overlayIn(design, text); // the text was set before the layer joined the design
    ASSERT_TRUE(layer->processedOverlayString());
    EXPECT_EQ(layer->processedOverlayString()->string(), QStringLiteral("Shot first.png"));
    EXPECT_EQ(layer->processedOverlayString()->runs()[1].font, dejaVu(20));
    // The icon shows the text as the canvas draws it, never the placeholder.
    const QImage typedIcon = GMTextOverlayLayer::iconForText(text)->bitmap();
    // Builds the expected icon from the same two runs with the file name typed in place of the
    // placeholder. Icons are compared as whole bitmaps, so fonts and colours have to match as well
    // as the words.
    const auto shownAs = [&](const QString& name) {
        AttributedText shown(QStringLiteral("Shot "), dejaVu(12));
        shown.append({name, dejaVu(20), QColor(Qt::blue)});
        return GMTextOverlayLayer::iconForText(shown)->bitmap();
    };
    ASSERT_TRUE(layer->icon());
    EXPECT_EQ(layer->icon()->bitmap(), shownAs(QStringLiteral("first.png")));
    // Without this check the comparison above would also pass if both texts happened to give the
    // same icon.
    EXPECT_NE(layer->icon()->bitmap(), typedIcon);

    // The spy starts after the first import and the adding of the layer, so it counts only what
    // the second import reports.
    QSignalSpy layerChanged(design.get(), &GMTemplate::layerChanged);
    ASSERT_TRUE(design->importImage(writePhoto(folder, QStringLiteral("second.png"))));
    EXPECT_EQ(layer->processedOverlayString()->string(), QStringLiteral("Shot second.png"));
    // Replacement works on a separate string. The typed text keeps its placeholder, or the second
    // photo could not have been filled in.
    EXPECT_EQ(layer->overlayText(), text);
    // Only a lower bound, as the count may include signals about other layers of the design.
    EXPECT_GE(layerChanged.count(), 1);
    layer->prepareToDrawInRect(QRectF(0, 0, 1000, 500));
    EXPECT_EQ(layer->stringToDraw()->string(), QStringLiteral("Shot second.png"));
    ASSERT_TRUE(layer->icon());
    EXPECT_EQ(layer->icon()->bitmap(), shownAs(QStringLiteral("second.png"))); // the icon follows the photo

    // Once removed, the layer no longer follows the design's photo.
    design->removeLayer(layer);
    ASSERT_TRUE(design->importImage(writePhoto(folder, QStringLiteral("third.png"))));
    // The last replaced text stays after removal; it neither goes back to the placeholder nor
    // becomes empty.
    EXPECT_EQ(layer->processedOverlayString()->string(), QStringLiteral("Shot second.png"));
}

TEST(GMTextOverlayLayer, OutlivesItsDesignSafely)
{
    const QString folder = TestFiles::newFolder();
    std::shared_ptr<GMTextOverlayLayer> layer;
    {
        auto design = GMTemplate::create();
        // The design is destroyed at the end of this block while the test still holds the layer.
        // The layer must then report no design instead of keeping a dangling pointer to the old
        // one.
        layer = overlayIn(design, AttributedText(QStringLiteral("{{File name}}")));
    }
    EXPECT_FALSE(layer->inTemplate());
    auto other = GMTemplate::create();
    other->addTopmostLayer(layer);
    layer->prepareToDrawInRect(QRectF(0, 0, 100, 100));
    // The new design has no photo yet, so the placeholder stays as typed. Importing one replaces
    // it without setting the text again.
    EXPECT_EQ(layer->processedOverlayString()->string(), QStringLiteral("{{File name}}"));
    ASSERT_TRUE(other->importImage(writePhoto(folder, QStringLiteral("late.png"))));
    EXPECT_EQ(layer->processedOverlayString()->string(), QStringLiteral("late.png"));
}

// While a handle is dragged, the proportions come from the typed text, not from the text drawn
// with the photo's values. The two differ strongly here, 130 x 50 against 50 x 50, so using the
// wrong one shows in the vertical position.
TEST(GMTextOverlayLayer, ResizeUsesTheTypedProportionsAndAcceptsScalesDownToFivePercent)
{
    const QString folder = TestFiles::newFolder();
    auto design = GMTemplate::create();
    ASSERT_TRUE(design->importImage(writePhoto(folder, QStringLiteral("a.png"))));
    // Typed: 13 characters (130 x 50); drawn: "a.png" (50 x 50).
    auto layer = overlayIn(design, AttributedText(QStringLiteral("{{File name}}")), sizeByLength);
    // The box is 400 x 200 and the drawn text 50 x 50, so the factor is min(8, 4) = 4 and the
    // result 200 x 200 around (500, 250).
    EXPECT_EQ(layer->prepareToDrawInRect(QRectF(0, 0, 1000, 500)), QRectF(400, 150, 200, 200));

    // The box ends at (600, 350) in y-up coordinates; the handle is hit 5 points outside its upper
    // right corner.
    layer->mouseDownAtPoint(QPointF(605, 355), {}); // handle 0
    ASSERT_TRUE(layer->isDragging());
    layer->mouseDraggedAtPoint(QPointF(655, 355), {});
    // Moving 50 points to the right adds 2 * 50 / 1000 = 0.1 to the scale of 0.4, while the centre
    // moves by half the distance, 25 / 1000 = 0.025.
    EXPECT_NEAR(layer->scale(), 0.5, 1e-12);
    EXPECT_NEAR(layer->position().x(), 0.525, 1e-12);
    // The typed ratio is 130 / 50 = 2.6, so 50 points of width stand for 50 / 2.6 = 19.2 points of
    // height. Half of that over the height of 500 moves the centre up by about 0.0192.
    EXPECT_NEAR(layer->position().y(), 0.5 + 50.0 / 500 * 0.5 / 2.6, 1e-12);
    // Drags are measured from the point of the press, not from the previous drag: 0.4 - 2 * 170 /
    // 1000 = 0.06.
    layer->mouseDraggedAtPoint(QPointF(605 - 170, 355), {}); // 0.06: accepted for text
    EXPECT_NEAR(layer->scale(), 0.06, 1e-12);
    // A refused scale is dropped, not clamped to the nearest limit, so the last accepted 0.06
    // stays.
    layer->mouseDraggedAtPoint(QPointF(605 - 185, 355), {}); // 0.03: refused
    EXPECT_NEAR(layer->scale(), 0.06, 1e-12);
    layer->mouseDraggedAtPoint(QPointF(605 + 325, 355), {}); // 1.05: refused
    EXPECT_NEAR(layer->scale(), 0.06, 1e-12);
    layer->mouseUpAtPoint(QPointF(0, 0), {});
    EXPECT_FALSE(layer->isDragging());

    // A move follows the mouse.
    layer->setPosition(QPointF(0.5, 0.5));
    layer->setScale(0.4);
    // Laid out again so that the press below is tested against the box of the restored position
    // and scale, not the one from before the resize.
    layer->prepareToDrawInRect(QRectF(0, 0, 1000, 500));
    layer->mouseDownAtPoint(QPointF(500, 250), {});
    layer->mouseDraggedAtPoint(QPointF(600, 300), {});
    // The mouse went 100 of 1000 points across and 50 of 500 up, which is 0.1 in each direction
    // from 0.5.
    EXPECT_NEAR(layer->position().x(), 0.6, 1e-12);
    EXPECT_NEAR(layer->position().y(), 0.6, 1e-12);
    layer->mouseUpAtPoint(QPointF(0, 0), {});
    // The cursor shape is shared by the whole test program and the drags may have changed it, so
    // it is put back for later tests.
    PointerCursor::show(PointerCursor::Shape::Arrow);
}

TEST(GMTextOverlayLayer, TextChangesAskForAFullRedrawOfTheLayerAndPlacementForAFastOne)
{
    auto design = GMTemplate::create();
    auto layer = overlayIn(design, AttributedText(QStringLiteral("x")));
    // Created after the layer was added, so the counts below start at zero.
    QSignalSpy layerChanged(design.get(), &GMTemplate::layerChanged);
    layer->setOverlayText(AttributedText(QStringLiteral("y")));
    EXPECT_EQ(layerChanged.count(), 1);
    // After a change of text the design names this layer as the one to redraw in full. The
    // placement changes below move that state on to onlyHQIsTemplate().
    EXPECT_EQ(design->onlyHQLayer(), layer);
    layer->setPosition(QPointF(0.1, 0.1));
    layer->setIsSelected(true);
    // One signal from the text, one from the position and one from the selection.
    EXPECT_EQ(layerChanged.count(), 3);
    EXPECT_TRUE(design->onlyHQIsTemplate());

    // validateValue corrects the variant it is given, 2.0 down to 1.0 and -1.0 up to 0.0. The
    // checks read these variants, not the layer.
    QVariant scale(2.0), opacity(-1.0);
    layer->validateValue(scale, QStringLiteral("scale"));
    layer->validateValue(opacity, QStringLiteral("opacity"));
    EXPECT_DOUBLE_EQ(scale.toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(opacity.toDouble(), 0.0);
}

TEST(GMTextOverlayLayer, ArchivesStyledTextAndReplacesPlaceholdersOnceInADesign)
{
    const QString folder = TestFiles::newFolder();
    AttributedText text(QStringLiteral("By "), dejaVu(14));
    // A fractional size, bold, italic and a half transparent colour differ from the first run in
    // every attribute, so one lost in the archive makes the texts unequal.
    text.append({QStringLiteral("{{File name}}"), TextFont{QStringLiteral("DejaVu Serif"), 18.5, QFont::Bold, true},
                 QColor(200, 10, 10, 128)});
    GMTextOverlayLayer layer;
    layer.setOverlayText(text);
    layer.setPosition(QPointF(0.2, 0.9));
    layer.setScale(0.3);
    layer.setOpacity(0.7);

    // Archives with either class name decode to the same class, and the decoded layer reports the
    // first name in both cases.
    for (const QString& className : {QStringLiteral("GMTextOverlayLayer"), QStringLiteral("GMTextWatermarkLayer")}) {
        QString error;
        auto back = decoded(layer, className, &error);
        ASSERT_TRUE(back) << error.toStdString();
        EXPECT_EQ(back->className(), QStringLiteral("GMTextOverlayLayer"));
        EXPECT_EQ(back->overlayText(), text);
        EXPECT_EQ(back->position(), QPointF(double(0.2), double(0.9)));
        // Scale and opacity pass through the archive as floats. 0.3 comes back as the double
        // nearest to 0.3f, about 0.30000001, and an exact comparison with 0.3 would fail. The
        // position keeps full double precision.
        EXPECT_EQ(back->scale(), double(0.3f));
        EXPECT_EQ(back->opacity(), double(0.7f));
        EXPECT_TRUE(back->icon());
        // Only the typed text is restored. The values are filled in when the layer joins a design,
        // as the rest of the loop shows.
        EXPECT_FALSE(back->processedOverlayString());

        auto design = GMTemplate::create();
        ASSERT_TRUE(design->importImage(writePhoto(folder, QStringLiteral("photo.png"))));
        design->addTopmostLayer(back);
        back->setTextMeasure(fixedSize);
        EXPECT_FALSE(back->prepareToDrawInRect(QRectF(0, 0, 1000, 500)).isEmpty());
        EXPECT_EQ(back->stringToDraw()->string(), QStringLiteral("By photo.png"));
    }
}

TEST(GMTextOverlayLayer, RefusesMalformedArchivedText)
{
    ArchiveEncoder coder(QStringLiteral("GMTextOverlayLayer"));
    coder.encodeFloat(QStringLiteral("scale"), 0.4);
    // The font attribute is the number 12 where a font belongs. The scale before it is valid, so
    // the text alone can make decoding fail.
    coder.encodeAttributedText(QStringLiteral("watermarkText"),
                               {ArchivedTextRun{QStringLiteral("x"), {{QStringLiteral("font"), 12}}}});
    QString error;
    auto decoder = KeyedArchive::rootObject(KeyedArchive::archivedData(coder, QStringLiteral("root")),
                                            QStringLiteral("root"), &error);
    // The archive is well formed as such, so reading its root succeeds; the refusal has to come
    // from the layer's own decoding. The message must name the key at fault.
    ASSERT_TRUE(decoder);
    EXPECT_FALSE(GMLayer::archiveClasses().decode(*decoder));
    EXPECT_TRUE(decoder->failed());
    EXPECT_TRUE(decoder->errorMessage().contains(QStringLiteral("watermarkText")));
}

TEST(GMTextOverlayLayer, RenderCopyDrawsThePhotoValuesWithoutADesign)
{
    const QString folder = TestFiles::newFolder();
    auto design = GMTemplate::create();
    ASSERT_TRUE(design->importImage(writePhoto(folder, QStringLiteral("copy.png"))));
    auto layer = std::make_shared<GMTextOverlayLayer>();
    layer->setOverlayText(AttributedText(QStringLiteral("{{File name}}")));
    design->addTopmostLayer(layer);
    // The copy is not added to any design, and a layer outside a design normally has no processed
    // text and an empty box. It can be drawn only because the replaced text came along with the
    // copy.
    auto copy = std::dynamic_pointer_cast<GMTextOverlayLayer>(layer->copyForRender());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->processedOverlayString());
    EXPECT_EQ(copy->processedOverlayString()->string(), QStringLiteral("copy.png"));
    EXPECT_FALSE(copy->prepareToDrawInRect(QRectF(0, 0, 1000, 500)).isEmpty());
}

TEST(GMTextOverlayLayer, DrawsTheScaledTextFadedInsideItsBox)
{
    auto design = GMTemplate::create();
    auto layer = overlayIn(design, AttributedText(QStringLiteral("HHHH"), dejaVu(20), QColor(Qt::black)),
                           [](const AttributedText& t) { return t.size(); });
    layer->setOpacity(0.5);
    // The bitmap starts fully transparent, so each pixel with some alpha was drawn by the layer.
    QImage bitmap(400, 200, QImage::Format_ARGB32_Premultiplied);
    bitmap.fill(Qt::transparent);
    {
        // The context ends with this block, before the pixels are read, so that painting on the
        // bitmap is finished.
        DrawingContext context(bitmap);
        layer->drawLayerForRect(context, QRectF(0, 0, 400, 200), false, false);
    }
    // In y-up terms QRectF::bottom(), which is y plus height, is the upper edge. That is why 200 -
    // bottom() below gives the first row of the box.
    const QRectF box = layer->lastDrawingRect(); // y-up
    ASSERT_FALSE(box.isEmpty());
    QRect ink;
    int strongest = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) {
            const int alpha = qAlpha(bitmap.pixel(x, y));
            if (alpha > 0)
                ink |= QRect(x, y, 1, 1);
            strongest = std::max(strongest, alpha);
        }
    ASSERT_FALSE(ink.isNull());
    // The stems of the letters are wide enough to cover whole pixels, so the strongest alpha is
    // the opacity itself: 0.5 * 255, about 128.
    EXPECT_NEAR(strongest, 128, 2);
    // The ink lies inside the box (converted to rows counted from the top).
    const QRectF boxDown(box.x(), 200 - box.bottom(), box.width(), box.height());
    // One pixel of margin allows for smoothed edges that spill over the fractional sides of the
    // box.
    EXPECT_TRUE(boxDown.adjusted(-1, -1, 1, 1).contains(QRectF(ink))) << ink.x() << "," << ink.y();
    // Text drawn at its typed size would also lie inside the box; filling most of the width shows
    // that it was scaled.
    EXPECT_GT(ink.width(), box.width() * 0.8);
}

TEST(GMTextOverlayLayer, IconShowsTheTypedTextOnLightGrey)
{
    const auto icon = GMTextOverlayLayer::iconForText(AttributedText(QStringLiteral("{{File name}}"), dejaVu(14)));
    ASSERT_TRUE(icon);
    const QImage& pixels = icon->bitmap();
    ASSERT_EQ(pixels.size(), QSize(76, 76));
    EXPECT_EQ(pixels.pixel(0, 0), qRgb(170, 170, 170));
    EXPECT_EQ(pixels.pixel(75, 75), qRgb(170, 170, 170));
    int dark = 0;
    // Grey levels below 100 count as text, well apart from the background at 170. Such pixels must
    // leave a border of 2 free on each side, so they lie in columns and rows 2 to 73.
    for (int y = 0; y < 76; ++y)
        for (int x = 0; x < 76; ++x)
            if (qGray(pixels.pixel(x, y)) < 100) {
                ++dark;
                EXPECT_TRUE(x >= 2 && x < 74 && y >= 2 && y < 74) << x << "," << y;
            }
    EXPECT_GT(dark, 20);
}

TEST(GMTextOverlayLayer, MovingToAnotherDesignShowsThatDesignsPhoto)
{
    const QString folder = TestFiles::newFolder();
    auto first = GMTemplate::create();
    ASSERT_TRUE(first->importImage(writePhoto(folder, QStringLiteral("first.png"))));
    auto layer = overlayIn(first, AttributedText(QStringLiteral("{{File name}}")));
    layer->prepareToDrawInRect(QRectF(0, 0, 100, 100));
    EXPECT_EQ(layer->stringToDraw()->string(), QStringLiteral("first.png"));

    auto second = GMTemplate::create();
    ASSERT_TRUE(second->importImage(writePhoto(folder, QStringLiteral("second.png"))));
    // The layer leaves the first design before it joins the second, so its placeholder has one
    // photo to follow at a time.
    first->removeLayer(layer);
    second->addTopmostLayer(layer);
    // The rectangle and the measured size are the same as before, so the factor is 0.2 both times.
    // Only the changed text can make the layer drop the scaled text it built for the first design.
    layer->prepareToDrawInRect(QRectF(0, 0, 100, 100));
    EXPECT_EQ(layer->stringToDraw()->string(), QStringLiteral("second.png"));
}

TEST(GMTextOverlayLayer, DesignArchiveKeepsBothOverlaysAndTheirSettings)
{
    const QString folder = TestFiles::newFolder();
    auto design = GMTemplate::create();
    ASSERT_TRUE(design->importImage(writePhoto(folder, QStringLiteral("photo.png"))));
    auto text = overlayIn(design, AttributedText(QStringLiteral("Taken {{File name}}"), dejaVu(16)));
    text->setScale(0.25);
    QImage logo(20, 10, QImage::Format_ARGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(QDir(folder).filePath(QStringLiteral("logo.png"))));
    auto picture = std::make_shared<GMImageOverlayLayer>();
    picture->setImagePath(QDir(folder).filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(picture->loadImage());
    picture->setPosition(QPointF(0.9, 0.1));
    // Added last, so the picture is the topmost layer and comes before the text in layers().
    design->addTopmostLayer(picture);

    QString error;
    auto back = GMTemplate::templateFromVariation(design->dataForArchiving(), &error);
    ASSERT_TRUE(back) << error.toStdString();
    // The list runs from top to bottom: the picture, the text, and below them one layer that
    // neither overlay accounts for.
    ASSERT_EQ(back->layers().size(), 3);
    auto backPicture = std::dynamic_pointer_cast<GMImageOverlayLayer>(back->layers()[0]);
    auto backText = std::dynamic_pointer_cast<GMTextOverlayLayer>(back->layers()[1]);
    ASSERT_TRUE(backPicture);
    ASSERT_TRUE(backText);
    EXPECT_EQ(backPicture->position(), QPointF(0.9, 0.1));
    EXPECT_TRUE(backPicture->image());
    EXPECT_EQ(backText->overlayText(), text->overlayText());
    // 0.25 has an exact float value, so unlike 0.3 it survives the archive unchanged.
    EXPECT_EQ(backText->scale(), double(0.25f));

    // Applied to a design, the text shows that design's photo.
    design->replaceDesignWith(back);
    // The fixed measure belongs to this test and is set anew on the decoded layer, which keeps the
    // layout independent of installed fonts.
    backText->setTextMeasure(fixedSize);
    backText->prepareToDrawInRect(QRectF(0, 0, 1000, 500));
    EXPECT_EQ(backText->stringToDraw()->string(), QStringLiteral("Taken photo.png"));
}
