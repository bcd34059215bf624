// The start-up photo: an original landscape rendered here as a camera would
// see it. A mountain lake in late-afternoon light: terrain ray-marched over a
// height field (ridged mountains, forested hills, a stony near shore), lit by
// a low sun with cast shadows and a blue sky, snow and rock by height and
// slope, the water reflecting it all with ripples, clouds, haze growing with
// distance, then a filmic tone curve, lens fall-off and sensor grain. Written
// as a JPEG with EXIF and IPTC fields so the metadata placeholders of text
// overlays show something.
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

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 normalize(V3 a) { return a * (1.f / std::sqrt(dot(a, a))); }
V3 mixed(V3 a, V3 b, float t) { return a + (b - a) * t; }

float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
float smoothstep(float e0, float e1, float x)
{
    const float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3.f - 2.f * t);
}

// Metres: x to the right, y up, z away from the camera. The water lies at y = 0.
class Scene {
public:
    Scene()
        : m_noise(2026)
        , m_grid(size_t(kGrid) * size_t(kGrid))
    {
        ForEachRow(kGrid, [this](int j) {
            for (int i = 0; i < kGrid; ++i)
                m_grid[size_t(j) * kGrid + size_t(i)] = broad(kX0 + float(i) * kCell, kZ0 + float(j) * kCell);
        });
    }

    // The land's height with detail down to about `footprint` metres.
    float height(float x, float z, float footprint) const
    {
        float h = coarse(x, z);
        if (footprint < 8.f)
            h += detail(x, z, footprint);
        return h;
    }

    V3 normal(float x, float z, float footprint) const
    {
        const float e = std::max(0.05f, footprint);
        const float hx = height(x + e, z, footprint) - height(x - e, z, footprint);
        const float hz = height(x, z + e, footprint) - height(x, z - e, footprint);
        return normalize({-hx, 2.f * e, -hz});
    }

    float forest(float x, float z, float h) const
    {
        const float patches = m_noise.fbm(x / 260.f + 40.f, z / 260.f, 0, 0, 3);
        return smoothstep(4.f, 14.f, h) * (1.f - smoothstep(520.f, 760.f, h + 80.f * patches))
            * smoothstep(-0.35f, 0.05f, patches) * smoothstep(140.f, 260.f, z);
    }

    const PeriodicNoise& noise() const { return m_noise; }

    // The land without its small detail, and how far the detail reaches above it.
    float broadHeight(float x, float z) const { return coarse(x, z); }
    static constexpr float kDetailReach = 7.5f;

private:
    static constexpr int kGrid = 1024;
    static constexpr float kX0 = -9000.f, kZ0 = -200.f, kCell = 18000.f / float(kGrid);

    // The large forms: mountains behind, hills round a lake basin, the shore.
    float broad(float x, float z) const
    {
        const PeriodicNoise& n = m_noise;
        // Ridged mountains rising behind the lake.
        float ridged = 0.f, amplitude = 0.5f, fx = x / 2600.f, fz = z / 2600.f, weight = 1.f;
        for (int o = 0; o < 7; ++o) {
            float r = 1.f - std::abs(n.noise(fx, fz, 0, 0, 20 + o));
            r *= r;
            r *= weight;
            weight = clamp01(r * 1.6f);
            ridged += r * amplitude;
            amplitude *= 0.5f;
            fx *= 2.03f;
            fz *= 2.03f;
        }
        const float range = smoothstep(3200.f, 7000.f, z + 900.f * n.noise(x / 3000.f, 3.3f, 0, 0, 30));
        const float mountains = 2300.f * ridged - 250.f;
        // Rolling hills all round, lowest in the lake's basin.
        const float hills = 60.f + 190.f * n.fbm(x / 900.f + 7.f, z / 900.f, 0, 0, 5);
        const float bx = (x + 300.f) / 2900.f, bz = (z - 1350.f) / 1850.f;
        const float warp = 0.22f * n.fbm(x / 1400.f + 3.f, z / 1400.f, 0, 0, 3);
        const float basin = smoothstep(1.1f, 0.75f, std::sqrt(bx * bx + bz * bz) + warp);
        float h = hills * (1.f - basin) - 25.f * basin;
        h = h + (std::max(h, mountains) - h) * range;
        // The near shore: a low stony bank just in front of the camera.
        const float shore = smoothstep(55.f, 12.f, z + 12.f * n.fbm(x / 60.f, 9.f, 0, 0, 3));
        h = h * (1.f - shore) + shore * (0.9f + 0.6f * n.fbm(x / 30.f, z / 30.f, 0, 0, 3) - 0.02f * z);
        return h;
    }

