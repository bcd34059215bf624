// The start-up photo: an evening sky rendered here as a camera would see it.
// A field of broken cloud catching the low sun, darker and cooler where the
// clouds are thick, bright at their thin edges; a clear band of warm sky
// above the hills; two ranges of hills in silhouette, the far one veiled by
// haze, the near one topped by a line of trees. Then a filmic tone curve,
// lens fall-off and sensor grain. Written as a JPEG with EXIF and IPTC fields
// so the metadata placeholders of text overlays show something.
#include "StarterLibrary.h"

#include "Noise.h"
#include "Relief.h"

#include <QImage>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>
#include <vector>

namespace StarterLibrary {
namespace {

float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
float smoothstep(float e0, float e1, float x)
{
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.f - 2.f * t);
}

struct Colour {
    float r = 0, g = 0, b = 0;
};
Colour operator+(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Colour operator*(Colour a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Colour mixed(Colour a, Colour b, float t) { return a + (b + a * -1.f) * t; }

// Linear light. The sun is low on the left, just under the cloud deck.
float ArtFract(float v) { return v - std::floor(v); }

class EveningSky {
public:
    EveningSky(int width, int height)
        : m_noise(2026)
        , m_width(width)
        , m_height(height)
        , m_horizon(0.86f * float(height))
        , m_focal(1.1f * float(width))
    {
    }

    Colour at(float x, float y, float footprint) const
    {
        const float elevation = (m_horizon - y) / m_focal;   // radians, about
        const float azimuth = (x - 0.5f * float(m_width)) / m_focal;
        return sky(azimuth, elevation, footprint);
    }

    // The hills' outline above the horizon, pixels: the far range and the near one.
    float farRidge(float x) const
    {
        const float u = x / float(m_width);
        return m_horizon - float(m_height) * (0.03f + 0.06f * smoothstep(-0.5f, 0.7f, m_noise.fbm(u * 2.6f + 11.f, 0.5f, 0, 0, 5, 0.5f)));
    }
    float nearRidge(float x) const
    {
        const float u = x / float(m_width);
        const float hill = 0.012f + 0.05f * smoothstep(-0.45f, 0.75f, m_noise.fbm(u * 1.7f + 3.f, 1.5f, 0, 0, 4, 0.45f));
        return m_horizon + float(m_height) * 0.02f - float(m_height) * hill;
    }
    // A stand of spruce along the near ridge: spires of uneven height in
    // tiers of branches, thinning out here and there.
    bool inTrees(float x, float y, float ground) const
    {
        const PeriodicNoise& n = m_noise;
        const float spacing = 0.0036f * float(m_width);
        const int i0 = int(std::floor(x / spacing));
        for (int i = i0 - 5; i <= i0 + 5; ++i) {
            const float stand = smoothstep(-0.5f, 0.3f, n.noise(float(i) * spacing / (0.06f * float(m_width)), 2.5f, 0, 0, 6));
            if (n.random(i, 3, 91) > 0.6f + 0.4f * stand)
                continue;
            const float cx = (float(i) + n.random(i, 1, 91)) * spacing;
            const float r = n.random(i, 2, 91);
            const float h = float(m_height) * (0.008f + 0.024f * r) * (0.75f + 0.5f * stand);
            const float base = ground + 0.004f * float(m_height);
            const float q = (base - y) / h; // 0 at the foot, 1 at the tip
            if (q <= 0.f || q >= 1.f)
                continue;
            const float tiers = 7.f + 5.f * n.random(i, 5, 91);
            const float tier = ArtFract(q * tiers + n.random(i, 6, 91));
            const float halfWidth = h * (0.2f + 0.07f * n.random(i, 4, 91)) * std::pow(1.f - q, 0.95f)
                * (0.62f + 0.38f * tier) * (0.85f + 0.3f * n.random(i, int(q * tiers), 93));
            if (std::abs(x - cx) < halfWidth)
                return true;
        }
        return false;
    }

    Colour hills(float y, bool nearRange, const Colour& behind) const
    {
        // Silhouettes against the bright sky: the far range takes the haze's
        // colour, the near one is almost black with a little sky light.
        (void)behind;
        if (!nearRange)
            return Colour{0.13f, 0.115f, 0.125f};
        const float below = clamp01((y - m_horizon) / (0.2f * float(m_height)));
        return Colour{0.016f, 0.018f, 0.024f} * (1.f - 0.4f * below);
    }

private:
    Colour sky(float azimuth, float elevation, float footprint) const
    {
        const PeriodicNoise& n = m_noise;
        const float sunAzimuth = -0.35f, sunElevation = 0.02f;
        const float dx = azimuth - sunAzimuth, dy = elevation - sunElevation;
        const float fromSun = std::sqrt(dx * dx + dy * dy);
        const float up = std::max(0.f, elevation);
        // Clear sky: warm at the horizon, through pale gold to blue overhead.
        Colour c = mixed(Colour{1.25f, 0.72f, 0.36f}, Colour{0.55f, 0.52f, 0.5f}, smoothstep(0.f, 0.16f, up));
        c = mixed(c, Colour{0.2f, 0.32f, 0.58f}, smoothstep(0.1f, 0.45f, up));
        c = c + Colour{1.1f, 0.6f, 0.25f} * (0.9f * std::exp(-fromSun / 0.18f));
        c = c + Colour{2.f, 1.5f, 0.9f} * std::exp(-fromSun / 0.02f);
        if (elevation <= 0.004f)
            return c;

        // The cloud deck, 2 km up: where this ray meets it, and how many
        // metres one pixel spans there.
        const float distance = 2000.f / std::max(0.012f, elevation);
        const float px = azimuth * distance, pz = distance;
        const float span = footprint * distance / std::max(0.012f, elevation);
        auto density = [&](float x, float z, int octaves) {
            const float wx = 900.f * n.fbm(x / 5200.f + 3.f, z / 5200.f, 0, 0, 3);
            const float wz = 900.f * n.fbm(x / 5200.f + 8.f, z / 5200.f + 2.f, 0, 0, 3);
            const float d = n.fbm((x + wx) / 2600.f, (z + wz) / 1700.f, 0, 0, octaves, 0.56f);
            const float cover = 0.02f + 0.12f * n.fbm(x / 14000.f, z / 9000.f + 5.f, 0, 0, 2);
            return std::max(0.f, d - cover);
        };
        // Fewer octaves where a pixel spans many metres: no sparkle far off.
        const int octaves = std::clamp(int(std::log2(2600.f / std::max(1.f, span))) + 1, 2, 8);
        const float d = density(px, pz, octaves);
        if (d <= 0.f)
            return c;
        const float thickness = smoothstep(0.f, 0.35f, d);
        // Light from the low sun: how much cloud lies between this point and
        // the sun, sampled a few steps towards it.
        float shade = 0.f;
        for (int i = 1; i <= 3; ++i) {
            const float step = 260.f * float(i);
            shade += density(px + step * 1.2f, pz - step * 0.4f, std::min(octaves, 5));
        }
        const float lit = std::exp(-5.5f * shade) ;
        const float edge = 1.f - thickness;
        Colour underside = Colour{0.22f, 0.2f, 0.26f} * (0.7f + 0.6f * up);
        Colour glow = Colour{1.45f, 0.78f, 0.42f} * (0.5f + 0.9f * std::exp(-fromSun / 0.5f));
        Colour cloud = mixed(underside, glow, clamp01(0.25f * edge + 0.9f * lit));
        // Thin edges near the sun shine through.
        cloud = cloud + Colour{1.6f, 1.0f, 0.55f} * (edge * edge * std::exp(-fromSun / 0.25f));
        // Far clouds fade into the haze of the horizon.
        const float haze = std::exp(-distance / 60000.f);
        const float alpha = clamp01(1.f - std::exp(-9.f * d)) * (0.35f + 0.65f * haze);
        return mixed(c, cloud, alpha);
    }

    PeriodicNoise m_noise;
    int m_width, m_height;
    float m_horizon;
    float m_focal;
};

QImage renderLandscape(int width, int height)
{
    const EveningSky scene(width, height);
    const PeriodicNoise grain(77);
    QImage image(width, height, QImage::Format_RGB32);
    const float footprint = 1.f / (1.1f * float(width));
    ForEachRow(height, [&](int y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Four samples a pixel, so the ridge lines and tree tops are smooth.
            Colour c;
            for (int k = 0; k < 4; ++k) {
                const float sx = float(x) + 0.25f + 0.5f * float(k & 1);
                const float sy = float(y) + 0.25f + 0.5f * float(k >> 1);
                Colour s = scene.at(sx, sy, footprint);
                if (sy > scene.farRidge(sx))
                    s = scene.hills(sy, false, s);
                const float ground = scene.nearRidge(sx);
                if (sy > ground || scene.inTrees(sx, sy, ground))
                    s = scene.hills(sy, true, s);
                c = c + s * 0.25f;
            }
            // Exposure, lens fall-off, a filmic curve, then the sensor's grain.
            const float u = (2.f * (float(x) + 0.5f) - float(width)) / float(width);
            const float v = (float(height) - 2.f * (float(y) + 0.5f)) / float(width);
            const float r2 = u * u + v * v * 2.25f;
            c = c * (0.62f * (1.f - 0.2f * r2));
            auto film = [](float x) {
                x = std::max(0.f, x);
                return clamp01((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f));
            };
            const float noise = 0.01f * (grain.random(x, y) - 0.5f + grain.random(x, y, 1) - 0.5f);
            auto byte = [&](float linear) {
                const float srgb = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.f / 2.4f) - 0.055f;
                return int(std::lround(std::clamp(srgb + noise, 0.f, 1.f) * 255.f));
            };
            row[x] = qRgb(byte(film(c.r)), byte(film(c.g)), byte(film(c.b)));
        }
    });
    return image;
}

} // namespace

