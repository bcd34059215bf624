#pragma once

#include "GMLayer.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QTransform>

#include <functional>
#include <vector>

// Pictures of a design's frames kept between screen draws.
//
// Frames, mats and their shadows are the costly part of a screen draw, and
// they change far less often than the rest: dragging an overlay, panning the
// photo or replacing it with one of the same shape leave them as they were.
// The canvas keeps one picture per run of frame layers that follow each
// other in the stack, drawn into a transparent picture of the canvas's size
// with the canvas's own transform, and draws that picture in their place for
// as long as nothing they depend on changes: the layers and their revisions,
// the rectangle they grow from, the design's shadow settings, the device
// transform and the picture's size. Compositing the kept picture over what
// lies below gives what drawing the frames there gives, because source-over
// compositing is associative; frames that act as masks erase what lies below
// and are drawn every time.
//
// One object per canvas; main thread only.
class GMFrameComposites {
public:
    // What a kept picture of a run depends on besides its layers.
    struct Settings {
        bool drawShadows = true;
        double shadowAngle = 0;
        double shadowOffset = 0;
        friend bool operator==(const Settings&, const Settings&) = default;
    };

    // Whether a frame layer's drawing can be kept (it draws over what lies
    // below and nothing else).
    static bool keeps(const GMLayer& layer);

    // Draws the run of frame layers (the innermost first) that grows from
    // rect: the kept picture when it still shows them (a preview draw takes a
    // full-quality picture too), else draw(context) into a new picture that
    // is kept (as full quality when highQuality). `index` tells the runs of
    // one design apart, from the photo outwards.
    void drawRun(int index, DrawingContext& context, const QList<GMLayerPtr>& run, const QRectF& rect,
                 const Settings& settings, bool highQuality, const std::function<void(DrawingContext&)>& draw);
    // Forgets every picture.
    void clear();
    // Pictures made so far (each one a draw of its frames).
    int picturesMade() const { return m_made; }

private:
    struct Key {
        std::vector<const GMLayer*> layers;
        std::vector<quint64> revisions;
        QRectF rect;
        Settings settings;
        QTransform deviceTransform;
        QRect deviceBounds;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Kept {
        Key key;
        bool highQuality = false;
        QImage picture;
    };

    std::vector<Kept> m_runs;
    int m_made = 0;
};
