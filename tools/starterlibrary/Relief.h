#pragma once

#include <QImage>
#include <QPainterPath>

#include <functional>
#include <vector>

// A picture described as a lit surface: per pixel a height (in pixels), a base
// colour, a material and a coverage. Pieces of a frame are modelled in one
// canonical orientation, turned or mirrored as height fields, and only then
// shaded, so every piece of a frame is lit from the same side (the top left).
struct Rgb {
    float r = 0, g = 0, b = 0;
};

inline Rgb mix(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
inline Rgb scaled(Rgb a, float k)
{
    return {a.r * k, a.g * k, a.b * k};
}
Rgb rgb(int hex);

struct Material {
    float metal = 0.f;     // 0 dielectric (wood, paint, paper) .. 1 metal leaf
    float specular = 0.1f; // strength of the highlight
    float gloss = 24.f;    // highlight exponent; for metal, how sharply it mirrors the room
    float reflect = 0.f;   // a clear finish mirroring the room (lacquer, polish), 0..1
};

class Relief {
public:
    Relief(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    float& h(int x, int y) { return m_h[index(x, y)]; }
    float h(int x, int y) const { return m_h[index(x, y)]; }
    Rgb& albedo(int x, int y) { return m_albedo[index(x, y)]; }
    Material& material(int x, int y) { return m_material[index(x, y)]; }
    float& alpha(int x, int y) { return m_alpha[index(x, y)]; }

    // What shades the surface round it, where that differs from its height:
    // a tall ornament standing on a moulding darkens its foot less than a
    // wall as high would. Empty: the height itself.
    std::vector<float>& occluders() { return m_occluders; }
    // The surfaces that cast shadows in the light (carved work standing off
    // its ground), as heights; 0 where nothing casts. Empty: no cast shadows.
    std::vector<float>& casters() { return m_casters; }

    Relief transposed() const;
    Relief mirroredX() const;
    Relief mirroredY() const;

    // The coverage of a path (antialiased), blurred by radius, as 0..1 values.
    std::vector<float> pathMask(const QPainterPath& path, float blurRadius, bool wrapY = false) const;
    // Raises the surface by amount times the blurred coverage of the path.
    void addPathHeight(const QPainterPath& path, float amount, float blurRadius, bool wrapY = false);

    // How far each point stands above (positive) or sinks below (negative)
    // the surface around it, within radius pixels: ridges and recesses.
    std::vector<float> convexity(int radius, bool wrapX, bool wrapY) const;

    // Shades the surface lit from the top left. wrapX/wrapY make gradients
    // and occlusion repeat across that edge (for tiled strips). Recesses
    // deeper than their surroundings (within occlusionRadius pixels) catch
    // less light, by occlusion per pixel of depth.
    QImage shade(bool wrapX, bool wrapY, float occlusion = 0.018f, int occlusionRadius = 15) const;

private:
    size_t index(int x, int y) const { return size_t(y) * size_t(m_width) + size_t(x); }

    int m_width;
    int m_height;
    std::vector<float> m_h;
    std::vector<Rgb> m_albedo;
    std::vector<Material> m_material;
    std::vector<float> m_alpha;
    std::vector<float> m_occluders;
    std::vector<float> m_casters;
};

// Separable box blur repeated three times (close to a Gaussian).
void BlurField(std::vector<float>& field, int width, int height, int radius, bool wrapX, bool wrapY);

// Runs block(row) for every row 0 .. rows-1 on the thread pool, in bands. The
// calling thread takes part, so a pool thread may call it too.
void ForEachRow(int rows, const std::function<void(int row)>& block);