    float coarse(float x, float z) const
    {
        const float gx = std::clamp((x - kX0) / kCell, 0.f, float(kGrid - 1) - 0.001f);
        const float gz = std::clamp((z - kZ0) / kCell, 0.f, float(kGrid - 1) - 0.001f);
        const int i = int(gx), j = int(gz);
        const float u = gx - float(i), v = gz - float(j);
        const float* row0 = &m_grid[size_t(j) * kGrid];
        const float* row1 = row0 + kGrid;
        const float a = row0[i] + (row0[i + 1] - row0[i]) * u;
        const float b = row1[i] + (row1[i + 1] - row1[i]) * u;
        return a + (b - a) * v;
    }

    // Rocks, stones and tree crowns, as fine as the pixel needs.
    float detail(float x, float z, float footprint) const
    {
        const PeriodicNoise& n = m_noise;
        float h = 0.f, amplitude = 4.f, scale = 16.f;
        for (int o = 0; o < 9 && scale > footprint * 1.5f; ++o) {
            h += amplitude * n.noise(x / scale, z / scale, 0, 0, 40 + o);
            amplitude *= 0.45f;
            scale *= 0.5f;
        }
        // Cracks and grain in the stone of the near bank.
        if (z < 140.f && footprint < 0.1f)
            h -= 0.06f * (1.f - std::abs(n.noise(x / 0.5f, z / 0.5f, 0, 0, 60))) * smoothstep(140.f, 80.f, z);
        return h;
    }

    PeriodicNoise m_noise;
    std::vector<float> m_grid;
};

struct Light {
    V3 sun = normalize({-0.85f, 0.36f, 0.25f}); // low, from the left, a little ahead
    V3 sunColour = {3.2f, 2.55f, 1.85f};
    V3 skyZenith = {0.18f, 0.34f, 0.72f};
    V3 skyHorizon = {0.72f, 0.78f, 0.86f};
};

V3 sky(const Light& light, V3 d, const PeriodicNoise& n)
{
    const float up = std::max(0.f, d.y);
    V3 c = mixed(light.skyHorizon, light.skyZenith, std::pow(up, 0.45f));
    // Warmth towards the sun's side, even though the sun is behind us.
    const float towards = std::max(0.f, dot(d, light.sun));
    c = c + V3{0.25f, 0.16f, 0.05f} * (std::pow(towards, 4.f) * 0.6f);
    // Clouds on a layer 2500 m up, lit on their sun side, fading into the haze.
    if (d.y > 0.01f) {
        const float t = 2500.f / d.y;
        const float cx = d.x * t, cz = d.z * t;
        const float density = n.fbm(cx / 2200.f + 5.f, cz / 1400.f, 0, 0, 6, 0.55f);
        const float cover = smoothstep(0.05f, 0.45f, density);
        if (cover > 0.f) {
            const float lit = clamp01(0.5f + 1.8f * (density - n.fbm((cx + 300.f) / 2200.f + 5.f, (cz - 200.f) / 1400.f, 0, 0, 4, 0.55f)));
            const V3 cloud = mixed(V3{0.55f, 0.58f, 0.66f}, V3{1.25f, 1.15f, 1.02f}, lit);
            const float haze = std::exp(-t / 40000.f);
            c = mixed(c, mixed(light.skyHorizon, cloud, haze), cover * 0.92f);
        }
    }
    return c;
}

// Distance along the ray to the land (or -1): marched on the height field,
// then refined where the steps crossed the surface.
float hitLand(const Scene& scene, V3 o, V3 d, float far, float pixelAngle, float start)
{
    float t = start, previous = start;
    for (int i = 0; i < 500 && t < far; ++i) {
        const V3 p = o + d * t;
        // Well above the land only its broad form matters: cheap steps.
        const float clearance = p.y - scene.broadHeight(p.x, p.z) - Scene::kDetailReach;
        if (clearance > 0.002f * t) {
            previous = t;
            t += std::max(0.02f + 0.002f * t, 0.5f * clearance);
            continue;
        }
        const float gap = p.y - scene.height(p.x, p.z, t * pixelAngle);
        if (gap < 0.002f * t) {
            float lo = previous, hi = t;
            for (int k = 0; k < 8; ++k) {
                const float mid = 0.5f * (lo + hi);
                const V3 q = o + d * mid;
                (q.y - scene.height(q.x, q.z, mid * pixelAngle) < 0.f ? hi : lo) = mid;
            }
            return hi;
        }
        previous = t;
        t += std::max(0.02f + 0.002f * t, 0.45f * gap);
    }
    return -1.f;
}

