/*
 * Checks the colour filters on small images built in memory, comparing their output with reference
 * formulas worked out here in floating point. Most tests go through filtered(), which makes a
 * filter by name, sets its inputs, applies it to a copy and returns that copy, so the source stays
 * available for comparison. The rest drive filter objects directly, to look at defaults, refused
 * values, cloning, chaining and format conversion. Tolerances follow from 8-bit storage: one level
 * for opaque pixels, more where alpha is low.
 */
#include "ColorFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A premultiplied image of 16 x 150 pixels with many colours and alphas (more
// rows than one band of the parallel pass).
QImage sampleImage()
{
    QImage image(16, 150, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // Rows 0 to 99 are opaque and rows 100 to 149 run from alpha 40 at x = 0 to 235 at x =
            // 15. Tests that read a single low row therefore see opaque pixels only.
            const int a = y < 100 ? 255 : 40 + (x * 13) % 216;
            image.setPixelColor(x, y, QColor((x * 37 + y * 11) % 256, (x * 91 + y * 5) % 256, (y * 7) % 256, a));
        }
    return image;
}

// Inputs are listed as key then value, while setValue() takes the value first. A refused input
// fails the calling test and names the key, so a misspelt key can't pass as a filter left at its
// defaults.
QImage filtered(const QImage& source, const QString& name, std::initializer_list<std::pair<QString, QVariant>> inputs)
{
    auto filter = ColorFilter::filterWithName(name);
    EXPECT_TRUE(filter);
    for (const auto& [key, value] : inputs)
        EXPECT_TRUE(filter->setValue(value, key)) << key.toStdString();
    QImage image = source;
    filter->apply(image);
    return image;
}

// The sRGB decoding curve: a straight line near black, a power of 2.4 above it.
double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so a grey's luma is its own level. They are applied to the encoded
// channel values, without going through linear light.
double luma(const QColor& c)
{
    return 0.2125 * c.redF() + 0.7154 * c.greenF() + 0.0721 * c.blueF();
}

} // namespace

TEST(ColorFilter, FiltersStartWithTheirDefaultInputs)
{
    auto controls = ColorFilter::filterWithName("CIColorControls");
    ASSERT_TRUE(controls);
    EXPECT_EQ(controls->name(), "CIColorControls");
    EXPECT_EQ(controls->value("inputSaturation").toDouble(), 1.0);
    EXPECT_EQ(controls->value("inputBrightness").toDouble(), 0.0);
    EXPECT_EQ(controls->value("inputContrast").toDouble(), 1.0);
    auto exposure = ColorFilter::filterWithName("CIExposureAdjust");
    ASSERT_TRUE(exposure);
    EXPECT_EQ(exposure->value("inputEV").toDouble(), 0.0);
    auto mono = ColorFilter::filterWithName("CIColorMonochrome");
    ASSERT_TRUE(mono);
    const QColor tint = mono->value("inputColor").value<QColor>();
    EXPECT_NEAR(tint.redF(), 0.6, 1e-4); // QColor keeps 16 bits a channel
    EXPECT_NEAR(tint.greenF(), 0.45, 1e-4);
    EXPECT_NEAR(tint.blueF(), 0.3, 1e-4);
    EXPECT_EQ(mono->value("inputIntensity").toDouble(), 1.0);

    // An unknown filter name gives a null result, and a key belonging to another filter reads back
    // as an invalid QVariant.
    EXPECT_FALSE(ColorFilter::filterWithName("CIGaussianBlur"));
    EXPECT_FALSE(controls->value("inputEV").isValid());
}

TEST(ColorFilter, SetValueRefusesUnknownKeysAndWrongKinds)
{
    auto controls = ColorFilter::filterWithName("CIColorControls");
    EXPECT_TRUE(controls->setValue(0.5, "inputSaturation"));
    EXPECT_FALSE(controls->setValue(0.5, "inputEV"));
    EXPECT_FALSE(controls->setValue(QStringLiteral("much"), "inputSaturation"));
    EXPECT_FALSE(controls->setValue(QColor(Qt::red), "inputContrast"));
    // The refused calls above must leave the last accepted value in place.
    EXPECT_EQ(controls->value("inputSaturation").toDouble(), 0.5);
    auto mono = ColorFilter::filterWithName("CIColorMonochrome");
    EXPECT_FALSE(mono->setValue(0.3, "inputColor"));
    EXPECT_TRUE(mono->setValue(QColor(Qt::red), "inputColor"));

    // The clone owns its inputs: resetting the original to 1.0 leaves the copy at 0.5.
    auto copy = controls->clone();
    controls->setDefaults();
    EXPECT_EQ(copy->value("inputSaturation").toDouble(), 0.5);
    EXPECT_EQ(controls->value("inputSaturation").toDouble(), 1.0);
}

