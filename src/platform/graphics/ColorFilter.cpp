#include "ColorFilter.h"

#include "ParallelWork.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

// The formulas, on unpremultiplied sRGB values c = (r, g, b) from 0 to 1, with
// the Rec. 709 luma L = 0.2125 r + 0.7154 g + 0.0721 b; each filter clamps its
// result to 0..1 and keeps alpha:
//
// CIColorControls (saturation s, brightness b, contrast k), in this order:
//   c = L + s (c - L)          s = 0 gives grey, s = 1 leaves c
//   c = c + b
//   c = (c - 0.5) k + 0.5      contrast scales around middle grey
//
// CIExposureAdjust (EV e): linear light times 2^e, one stop per EV,
//   c = sRGB(linear(c) * 2^e), with the sRGB transfer curve both ways.
//
// CIColorMonochrome (colour t, intensity i): the pixel's luma tints the colour
// and the result is mixed with the pixel by the intensity,
//   m = L t,   c = c + i (m - c)   (i = 0 leaves c, i = 1 gives m)

namespace {

const QString kColorControls = QStringLiteral("CIColorControls");
const QString kExposureAdjust = QStringLiteral("CIExposureAdjust");
const QString kColorMonochrome = QStringLiteral("CIColorMonochrome");
const QString kSaturation = QStringLiteral("inputSaturation");
const QString kBrightness = QStringLiteral("inputBrightness");
const QString kContrast = QStringLiteral("inputContrast");
const QString kEV = QStringLiteral("inputEV");
const QString kColor = QStringLiteral("inputColor");
const QString kIntensity = QStringLiteral("inputIntensity");

constexpr float kLumaR = 0.2125f, kLumaG = 0.7154f, kLumaB = 0.0721f;

double srgbToLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linearToSrgb(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// NaN (from extreme gains such as 0 x infinity) counts as 0, so a table index
// made from the result always stays inside its table.
float clamp01(float v)
{
    return v > 0.0f ? std::min(v, 1.0f) : 0.0f;
}

// A double input as a float, extremes held at the largest finite float.
float finiteFloat(double v)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    return float(std::clamp(v, -kMax, kMax));
}

// A transfer curve sampled on [0, 1] and read with linear interpolation; fine
// enough that the error stays far below one 8-bit step.
template <int N>
struct CurveTable {
    std::array<float, N + 1> samples;
    explicit CurveTable(double (*curve)(double))
    {
        for (int i = 0; i <= N; ++i)
            samples[i] = float(curve(double(i) / N));
    }
    float operator()(float x) const
    {
        x = clamp01(x) * N;
        const int i = std::min(int(x), N - 1);
        const float f = x - float(i);
        return samples[i] + (samples[i + 1] - samples[i]) * f;
    }
};

const CurveTable<1024>& toLinear()
{
    static const CurveTable<1024> table(srgbToLinear);
    return table;
}

const CurveTable<4096>& fromLinear()
{
    static const CurveTable<4096> table(linearToSrgb);
    return table;
}

} // namespace

// The chain reduced to plain numbers, read once before the pixels are touched.
struct ColorFilterPipeline {
    static constexpr int kExposureSteps = 4096;
    struct Step {
        ColorFilter::Kind kind;
        float saturation, brightness, contrast, gain, intensity;
        float tint[3];
        std::shared_ptr<std::vector<float>> exposure; // output for input i / kExposureSteps
    };
    std::vector<Step> steps;
    bool perChannel = true; // every step maps each channel on its own

    explicit ColorFilterPipeline(const std::vector<std::shared_ptr<ColorFilter>>& chain)
    {
        for (const auto& filter : chain) {
            if (!filter)
                continue;
            Step s{filter->m_kind,
                   finiteFloat(filter->m_saturation),
                   finiteFloat(filter->m_brightness),
                   finiteFloat(filter->m_contrast),
                   finiteFloat(std::exp2(filter->m_ev)),
                   float(std::clamp(filter->m_intensity, 0.0, 1.0)),
                   {float(filter->m_color.redF()), float(filter->m_color.greenF()), float(filter->m_color.blueF())},
                   nullptr};
            switch (s.kind) {
            case ColorFilter::Kind::ColorControls:
                if (s.saturation == 1 && s.brightness == 0 && s.contrast == 1)
                    continue;
                perChannel = perChannel && s.saturation == 1;
                break;
            case ColorFilter::Kind::ExposureAdjust:
                if (s.gain == 1)
                    continue;
                s.exposure = std::make_shared<std::vector<float>>(kExposureSteps + 1);
                for (int i = 0; i <= kExposureSteps; ++i)
                    (*s.exposure)[i] = fromLinear()(toLinear()(float(i) / kExposureSteps) * s.gain);
                break;
            case ColorFilter::Kind::ColorMonochrome:
                if (s.intensity == 0)
                    continue;
                perChannel = false;
                break;
            }
            steps.push_back(s);
        }
    }

