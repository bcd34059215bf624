/*
 * Draws styled text over a design, with its placeholders replaced by photo metadata and its fonts
 * scaled to fit the given rectangle. The text goes through three stages, each stored with its
 * measured size: as typed, processed (values filled in) and scaled for drawing. Setting the text
 * or joining another design refreshes the processed stage at once, while the scaled stage waits
 * for prepareToDrawInRect, which rebuilds it when the factor differs or m_stringChanged is set. A
 * signal from the owning design sends the typed text through setOverlayText again, so typed text
 * must never be overwritten by processed text.
 */
#include "GMTextOverlayLayer.h"

#include "DrawingContext.h"
#include "GMOverlayGeometry.h"
#include "GMTemplate.h"
#include "QMImage.h"
#include "QMImageMetadataManager.h"

#include <QImage>
#include <QPainter>

namespace {

const QString kOverlayTextKey = QStringLiteral("overlayText");
const QString kWatermarkTextKey = QStringLiteral("watermarkText");

// Text resizes below a twentieth of the given rectangle are ignored.
constexpr double kMinimumDragScale = 0.05;

QSizeF naturalSize(const AttributedText& text)
{
    return text.size();
}

} // namespace

GMTextOverlayLayer::GMTextOverlayLayer()
    : GMOverlayLayer(kMinimumDragScale)
    , m_measure(naturalSize)
{
}

// The subscription to the design, m_lastFactor and the build count are not copied and start at
// their defaults. The scaled text travels with its factor and change flag, so a copy drawn at the
// same factor can reuse it.
GMTextOverlayLayer::GMTextOverlayLayer(const GMTextOverlayLayer& other)
    : GMOverlayLayer(other)
    , m_overlayText(other.m_overlayText)
    , m_overlayTextSize(other.m_overlayTextSize)
    , m_processed(other.m_processed)
    , m_processedSize(other.m_processedSize)
    , m_stringToDraw(other.m_stringToDraw)
    , m_stringToDrawSize(other.m_stringToDrawSize)
    , m_stringChanged(other.m_stringChanged)
    , m_lastScale(other.m_lastScale)
    , m_measure(other.m_measure)
{
}

GMTextOverlayLayer::~GMTextOverlayLayer()
{
    stopObservingTemplate();
}

QString GMTextOverlayLayer::className() const
{
    return QStringLiteral("GMTextOverlayLayer");
}

void GMTextOverlayLayer::setOverlayText(const AttributedText& text)
{
    // Stored first because processedText() reads m_overlayText, not the argument.
    m_overlayText = text;
    m_overlayTextSize = m_measure(text);
    setProcessed(processedText());
    setIcon(iconForText(m_processed.value_or(text)));
    m_stringChanged = true;
    didChangeValueForKey(kOverlayTextKey);
}

std::shared_ptr<QMImage> GMTextOverlayLayer::iconForText(const AttributedText& text)
{
    QImage picture(76, 76, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(170, 170, 170));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    text.drawInRect(painter, QRectF(2, 2, 72, 72));
    // The painter must finish before the picture is handed on, as it is still painting into it.
    painter.end();
    return QMImage::initWithNSImage(picture, 0);
}

void GMTextOverlayLayer::setTextMeasure(TextMeasure measure)
{
    // An empty function would throw when called, so it falls back to the natural size. Both stored
    // sizes came from the previous measure and are taken again below.
    m_measure = measure ? std::move(measure) : TextMeasure(naturalSize);
    m_overlayTextSize = m_measure(m_overlayText);
    setProcessed(m_processed);
    m_stringChanged = true;
}

std::optional<AttributedText> GMTextOverlayLayer::processedText() const
{
    // Outside a design the answer is nullopt, which leaves m_processed unset so that
    // textRectForRect tries again later.
    const auto owner = inTemplate();
    if (!owner)
        return std::nullopt;
    const auto manager = owner->metadataManager();
    // A design without a photo keeps the placeholders as typed.
    if (!manager)
        return m_overlayText;
    QHash<QString, QString> values;
    for (long tag : QMImageMetadataManager::tags()) {
        const QString placeholder = manager->templateStringForTag(tag);
        if (!placeholder.isEmpty())
            values.insert(placeholder, manager->metadataValueForTag(tag));
    }
    // Photo values are inserted as plain characters and never searched again.
    return m_overlayText.replacingOccurrences(values);
}

void GMTextOverlayLayer::setProcessed(std::optional<AttributedText> processed)
{
    m_processed = std::move(processed);
    m_processedSize = m_processed ? m_measure(*m_processed) : QSizeF();
}

QRectF GMTextOverlayLayer::textRectForRect(const QRectF& rect)
{
    if (!m_processed)
        setProcessed(processedText());
    // The factor is kept in a member because prepareToDrawInRect needs it right after this call. A
    // processed size of 200 x 50 with a factor of 2 gives a box of 400 x 100.
    m_lastFactor = GMOverlayGeometry::fitFactor(m_processedSize, rect.size(), m_scale);
    if (!m_processed || m_lastFactor <= 0)
        return QRectF();
    return GMOverlayGeometry::rectForSize(m_processedSize * m_lastFactor,
                                          GMOverlayGeometry::centerInRect(rect, m_position));
}

