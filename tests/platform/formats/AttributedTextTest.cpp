/*
 * Checks styled text by measuring it, painting it on a white image and looking at the pixels,
 * replacing placeholders in it and sending it through an archive. Sizes are compared with Qt's own
 * font metrics or with each other, so few expectations depend on exact glyph widths. The drawing
 * tests share one order of work: fill the image white, paint, end the painter, then find the box
 * of changed pixels. The archive tests turn the text into plain runs and back, and then feed in
 * runs with a single bad attribute.
 */
#include "AttributedText.h"

#include "KeyedArchive.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

TextFont dejaVu(double pixelSize, int weight = QFont::Normal, bool italic = false)
{
    return TextFont{QStringLiteral("DejaVu Sans"), pixelSize, weight, italic};
}

// The bounding box of every pixel that is not white.
QRect inkBounds(const QImage& image)
{
    // The box starts as a null QRect, and uniting a null rectangle with another gives the other.
    // An all-white image therefore returns a null box, which the callers use to tell whether
    // anything was drawn.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

} // namespace

TEST(AttributedText, FontSizesArePixels)
{
    const AttributedText text(QStringLiteral("Hg"), dejaVu(20));
    QFont reference(QStringLiteral("DejaVu Sans"));
    // The reference font is sized in pixels, so a text that treated its 20 as points would come
    // out taller wherever the resolution is above 72 dots per inch. The tolerance leaves room for
    // a height rounded by up to one pixel.
    reference.setPixelSize(20);
    const QFontMetricsF metrics(reference);
    EXPECT_NEAR(text.size().height(), metrics.ascent() + metrics.descent(), 1.01);
}

TEST(AttributedText, ScalingEveryFontScalesTheNaturalSize)
{
    AttributedText text(QStringLiteral("Hello "), dejaVu(20));
    text.append({QStringLiteral("World"), dejaVu(30, QFont::Bold, true), QColor(Qt::red)});
    const QSizeF natural = text.size();
    // Keeps the ratio below meaningful: a natural width near zero would make the division useless.
    ASSERT_GT(natural.width(), 50);
    for (double factor : {0.5, 2.0, 3.7}) {
        const QSizeF scaled = text.withScaledFonts(factor).size();
        // The width may be off by one percent of the factor, for example 0.037 at 3.7, because
        // glyph advances need not scale exactly. The height gets a fixed allowance of 1.5 pixels
        // instead.
        EXPECT_NEAR(scaled.width() / natural.width(), factor, 0.01 * factor) << factor;
        EXPECT_NEAR(scaled.height(), natural.height() * factor, 1.5) << factor;
    }
}

TEST(AttributedText, RunsWithoutAFontKeepTheDefaultFontWhenScaled)
{
    AttributedText text(QStringLiteral("plain"));
    EXPECT_EQ(text.withScaledFonts(3.0).size(), text.size());
    // Equal size alone would not show that the run still lacks a font; scaling must not write the
    // default font into it.
    EXPECT_EQ(text.withScaledFonts(3.0), text);
}

TEST(AttributedText, EmptyTextHasNoSizeAndDrawsNothing)
{
    const AttributedText empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.size(), QSizeF(0, 0));
    // A font on an empty string does not make the text count as non-empty.
    EXPECT_TRUE(AttributedText(QString(), dejaVu(20)).isEmpty());

    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    // inkBounds counts each pixel that differs from white, so an unfilled image would be reported
    // as ink.
    image.fill(Qt::white);
    QPainter painter(&image);
    empty.draw(painter, QPointF(5, 5));
    empty.drawInRect(painter, QRectF(0, 0, 50, 50));
    painter.end();
    EXPECT_TRUE(inkBounds(image).isNull());
}

TEST(AttributedText, LinesBreakAtLineBreaksOnly)
{
    const AttributedText one(QStringLiteral("first line"), dejaVu(20));
    const AttributedText two(QStringLiteral("first line\nsecond"), dejaVu(20));
    const AttributedText crlf(QStringLiteral("first line\r\nsecond"), dejaVu(20));
    // The second line is the shorter one, so the width has to be that of the first. The height is
    // exactly two single lines, with no extra gap between them.
    EXPECT_DOUBLE_EQ(two.size().width(), one.size().width());
    EXPECT_DOUBLE_EQ(two.size().height(), 2 * one.size().height());
    EXPECT_EQ(crlf, two);
}

TEST(AttributedText, MarkupIsDrawnAsPlainCharacters)
{
    const AttributedText markup(QStringLiteral("<b>bold</b>"), dejaVu(20));
    const AttributedText word(QStringLiteral("bold"), dejaVu(20));
    EXPECT_EQ(markup.string(), QStringLiteral("<b>bold</b>"));
    // The tagged string has 11 characters against 4. If the tags were interpreted, both widths
    // would be about the same and the factor of two would fail.
    EXPECT_GT(markup.size().width(), word.size().width() * 2);
}

TEST(AttributedText, DrawsInItsColourWithinItsNaturalRectangle)
{
    const AttributedText text(QStringLiteral("Hello"), dejaVu(40), QColor(Qt::red));
    const QSizeF size = text.size();
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    text.draw(painter, QPointF(30, 40));
    painter.end();

    const QRect ink = inkBounds(image);
    ASSERT_FALSE(ink.isNull());
    // The allowed box is the natural rectangle grown by one pixel on each side, which leaves room
    // for antialiased edges. The two lower bounds after it catch text drawn much too small.
    EXPECT_TRUE(QRectF(29, 39, size.width() + 2, size.height() + 2).contains(QRectF(ink)));
    EXPECT_GT(ink.width(), size.width() * 0.8);
    EXPECT_GT(ink.height(), size.height() * 0.5);
    bool redFound = false;
    // Pure red needs a pixel fully covered by a glyph, since edge pixels are blended with the
    // white ground. Both loop conditions test the flag, because the next pixel would otherwise
    // overwrite a hit with false.
    for (int y = ink.top(); y <= ink.bottom() && !redFound; ++y)
        for (int x = ink.left(); x <= ink.right() && !redFound; ++x)
            redFound = image.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_TRUE(redFound);
}