    // Filters n colours held as three channel arrays, one step at a time
    // over the whole row so the loops stay simple for the compiler.
    void runRow(float* r, float* g, float* b, int n) const
    {
        for (const Step& s : steps) {
            switch (s.kind) {
            case ColorFilter::Kind::ColorControls:
                for (int i = 0; i < n; ++i) {
                    const float luma = kLumaR * r[i] + kLumaG * g[i] + kLumaB * b[i];
                    const float offset = (luma * (1 - s.saturation) + s.brightness - 0.5f) * s.contrast + 0.5f;
                    const float gain = s.saturation * s.contrast;
                    r[i] = clamp01(r[i] * gain + offset);
                    g[i] = clamp01(g[i] * gain + offset);
                    b[i] = clamp01(b[i] * gain + offset);
                }
                break;
            case ColorFilter::Kind::ExposureAdjust: {
                const float* table = s.exposure->data();
                for (float* channel : {r, g, b})
                    for (int i = 0; i < n; ++i)
                        channel[i] = table[int(clamp01(channel[i]) * kExposureSteps + 0.5f)];
                break;
            }
            case ColorFilter::Kind::ColorMonochrome: {
                const float keep = 1 - s.intensity;
                const float tr = s.intensity * s.tint[0], tg = s.intensity * s.tint[1], tb = s.intensity * s.tint[2];
                for (int i = 0; i < n; ++i) {
                    const float luma = kLumaR * r[i] + kLumaG * g[i] + kLumaB * b[i];
                    r[i] = clamp01(r[i] * keep + luma * tr);
                    g[i] = clamp01(g[i] * keep + luma * tg);
                    b[i] = clamp01(b[i] * keep + luma * tb);
                }
                break;
            }
            }
        }
    }

    void apply(QImage& image) const
    {
        if (steps.empty() || image.isNull())
            return;
        if (image.format() != QImage::Format_ARGB32_Premultiplied)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);

        // Unpremultiplied 8-bit value -> filtered 8-bit value, when channels are independent.
        std::array<uint8_t, 256> lut{};
        if (perChannel) {
            std::array<float, 256> r{}, g{}, b{};
            for (int v = 0; v < 256; ++v)
                r[v] = g[v] = b[v] = v / 255.0f;
            runRow(r.data(), g.data(), b.data(), 256);
            for (int v = 0; v < 256; ++v)
                lut[v] = uint8_t(std::lround(r[v] * 255.0f));
        }
        std::array<float, 256> inverseAlpha{};
        for (int a = 1; a < 256; ++a)
            inverseAlpha[a] = 1.0f / float(a);
        const int width = image.width();
        const qsizetype stride = image.bytesPerLine();
        uchar* bits = image.bits();
        auto filterRowByTable = [&](QRgb* line) {
            for (int x = 0; x < width; ++x) {
                const QRgb p = line[x];
                const int a = qAlpha(p);
                if (a == 255) {
                    line[x] = qRgba(lut[qRed(p)], lut[qGreen(p)], lut[qBlue(p)], 255);
                } else if (a != 0) {
                    auto f = [&](int v) {
                        const int plain = std::min(255, (v * 255 + a / 2) / a);
                        return (lut[plain] * a + 127) / 255;
                    };
                    line[x] = qRgba(f(qRed(p)), f(qGreen(p)), f(qBlue(p)), a);
                }
            }
        };
        auto filterRowByChannels = [&](QRgb* line, float* r, float* g, float* b) {
            for (int x = 0; x < width; ++x) {
                const QRgb p = line[x];
                const float inverse = inverseAlpha[qAlpha(p)];
                r[x] = std::min(1.0f, qRed(p) * inverse);
                g[x] = std::min(1.0f, qGreen(p) * inverse);
                b[x] = std::min(1.0f, qBlue(p) * inverse);
            }
            runRow(r, g, b, width);
            for (int x = 0; x < width; ++x) {
                const int a = qAlpha(line[x]);
                if (a == 0)
                    continue;
                const float scale = float(a);
                line[x] = qRgba(int(r[x] * scale + 0.5f), int(g[x] * scale + 0.5f), int(b[x] * scale + 0.5f), a);
            }
        };
        // Bands of rows on the thread pool: frame pictures are large.
        constexpr int kBand = 64;
        RunInParallel(image.height(), kBand, [&](int first, int last) {
            std::vector<float> channels(perChannel ? 0 : size_t(width) * 3);
            for (int y = first; y < last; ++y) {
                auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
                if (perChannel)
                    filterRowByTable(line);
                else
                    filterRowByChannels(line, channels.data(), channels.data() + width, channels.data() + 2 * width);
            }
        });
    }
};