QString writeStartupImage(const QString& path)
{
    const QImage image = renderLandscape(3000, 2000);
    if (!image.save(path, "JPEG", 90))
        return QStringLiteral("cannot write %1").arg(path);
    try {
        auto file = Exiv2::ImageFactory::open(path.toStdString());
        file->readMetadata();
        Exiv2::ExifData& exif = file->exifData();
        exif["Exif.Image.Make"] = "Gildmark";
        exif["Exif.Image.Model"] = "Studio Render";
        exif["Exif.Image.Artist"] = "Gildmark Studio";
        exif["Exif.Image.Copyright"] = "Gildmark Studio";
        exif["Exif.Image.Orientation"] = uint16_t(1);
        exif["Exif.Photo.DateTimeOriginal"] = "2026:06:21 19:42:00";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
        exif["Exif.Photo.FNumber"] = Exiv2::URational(8, 1);
        exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(100);
        exif["Exif.Photo.FocalLength"] = Exiv2::URational(35, 1);
        Exiv2::IptcData& iptc = file->iptcData();
        iptc["Iptc.Application2.Headline"] = "Evening Over the Hills";
        iptc["Iptc.Application2.Caption"] = "Broken cloud catching the last of the sun above a wooded ridge.";
        iptc["Iptc.Application2.ObjectName"] = "Evening Sky";
        iptc["Iptc.Application2.SubLocation"] = "North Shore";
        iptc["Iptc.Application2.City"] = "Lakeside";
        iptc["Iptc.Application2.CountryName"] = "Nowhere Land";
        iptc["Iptc.Application2.Byline"] = "Gildmark Studio";
        iptc["Iptc.Application2.Copyright"] = "Gildmark Studio";
        iptc["Iptc.Application2.Keywords"] = "landscape";
        file->setExifData(exif);
        file->setIptcData(iptc);
        file->writeMetadata();
    } catch (const Exiv2::Error& e) {
        return QStringLiteral("cannot write metadata into %1: %2").arg(path, QString::fromUtf8(e.what()));
    }
    return {};
}

} // namespace StarterLibrary
