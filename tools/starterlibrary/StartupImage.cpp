// The start-up photo: an original landscape rendered here (sky, sun, three
// ranges of hills fading with distance, a lake that mirrors them, a meadow),
// written as a JPEG with EXIF and IPTC fields so the metadata placeholders
// of text overlays show something.
#include "StarterLibrary.h"

#include "Noise.h"

#include <QImage>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cmath>

namespace StarterLibrary {
namespace {

struct Colour {
    float r, g, b;
};

Colour blend(Colour a, Colour b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

QImage renderLandscape(int width, int height)
{
    const PeriodicNoise n(2026);
    QImage image(width, height, QImage::Format_RGB32);
    const float horizon = height * 0.58f;
    const Colour skyTop{0.30f, 0.50f, 0.78f}, skyLow{0.93f, 0.80f, 0.62f};
    const Colour ranges[3] = {{0.55f, 0.60f, 0.72f}, {0.36f, 0.45f, 0.52f}, {0.20f, 0.32f, 0.26f}};
    const float sunX = width * 0.68f, sunY = height * 0.36f;
    // Ridge heights per column for the three ranges, far to near.
    std::vector<float> ridge[3];
    for (int k = 0; k < 3; ++k) {
        ridge[k].resize(size_t(width));
        for (int x = 0; x < width; ++x) {
            const float u = float(x) / float(width);
            // Far ranges stand higher; the near one is low and rolling.
            const float amp = height * (0.13f - 0.035f * float(k));
            ridge[k][size_t(x)] = horizon - height * (0.09f - 0.04f * float(k))
                - amp * (0.5f + 0.5f * n.fbm(u * (2.5f + 2.f * float(k)), 0.5f + float(k) * 3.f, 0, 0, 6, 0.55f));
        }
    }
    auto sceneAbove = [&](int x, float y) {
        // Sky with a warm glow round the sun, then the ranges over it.
        const float t = std::clamp(y / horizon, 0.f, 1.f);
        Colour c = blend(skyTop, skyLow, std::pow(t, 1.4f));
        const float d = std::hypot(float(x) - sunX, y - sunY) / float(height);
        c = blend(c, Colour{1.f, 0.93f, 0.75f}, std::clamp(0.5f * std::exp(-d * 5.f), 0.f, 1.f));
        if (d < 0.035f)
            c = Colour{1.f, 0.97f, 0.88f};
        const float cloud = n.fbm(float(x) / 260.f, y / 70.f, 0, 0, 5);
        if (y < horizon * 0.8f)
            c = blend(c, Colour{0.98f, 0.96f, 0.94f}, std::clamp((cloud - 0.15f) * 1.6f, 0.f, 0.7f) * (1.f - t));
        for (int k = 0; k < 3; ++k)
            if (y >= ridge[k][size_t(x)]) {
                const float shade = 0.9f + 0.1f * n.fbm(float(x) / 40.f, y / 40.f + float(k) * 5.f, 0, 0, 4);
                c = blend(ranges[k], Colour{0.f, 0.f, 0.f}, (1.f - shade) + 0.15f * (y - ridge[k][size_t(x)]) / height);
            }
        return c;
    };
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            Colour c;
            const float fy = float(y);
            if (fy < horizon + height * 0.16f && fy >= horizon) {
                // The lake mirrors the scene above the waterline, rippled and darker.
                const float ripple = 6.f * n.noise(float(x) / 90.f, fy / 6.f, 0, 0, 3);
                const float mirrored = horizon - (fy - horizon) + ripple;
                c = blend(sceneAbove(std::clamp(int(float(x) + ripple), 0, width - 1), mirrored),
                          Colour{0.1f, 0.18f, 0.25f}, 0.3f);
            } else if (fy >= horizon) {
                // Meadow, lit from the left, with grass texture.
                const float grass = n.fbm(float(x) / 6.f, fy / 2.f, 0, 0, 4);
                const float patch = n.fbm(float(x) / 300.f, fy / 80.f, 0, 0, 3);
                c = blend(Colour{0.36f, 0.52f, 0.20f}, Colour{0.62f, 0.66f, 0.28f}, std::clamp(0.5f + patch, 0.f, 1.f));
                c = blend(c, Colour{0.f, 0.f, 0.f}, std::clamp(0.15f - 0.2f * grass, 0.f, 0.4f));
            } else {
                c = sceneAbove(x, fy);
            }
            auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
            row[x] = qRgb(byte(c.r), byte(c.g), byte(c.b));
        }
    }
    return image;
}

} // namespace

QString writeStartupImage(const QString& path)
{
    const QImage image = renderLandscape(2400, 1600);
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
        iptc["Iptc.Application2.Headline"] = "Evening at the Lake";
        iptc["Iptc.Application2.Caption"] = "Hills fading into the evening light over a quiet lake.";
        iptc["Iptc.Application2.ObjectName"] = "Lakeside Evening";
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