TEST(ColorFilter, NeutralInputsChangeNothing)
{
    const QImage source = sampleImage();
    // The comparison is exact, so even the translucent rows may not lose a level to rounding on
    // the way through.
    EXPECT_EQ(filtered(source, "CIColorControls", {}), source);
    EXPECT_EQ(filtered(source, "CIExposureAdjust", {}), source);
    // Intensity has to be set here, because this filter's default of 1 tints fully.
    EXPECT_EQ(filtered(source, "CIColorMonochrome", {{"inputIntensity", 0.0}}), source);
}

TEST(ColorFilter, SaturationZeroGivesGreyAndKeepsAlpha)
{
    const QImage source = sampleImage();
    const QImage grey = filtered(source, "CIColorControls", {{"inputSaturation", 0.0}});
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QColor in = source.pixelColor(x, y);
            const QColor out = grey.pixelColor(x, y);
            ASSERT_EQ(out.alpha(), in.alpha());
            // A premultiplied channel has only as many levels as its alpha, so one stored step is
            // 1 / alpha of the colour. At alpha 40 this allows about 0.066, against 0.006 for an
            // opaque pixel.
            const double tolerance = in.alpha() == 255 ? 1.5 / 255 : 2.5 / in.alpha() + 1.0 / 255;
            EXPECT_NEAR(out.redF(), out.greenF(), tolerance);
            EXPECT_NEAR(out.greenF(), out.blueF(), tolerance);
            EXPECT_NEAR(out.redF(), luma(in), tolerance);
        }
}

TEST(ColorFilter, BrightnessAddsAndContrastScalesAroundMiddleGrey)
{
    struct Case { const char* input; double value; int in; int out; };
    // Brightness adds value * 255: 100 + 51 = 151, and 100 - 127.5 clamps to 0. Contrast scales
    // the distance from 127.5: 160 at 2.0 gives 32.5 * 2 + 127.5 = 192.5, and at 0.0 any level
    // ends at the middle.
    const Case cases[] = {
        {"inputBrightness", 0.2, 100, 151}, {"inputBrightness", -0.5, 100, 0},
        {"inputContrast", 2.0, 64, 0},      {"inputContrast", 2.0, 160, 192},
        {"inputContrast", 0.5, 0, 64},      {"inputContrast", 0.0, 200, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + std::to_string(c.value) + " on " + std::to_string(c.in));
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setPixelColor(0, 0, QColor(c.in, c.in, c.in));
        const QColor out = filtered(image, "CIColorControls", {{c.input, c.value}}).pixelColor(0, 0);
        EXPECT_NEAR(out.red(), c.out, 1);
        EXPECT_EQ(out.red(), out.blue());
    }
}

TEST(ColorFilter, ExposureOneStopDoublesLinearLight)
{
    const QImage source = sampleImage();
    for (double ev : {1.0, -1.0, 0.5}) {
        SCOPED_TRACE(ev);
        const QImage out = filtered(source, "CIExposureAdjust", {{"inputEV", ev}});
        for (int x = 0; x < source.width(); ++x) {
            const QColor a = source.pixelColor(x, 3);
            const QColor b = out.pixelColor(x, 3);
            // Light pushed past white is clipped, so the expected value is capped at 1.
            const double expected = std::min(1.0, srgbToLinear(a.redF()) * std::exp2(ev));
            // One 8-bit step of tolerance, measured in sRGB around the result.
            const double step = srgbToLinear(std::min(1.0, b.redF() + 1.0 / 255)) - srgbToLinear(b.redF());
            // A step in linear light is about 0.0003 near black and 0.009 near white, hence a
            // tolerance measured at the result. When the result is already white the step is 0 and
            // only the 1e-4 remains.
            EXPECT_NEAR(srgbToLinear(b.redF()), expected, 1.01 * step + 1e-4) << a.red();
            EXPECT_EQ(b.alpha(), a.alpha());
        }
    }
}