ColorFilter::ColorFilter(Kind kind)
    : m_kind(kind)
{
    setDefaults();
}

std::shared_ptr<ColorFilter> ColorFilter::filterWithName(const QString& name)
{
    if (name == kColorControls)
        return std::shared_ptr<ColorFilter>(new ColorFilter(Kind::ColorControls));
    if (name == kExposureAdjust)
        return std::shared_ptr<ColorFilter>(new ColorFilter(Kind::ExposureAdjust));
    if (name == kColorMonochrome)
        return std::shared_ptr<ColorFilter>(new ColorFilter(Kind::ColorMonochrome));
    return nullptr;
}

QString ColorFilter::name() const
{
    switch (m_kind) {
    case Kind::ColorControls: return kColorControls;
    case Kind::ExposureAdjust: return kExposureAdjust;
    case Kind::ColorMonochrome: return kColorMonochrome;
    }
    return {};
}

QStringList ColorFilter::inputKeys() const
{
    switch (m_kind) {
    case Kind::ColorControls: return {kSaturation, kBrightness, kContrast};
    case Kind::ExposureAdjust: return {kEV};
    case Kind::ColorMonochrome: return {kColor, kIntensity};
    }
    return {};
}

QVariant ColorFilter::value(const QString& key) const
{
    switch (m_kind) {
    case Kind::ColorControls:
        if (key == kSaturation)
            return m_saturation;
        if (key == kBrightness)
            return m_brightness;
        if (key == kContrast)
            return m_contrast;
        break;
    case Kind::ExposureAdjust:
        if (key == kEV)
            return m_ev;
        break;
    case Kind::ColorMonochrome:
        if (key == kColor)
            return m_color;
        if (key == kIntensity)
            return m_intensity;
        break;
    }
    return {};
}

bool ColorFilter::setValue(const QVariant& value, const QString& key)
{
    if (!inputKeys().contains(key))
        return false;
    if (key == kColor) {
        if (value.metaType().id() != QMetaType::QColor || !value.value<QColor>().isValid())
            return false;
        m_color = value.value<QColor>();
        return true;
    }
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || value.metaType().id() == QMetaType::QString)
        return false;
    if (key == kSaturation)
        m_saturation = number;
    else if (key == kBrightness)
        m_brightness = number;
    else if (key == kContrast)
        m_contrast = number;
    else if (key == kEV)
        m_ev = number;
    else if (key == kIntensity)
        m_intensity = number;
    return true;
}

void ColorFilter::setDefaults()
{
    m_saturation = 1;
    m_brightness = 0;
    m_contrast = 1;
    m_ev = 0;
    m_color = QColor::fromRgbF(0.6f, 0.45f, 0.3f);
    m_intensity = 1;
}

std::shared_ptr<ColorFilter> ColorFilter::clone() const
{
    return std::shared_ptr<ColorFilter>(new ColorFilter(*this));
}

void ColorFilter::apply(QImage& image) const
{
    applyChain(image, {clone()});
}

void ColorFilter::applyChain(QImage& image, const std::vector<std::shared_ptr<ColorFilter>>& chain)
{
    ColorFilterPipeline(chain).apply(image);
}