float sunShadow(const Scene& scene, const Light& light, V3 p, float footprint, int steps)
{
    float lit = 1.f, t = 2.f + 4.f * footprint;
    for (int i = 0; i < steps && t < 6000.f; ++i) {
        const V3 q = p + light.sun * t;
        // Nearby stones shade each other; further off only the land's forms count.
        const float ground = t < 40.f ? scene.height(q.x, q.z, std::max(footprint, t * 0.01f))
                                      : scene.broadHeight(q.x, q.z);
        const float gap = q.y - ground;
        lit = std::min(lit, clamp01(8.f * gap / t));
        if (lit <= 0.f)
            break;
        t += std::max(1.f + 0.06f * t, 0.6f * gap);
    }
    return lit;
}

// Seen in the water (reflected) the shadows need less care.
V3 shadeLand(const Scene& scene, const Light& light, V3 p, float footprint, V3 view, bool reflected)
{
    const PeriodicNoise& n = scene.noise();
    const V3 N = scene.normal(p.x, p.z, footprint);
    const float slope = 1.f - N.y;
    const float h = p.y;
    // Materials: rock, alpine grass, forest, snow, the stony shore.
    const float grain = n.fbm(p.x / 9.f, p.z / 9.f, 0, 0, 3);
    V3 rock = mixed(V3{0.16f, 0.15f, 0.14f}, V3{0.30f, 0.27f, 0.24f}, clamp01(0.5f + grain));
    rock = rock * (0.85f + 0.3f * clamp01(0.5f + n.fbm(p.x / 90.f, p.y / 25.f, 0, 0, 3)));
    const V3 grass = mixed(V3{0.16f, 0.22f, 0.07f}, V3{0.30f, 0.33f, 0.12f}, clamp01(0.5f + grain));
    V3 c = mixed(grass, rock, smoothstep(0.25f, 0.5f, slope + 0.1f * grain));
    const float forest = scene.forest(p.x, p.z, h) * (1.f - smoothstep(0.45f, 0.7f, slope));
    if (forest > 0.f) {
        const float crowns = n.noise(p.x / 4.5f, p.z / 4.5f, 0, 0, 70);
        const V3 trees = V3{0.035f, 0.065f, 0.03f} * (0.45f + 1.1f * clamp01(0.5f + crowns));
        c = mixed(c, trees, forest);
    }
    const float snowLine = 1250.f + 120.f * n.fbm(p.x / 400.f, p.z / 400.f, 0, 0, 4);
    const float snow = smoothstep(snowLine, snowLine + 140.f, h) * (1.f - smoothstep(0.55f, 0.75f, slope + 0.15f * grain));
    c = mixed(c, V3{0.92f, 0.93f, 0.96f}, snow);
    if (p.z < 140.f) {
        // The near bank: grey granite, speckled, with dark creases and pale lichen.
        const float speckle = n.noise(p.x / 0.012f, p.z / 0.012f + p.y / 0.012f, 0, 0, 61);
        const float crease = 1.f - std::abs(n.fbm(p.x / 0.6f, (p.z + p.y) / 0.6f, 0, 0, 3));
        const float lichen = smoothstep(0.25f, 0.5f, n.fbm(p.x / 0.25f + 9.f, (p.z + p.y) / 0.25f, 0, 0, 3));
        V3 stone = mixed(V3{0.10f, 0.10f, 0.095f}, V3{0.24f, 0.23f, 0.21f}, clamp01(0.5f + 0.6f * grain + 0.4f * speckle));
        stone = stone * (1.f - 0.3f * smoothstep(0.85f, 0.97f, crease));
        stone = mixed(stone, V3{0.36f, 0.37f, 0.30f}, 0.5f * lichen);
        const float wet = smoothstep(0.35f, 0.05f, h);
        c = mixed(c, stone * (1.f - 0.45f * wet), smoothstep(140.f, 90.f, p.z));
    }
    const float diffuse = std::max(0.f, dot(N, light.sun));
    const float shadow = diffuse > 0.f ? sunShadow(scene, light, p, footprint, reflected ? 16 : 48) : 0.f;
    const float skyLight = 0.5f + 0.5f * N.y;
    const float bounce = 0.5f - 0.5f * N.y;
    V3 lightIn = light.sunColour * (diffuse * shadow) + V3{0.30f, 0.40f, 0.62f} * (0.55f * skyLight)
        + V3{0.20f, 0.17f, 0.12f} * (0.25f * bounce);
    // Snow glints a little where it faces the light.
    V3 out = c * lightIn;
    const V3 half = normalize(light.sun - view);
    out = out + light.sunColour * (0.08f * snow * shadow * std::pow(std::max(0.f, dot(N, half)), 30.f));
    return out;
}

// Haze between the camera and a point t metres away.
V3 haze(const Light& light, V3 colour, V3 d, float t)
{
    const float amount = 1.f - std::exp(-t * 0.00005f);
    const float towards = std::max(0.f, dot(d, light.sun));
    const V3 air = mixed(V3{0.58f, 0.66f, 0.78f}, V3{0.85f, 0.76f, 0.62f}, std::pow(towards, 3.f) * 0.6f);
    return mixed(colour, air, amount);
}