TEST(ColorFilter, MonochromeTintsByLumaAndMixesByIntensity)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.setPixelColor(0, 0, QColor(200, 100, 50));
    // About 0.461, so the full tint is expected near (0.461, 0.231, 0).
    const double l = luma(QColor(200, 100, 50));
    const QColor full = filtered(image, "CIColorMonochrome", {{"inputColor", QColor::fromRgbF(1, 0.5, 0)}})
                            .pixelColor(0, 0);
    EXPECT_NEAR(full.redF(), l, 1.0 / 255);
    EXPECT_NEAR(full.greenF(), l * 0.5, 1.0 / 255);
    EXPECT_EQ(full.blue(), 0);
    const QColor half = filtered(image, "CIColorMonochrome",
                                 {{"inputColor", QColor::fromRgbF(1, 0.5, 0)}, {"inputIntensity", 0.5}})
                            .pixelColor(0, 0);
    // Halfway between original and tint: red (0.784 + 0.461) / 2 = 0.623, and blue half of 0.196
    // because the tint has none.
    EXPECT_NEAR(half.redF(), (200 / 255.0 + l) / 2, 1.0 / 255);
    EXPECT_NEAR(half.blueF(), 50 / 255.0 / 2, 1.0 / 255);
}

TEST(ColorFilter, ChainRunsInArrayOrder)
{
    auto mono = ColorFilter::filterWithName("CIColorMonochrome");
    auto exposure = ColorFilter::filterWithName("CIExposureAdjust");
    exposure->setValue(1.5, "inputEV");
    const QImage source = sampleImage();

    QImage stepwise = source;
    mono->apply(stepwise);
    exposure->apply(stepwise);
    QImage chained = source;
    // The null entry must be skipped without disturbing its neighbours.
    ColorFilter::applyChain(chained, {mono, nullptr, exposure});
    QImage reversed = source;
    ColorFilter::applyChain(reversed, {exposure, mono});

    int maxDiff = 0;
    for (int x = 0; x < source.width(); ++x) {
        const QColor a = stepwise.pixelColor(x, 10), b = chained.pixelColor(x, 10);
        maxDiff = std::max({maxDiff, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                            std::abs(a.blue() - b.blue())});
    }
    // Running stepwise rounds to 8 bits between the filters, and the exposure then multiplies that
    // error by 2^1.5, about 2.8 in linear light. The two routes may therefore differ slightly.
    EXPECT_LE(maxDiff, 2);
    // Shows that order matters for these inputs, without which the check above would prove little.
    EXPECT_NE(chained, reversed);
}

TEST(ColorFilter, OtherFormatsAreConvertedToPremultipliedArgb)
{
    QImage image(2, 2, QImage::Format_RGB888);
    image.fill(QColor(255, 0, 0));
    auto controls = ColorFilter::filterWithName("CIColorControls");
    controls->setValue(0.0, "inputSaturation");
    controls->apply(image);
    // apply() changes the format of the caller's image, not just its pixels.
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NEAR(image.pixelColor(1, 1).red(), 54, 1); // 0.2125 of full red
}

TEST(ColorFilter, ExtremeFiniteInputsSaturateInsteadOfBreakingTheFilter)
{
    // The columns are black, opaque and half transparent, over more rows than one band.
    QImage image(3, 150, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        image.setPixelColor(0, y, QColor(0, 0, 0));
        image.setPixelColor(1, y, QColor(40, 120, 200));
        image.setPixelColor(2, y, QColor(40, 120, 200, 128));
    }
    // Light multiplied by 2^200 is white wherever there was light; black stays black.
    const QImage bright = filtered(image, "CIExposureAdjust", {{"inputEV", 200.0}});
    EXPECT_EQ(bright.pixelColor(0, 0), QColor(0, 0, 0));
    EXPECT_EQ(bright.pixelColor(1, 0), QColor(255, 255, 255));
    EXPECT_EQ(bright.pixelColor(2, 149).alpha(), 128);
    const QImage dark = filtered(image, "CIExposureAdjust", {{"inputEV", -200.0}});
    EXPECT_EQ(dark.pixelColor(1, 0), QColor(0, 0, 0));

    // Gains far beyond any float: every channel stays a valid value and alpha is kept.
    for (const auto& [key, value] : {std::pair{"inputSaturation", 1e300}, std::pair{"inputContrast", 1e300},
                                     std::pair{"inputBrightness", -1e300}, std::pair{"inputSaturation", -1e300}}) {
        SCOPED_TRACE(key);
        const QImage out = filtered(image, "CIColorControls", {{key, value}});
        for (int x = 0; x < 3; ++x) {
            const QColor c = out.pixelColor(x, 0);
            EXPECT_EQ(c.alpha(), image.pixelColor(x, 0).alpha());
            // In a premultiplied pixel no colour channel may exceed alpha, so clamping to 255
            // alone would not be enough for the column with alpha 128.
            EXPECT_LE(qRed(out.pixel(x, 0)), qAlpha(out.pixel(x, 0)));
        }
    }
}
