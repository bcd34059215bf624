#pragma once

#include <QPointF>

#include <vector>

// Raised ornament modelled as swept shapes: a spine with a width and a height
// at every point, rounded across (like a cast or carved leaf), optionally
// with a groove along the spine (the leaf's vein) and notches along its edge.
// Shapes combine by taking the higher surface, so overlapping leaves read as
// lying over one another. Pixel coordinates, y down.
class Carving {
public:
    Carving(int width, int height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    // Height of the ornament above its ground; 0 where there is none.
    float at(int x, int y) const { return m_h[size_t(y) * size_t(m_width) + size_t(x)]; }

    struct Spine {
        std::vector<QPointF> points; // at most half a pixel apart
        std::vector<float> widths;   // half-widths
        std::vector<float> heights;
        std::vector<float> edges; // carved work: the height its edge stands at
    };

    // A leaf or lobe along a cubic Bezier: widest at `widest` (0..1 along
    // it), starting at baseWidth of the full width and ending in a point.
    // notches cut that many notches into its edge, depth a share of the width;
    // lift raises the tip.
    struct Blade {
        QPointF p0, p1, p2, p3;
        float width = 10;
        float height = 10;
        float widest = 0.35f;
        float baseWidth = 0.6f;
        float groove = 0.25f; // depth of the vein, a share of the height
        int notches = 0;
        float notchDepth = 0.35f;
        float lift = 0.f;
    };
    static Spine blade(const Blade& blade);
    // A scroll winding inwards from startAngle (radians, y down) by turns.
    static Spine volute(QPointF centre, float radius, float turns, float startAngle, float width, float height,
                        bool clockwise);

    // Carved work, crisp where the knife leaves it: a finger of a leaf is a
    // pointed blade whose section rises in two slightly hollowed facets to a
    // sharp ridge along its vein, its edge standing off the ground as a cut
    // wall. Heights: the ridge; edges: the top of the wall.
    struct Finger {
        QPointF p0, p1, p2, p3;
        float width = 8; // half-width at its widest
        float ridge = 10;
        float edge = 3;
        float widest = 0.3f;
        float baseWidth = 0.55f;
        float tipRise = 0.f; // the tip curling up off the ground
        int notches = 0;     // teeth along its edge, pointing to its tip
        float notchDepth = 0.4f;
    };
    static Spine finger(const Finger& finger);
    void addCarved(const Spine& spine, float hollow = 1.25f);
    // A gouge cut along the spine, round-bottomed, into the carving only
    // (widths: its half-width, heights: its depth).
    void cut(const Spine& spine);

    void add(const Spine& spine, float groove = 0.f);
    // The same spine mirrored about the diagonal x = y as well.
    void addMirrored(const Spine& spine, float groove = 0.f);
    // A round boss (a bead or pearl).
    void addBoss(QPointF centre, float radius, float height);

    // Softens the edges by about a pixel, against stair steps.
    void soften();

private:
    int m_width;
    int m_height;
    std::vector<float> m_h;
};