void GMTextOverlayLayer::setInTemplate(const std::shared_ptr<GMTemplate>& owner)
{
    stopObservingTemplate();
    // Compared before the base class stores the new owner; afterwards the two would always be
    // equal.
    const bool joinsAnotherDesign = owner != inTemplate();
    GMLayer::setInTemplate(owner);
    // A render snapshot's photo never changes; its copies carry their text.
    if (!owner || owner->isRenderSnapshot())
        return;
    // Text worked out for another design's photo would show that photo's
    // values; the icon shows the text as this design draws it.
    if (joinsAnotherDesign) {
        setProcessed(processedText());
        // The new text may fit at the same factor as the old one, so the factor alone would not
        // trigger a rebuild.
        m_stringChanged = true;
        setIcon(iconForText(m_processed.value_or(m_overlayText)));
    }
    m_observedTemplate = owner.get();
    // The connection holds only a weak reference, so it neither keeps the layer alive nor calls
    // into one that is gone.
    std::weak_ptr<GMLayer> weakSelf = weak_from_this();
    m_metadataConnection = QObject::connect(owner.get(), &GMTemplate::metadataManagerChanged, [weakSelf] {
        if (const auto self = weakSelf.lock())
            static_cast<GMTextOverlayLayer&>(*self).metadataManagerChanged();
    });
}

void GMTextOverlayLayer::removeObserversFromTemplate(GMTemplate* owner)
{
    // A layer that has already moved to another design keeps its new subscription when the former
    // owner asks for removal.
    const auto current = inTemplate();
    if (current.get() == owner || !current) {
        if (m_observedTemplate == owner)
            stopObservingTemplate();
    }
}

void GMTextOverlayLayer::stopObservingTemplate()
{
    QObject::disconnect(m_metadataConnection);
    m_metadataConnection = {};
    m_observedTemplate = nullptr;
}

void GMTextOverlayLayer::metadataManagerChanged()
{
    setOverlayText(m_overlayText);
}

QRectF GMTextOverlayLayer::prepareToDrawInRect(const QRectF& rect)
{
    m_lastInRect = rect;
    const QRectF box = textRectForRect(rect);
    if (box.isEmpty()) {
        // Empty or unprocessed text has no size: nothing to draw, hit or drag.
        m_lastDrawingRect = QRectF();
        return QRectF();
    }
    // m_lastScale starts at -1 and only positive factors get this far, so the first drawing always
    // builds. A box that is not empty also means m_processed is set, which makes the dereference
    // below valid.
    if (m_lastFactor != m_lastScale || m_stringChanged) {
        m_stringToDraw = m_processed->withScaledFonts(m_lastFactor);
        m_stringToDrawSize = m_measure(*m_stringToDraw);
        m_lastScale = m_lastFactor;
        m_stringChanged = false;
        ++m_stringToDrawBuildCount;
    }
    m_lastDrawingRect = box;
    return box;
}

void GMTextOverlayLayer::drawLayerForRect(DrawingContext& context, const QRectF& rect, bool, bool)
{
    const QRectF box = prepareToDrawInRect(rect);
    if (box.isEmpty())
        return;
    // The scaled text at its own natural size, centred where the box is.
    const QRectF textRect = GMOverlayGeometry::rectForSize(m_stringToDrawSize, box.center());
    context.save();
    context.clipToRect(rect);
    context.setAlpha(m_opacity);
    const AttributedText& text = *m_stringToDraw;
    context.drawUpright(textRect, [&text](QPainter& painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        text.draw(painter, QPointF(0, 0));
    });
    context.restore();
    // Drawn after the restore, so the handles are neither faded with the text nor clipped to rect.
    if (m_stringToDraw && isSelected())
        drawAllHandlersForRect(context, box);
}

void GMTextOverlayLayer::encodeWithCoder(ArchiveEncoder& coder) const
{
    GMOverlayLayer::encodeWithCoder(coder);
    // Only the typed text is archived, which keeps placeholders replaceable after loading. The
    // archive key differs from the key used for change notifications.
    coder.encodeAttributedText(kWatermarkTextKey, m_overlayText.toArchivedRuns());
}

void GMTextOverlayLayer::initWithCoder(ArchiveDecoder& coder)
{
    GMOverlayLayer::initWithCoder(coder);
    // An opacity that clampedOpacity answers with no value becomes fully opaque.
    m_opacity = GMOverlayGeometry::clampedOpacity(coder.decodeFloat(kOpacityKey)).value_or(1.0);
    const QList<ArchivedTextRun> runs = coder.decodeAttributedText(kWatermarkTextKey);
    if (coder.failed())
        return;
    QString error;
    const auto text = AttributedText::fromArchivedRuns(runs, &error);
    if (!text) {
        coder.fail(QStringLiteral("%1: %2").arg(kWatermarkTextKey, error));
        return;
    }
    // A decoded layer belongs to no design yet: its placeholders are replaced
    // when it is first drawn in one.
    setOverlayText(*text);
}

std::shared_ptr<GMLayer> GMTextOverlayLayer::copyForRender() const
{
    auto copy = std::shared_ptr<GMTextOverlayLayer>(new GMTextOverlayLayer(*this));
    // The values are looked up through this layer, whose design is known here. Text already
    // processed is carried over as it is.
    if (!copy->m_processed)
        copy->setProcessed(processedText());
    return copy;
}

const GMLayerDependentKeys& GMTextOverlayLayer::dependentKeys() const
{
    static const GMLayerDependentKeys keys{{kOverlayTextKey}, {kPositionKey, kScaleKey, kOpacityKey}};
    return keys;
}
