#pragma once

// Layers standing in for the frame and overlay kinds in the engine tests.
#include "DrawingContext.h"
#include "GMImageLayer.h"
#include "GMLayer.h"
#include "GMTemplate.h"
#include "QMImage.h"

#include <QImage>

#include <algorithm>

// A frame that adds a fixed fraction of the shorter side of its inner
// rectangle on each edge (each edge may differ). Records its draws.
class StubFrameLayer : public GMLayer {
public:
    struct Draw {
        QRectF rect;
        bool highQuality;
        bool skipCache;
        bool selected;
    };

    StubFrameLayer() = default;
    explicit StubFrameLayer(double fraction, bool mask = false)
        : left(fraction), right(fraction), top(fraction), bottom(fraction), mask(mask) {}
    StubFrameLayer(double l, double r, double t, double b) : left(l), right(r), top(t), bottom(b) {}

    QString className() const override { return QStringLiteral("StubFrameLayer"); }
    bool isFrameLayer() const override { return true; }
    bool actAsMask() const override { return mask; }
    QRectF resultingRectForRect(const QRectF& r) const override
    {
        const double m = std::min(r.width(), r.height());
        return QRectF(r.x() - left * m, r.y() - bottom * m, r.width() + (left + right) * m,
                      r.height() + (top + bottom) * m);
    }
    void drawLayerForRect(DrawingContext&, const QRectF& rect, bool hq, bool skip) override
    {
        draws.push_back({rect, hq, skip, isSelected()});
    }
    void encodeWithCoder(ArchiveEncoder& coder) const override
    {
        GMLayer::encodeWithCoder(coder);
        coder.encodeFloat("frameWidth", left);
    }
    std::shared_ptr<GMLayer> copyForRender() const override
    {
        auto copy = std::shared_ptr<StubFrameLayer>(new StubFrameLayer(*this));
        copy->draws.clear();
        return copy;
    }
    const GMLayerDependentKeys& dependentKeys() const override
    {
        static const GMLayerDependentKeys keys{{"frameWidth"}, {"dropShadow"}};
        return keys;
    }
    void setFrameWidth(double w)
    {
        left = right = top = bottom = w;
        didChangeValueForKey("frameWidth");
    }
    void setDropShadow() { didChangeValueForKey("dropShadow"); }

    double left = 0.1, right = 0.1, top = 0.1, bottom = 0.1;
    bool mask = false;
    std::vector<Draw> draws;

protected:
    StubFrameLayer(const StubFrameLayer&) = default;
    void initWithCoder(ArchiveDecoder& coder) override
    {
        GMLayer::initWithCoder(coder);
        left = right = top = bottom = coder.decodeFloat("frameWidth");
    }
};

// An overlay stand-in under one of the two overlay class names.
template <const char* Name>
class StubOverlayLayer : public GMLayer {
public:
    QString className() const override { return QString::fromLatin1(Name); }
    bool isHitAtPoint(const QPointF& p) const override { return hitArea.contains(p); }
    std::shared_ptr<GMLayer> copyForRender() const override
    {
        return std::shared_ptr<StubOverlayLayer>(new StubOverlayLayer(*this));
    }
    QRectF hitArea;
    StubOverlayLayer() = default;

protected:
    StubOverlayLayer(const StubOverlayLayer&) = default;
};

inline constexpr char kImageOverlayName[] = "GMImageOverlayLayer";
inline constexpr char kTextOverlayName[] = "GMTextOverlayLayer";
using StubImageOverlay = StubOverlayLayer<kImageOverlayName>;
using StubTextOverlay = StubOverlayLayer<kTextOverlayName>;

// A layer whose drawing wants more memory than there is: every draw notes a
// failed allocation of that many bytes, as a shadow or transparency layer
// that cannot be allocated does.
class UnallocatableLayer : public GMLayer {
public:
    explicit UnallocatableLayer(qint64 bytes) : bytes(bytes) {}
    QString className() const override { return QStringLiteral("UnallocatableLayer"); }
    void drawLayerForRect(DrawingContext& context, const QRectF&, bool, bool) override
    {
        context.noteFailedAllocation(bytes);
    }
    std::shared_ptr<GMLayer> copyForRender() const override
    {
        return std::shared_ptr<UnallocatableLayer>(new UnallocatableLayer(*this));
    }
    qint64 bytes;

protected:
    UnallocatableLayer(const UnallocatableLayer&) = default;
};

// Registers the stand-ins with the archive's class table for as long as the
// returned object lives, then puts back what the names decoded to before, so
// the real overlay classes decode again in later tests of the same process.
class StubLayerRegistration {
public:
    StubLayerRegistration()
    {
        auto& table = GMLayer::archiveClasses();
        for (const QString& name : names())
            m_saved.append(table.decoder(name));
        GMLayer::registerArchiveClass<StubFrameLayer>("StubFrameLayer");
        GMLayer::registerArchiveClass<StubImageOverlay>(kImageOverlayName);
        GMLayer::registerArchiveClass<StubTextOverlay>(kTextOverlayName);
    }
    ~StubLayerRegistration()
    {
        auto& table = GMLayer::archiveClasses();
        const QStringList list = names();
        for (int i = 0; i < list.size(); ++i) {
            if (m_saved[i])
                table.add(list[i], m_saved[i]);
            else
                table.remove(list[i]);
        }
    }
    StubLayerRegistration(const StubLayerRegistration&) = delete;
    StubLayerRegistration& operator=(const StubLayerRegistration&) = delete;

private:
    static QStringList names()
    {
        return {QStringLiteral("StubFrameLayer"), QString::fromLatin1(kImageOverlayName),
                QString::fromLatin1(kTextOverlayName)};
    }
    QList<ArchiveClassTable<GMLayer>::Decode> m_saved;
};

[[nodiscard]] inline StubLayerRegistration registerStubLayerClasses()
{
    return {};
}

// A photo layer over a blank picture of the given pixel size.
inline std::shared_ptr<GMImageLayer> makePhotoLayer(int width, int height, QColor color = Qt::white)
{
    QImage pixels(width, height, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(color);
    auto layer = std::make_shared<GMImageLayer>();
    layer->setLayerName("imageLayer");
    layer->setImage(QMImage::initWithBitmapContext(pixels));
    layer->setIcon(layer->image());
    return layer;
}