TEST(AttributedText, DrawingInARectangleWrapsAndClips)
{
    const AttributedText text(QStringLiteral("one two three four five six"), dejaVu(20));
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The rectangle is too narrow for the sentence on one line and too low for all the wrapped
    // lines, so ink that stays inside it shows both wrapping and clipping.
    const QRectF rect(10, 10, 60, 50);
    text.drawInRect(painter, rect);
    painter.end();
    const QRect ink = inkBounds(image);
    ASSERT_FALSE(ink.isNull());
    EXPECT_TRUE(rect.contains(QRectF(ink)));
    EXPECT_GT(ink.height(), 30); // more than one line
}

TEST(AttributedText, ReplacesEachOccurrenceOnceWithTheAttributesItReplaces)
{
    AttributedText text(QStringLiteral("Shot "), dejaVu(20));
    text.append({QStringLiteral("{{File name}}"), dejaVu(30, QFont::Bold), QColor(Qt::blue)});
    text.append({QStringLiteral(" and {{File name}} {{Caption}}"), dejaVu(20)});
    // One key is the beginning of another, so the longer match has to win whatever order the QHash
    // gives. The caption's value contains two keys, which must stay as they are: inserted text is
    // not searched again.
    const QHash<QString, QString> values{
        {QStringLiteral("{{File name}}"), QStringLiteral("IMG_1234.JPG")},
        {QStringLiteral("{{Caption}}"), QStringLiteral("{{Caption}} {{File name}}")},
        {QStringLiteral("{{File"), QStringLiteral("shorter key")},
    };
    const AttributedText replaced = text.replacingOccurrences(values);
    EXPECT_EQ(replaced.string(),
              QStringLiteral("Shot IMG_1234.JPG and IMG_1234.JPG {{Caption}} {{File name}}"));
    // Replacing keeps the run structure: the blue bold placeholder becomes a blue bold file name
    // in a run of its own, and the two replacements in the last run stay inside that run.
    ASSERT_EQ(replaced.runs().size(), 3);
    EXPECT_EQ(replaced.runs()[1].text, QStringLiteral("IMG_1234.JPG"));
    EXPECT_EQ(replaced.runs()[1].font, dejaVu(30, QFont::Bold));
    EXPECT_EQ(replaced.runs()[1].color, QColor(Qt::blue));
    EXPECT_EQ(text.replacingOccurrences({}), text);
}

TEST(AttributedText, ArchivesAsRunsThroughAKeyedArchive)
{
    AttributedText text(QStringLiteral("Plain "));
    text.append({QStringLiteral("styled"), dejaVu(17.25, QFont::DemiBold, true), QColor(10, 20, 30, 200)});
    text.append({QStringLiteral(" <i>not markup</i>"), dejaVu(12), std::nullopt});

    ArchiveEncoder root(QStringLiteral("Holder"));
    root.encodeAttributedText(QStringLiteral("text"), text.toArchivedRuns());
    const QByteArray data = KeyedArchive::archivedData(root, QStringLiteral("root"));
    QString error;
    auto decoder = KeyedArchive::rootObject(data, QStringLiteral("root"), &error);
    ASSERT_TRUE(decoder) << error.toStdString();
    const auto runs = decoder->decodeAttributedText(QStringLiteral("text"));
    // Decoding reports a problem through the decoder's state, not through the returned runs, so
    // the state has to be checked before the runs are used.
    ASSERT_FALSE(decoder->failed()) << decoder->errorMessage().toStdString();
    const auto back = AttributedText::fromArchivedRuns(runs, &error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(*back, text);
}

TEST(AttributedText, RefusesMalformedArchivedRuns)
{
    const QVariantMap goodFont{{"family", "DejaVu Sans"}, {"size", 12.0}, {"weight", 400}, {"italic", false}};
    // Starts from a fresh copy of the good font, so each case built with it has one fault. An
    // invalid QVariant as value removes the key instead of setting it.
    auto withFont = [&](const char* key, const QVariant& value) {
        QVariantMap font = goodFont;
        if (value.isValid())
            font.insert(key, value);
        else
            font.remove(key);
        return ArchivedTextRun{"a", {{"font", font}}};
    };
    // Types are strict here: a number as a string, a whole number for a bool, a list for a colour
    // and an invalid QColor are all refused, and so is an attribute with an unknown name.
    const ArchivedTextRun cases[] = {
        withFont("size", 0.0),
        withFont("size", -3.0),
        withFont("size", 1e9),
        withFont("size", QStringLiteral("12")),
        withFont("weight", 400.5),
        withFont("weight", 5000),
        withFont("italic", 1),
        withFont("family", QVariant()),
        {"a", {{"font", QStringLiteral("DejaVu Sans")}}},
        {"a", {{"color", QVariantList{1.0, 0.0, 0.0, 1.0}}}},
        {"a", {{"color", QColor()}}},
        {"a", {{"link", QStringLiteral("file:///etc/passwd")}}},
    };
    int index = 0;
    for (const ArchivedTextRun& run : cases) {
        QString error;
        EXPECT_FALSE(AttributedText::fromArchivedRuns({run}, &error)) << index;
        EXPECT_FALSE(error.isEmpty()) << index;
        ++index;
    }
    // No runs at all is a valid text, so the result must hold a value and not be mistaken for a
    // failure.
    EXPECT_TRUE(AttributedText::fromArchivedRuns({}));
}