V3 trace(const Scene& scene, const Light& light, V3 o, V3 d, float pixelAngle, int bounce)
{
    const float far = 30000.f;
    const float water = d.y < 0.f ? -o.y / d.y : -1.f;
    const float land = hitLand(scene, o, d, water > 0.f ? std::min(far, water + 1.f) : far, pixelAngle, 0.5f);
    if (land > 0.f && (water < 0.f || land < water)) {
        const V3 p = o + d * land;
        return haze(light, shadeLand(scene, light, p, land * pixelAngle, d, bounce > 0), d, land);
    }
    if (water > 0.f) {
        const PeriodicNoise& n = scene.noise();
        const V3 p = o + d * water;
        // Ripples: small waves, smoothed out where a pixel covers many of them.
        const float footprint = water * pixelAngle;
        const float fade = 1.f / (1.f + footprint * 6.f);
        const float wx = n.fbm(p.x / 3.f, p.z / 1.2f, 0, 0, 4) - n.fbm((p.x + 0.2f) / 3.f, p.z / 1.2f, 0, 0, 4);
        const float wz = n.fbm(p.x / 3.f, p.z / 1.2f, 0, 0, 4) - n.fbm(p.x / 3.f, (p.z + 0.2f) / 1.2f, 0, 0, 4);
        const float gust = smoothstep(0.f, 0.45f, n.fbm(p.x / 400.f, p.z / 250.f, 0, 0, 3));
        const float strength = (0.25f + 1.1f * gust) * fade;
        const V3 N = normalize({wx * strength, 1.f, wz * strength});
        V3 r = d - N * (2.f * dot(d, N));
        r.y = std::abs(r.y);
        const float cosine = std::max(0.f, -dot(d, N));
        const float fresnel = 0.02f + 0.98f * std::pow(1.f - cosine, 5.f);
        const V3 reflected = bounce > 0 ? sky(light, r, n) : trace(scene, light, p + V3{0, 0.01f, 0}, r, pixelAngle, 1);
        // The lake's own colour, and its stony bed where it is shallow.
        const float depth = -scene.height(p.x, p.z, std::max(footprint, 0.5f));
        V3 body = V3{0.02f, 0.05f, 0.05f};
        if (depth < 1.5f) {
            const float bed = std::exp(-std::max(0.f, depth) * 2.2f);
            body = mixed(body, V3{0.20f, 0.19f, 0.15f} * 0.9f, bed * (1.f - fresnel));
        }
        return haze(light, mixed(body, reflected, fresnel), d, water);
    }
    return sky(light, d, scene.noise());
}

QImage renderLandscape(int width, int height)
{
    const Scene scene;
    const Light light;
    const V3 camera{-120.f, 7.5f, 0.f};
    const float yaw = 0.06f, pitch = -0.018f;
    const V3 forward = normalize({std::sin(yaw), std::sin(pitch), std::cos(yaw)});
    const V3 right = normalize({forward.z, 0.f, -forward.x});
    const V3 up = {forward.y * right.z - forward.z * right.y, forward.z * right.x - forward.x * right.z,
                   forward.x * right.y - forward.y * right.x};
    const float focal = 1.25f; // about a 35 mm lens on a 3:2 frame
    const float pixelAngle = 2.f / (focal * float(width));
    const PeriodicNoise grain(77);
    QImage image(width, height, QImage::Format_RGB32);
    ForEachRow(height, [&](int y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const float u = (2.f * (float(x) + 0.5f) - float(width)) / float(width);
            const float v = (float(height) - 2.f * (float(y) + 0.5f)) / float(width);
            const V3 d = normalize(forward * focal + right * u + up * v);
            V3 c = trace(scene, light, camera, d, pixelAngle, 0);
            // Exposure, lens fall-off, a filmic curve, then the sensor's grain.
            const float r2 = u * u + v * v * 2.25f;
            c = c * (0.85f * (1.f - 0.22f * r2));
            auto film = [](float x) {
                x = std::max(0.f, x);
                return clamp01((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f));
            };
            const float noise = 0.012f * (grain.random(x, y) - 0.5f + grain.random(x, y, 1) - 0.5f);
            auto byte = [&](float linear) {
                const float srgb = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.f / 2.4f) - 0.055f;
                return int(std::lround(std::clamp(srgb + noise, 0.f, 1.f) * 255.f));
            };
            row[x] = qRgb(byte(film(c.x)), byte(film(c.y)), byte(film(c.z)));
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
        iptc["Iptc.Application2.Headline"] = "Afternoon at the Lake";
        iptc["Iptc.Application2.Caption"] = "Snow-capped peaks and wooded hills above a quiet mountain lake.";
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
