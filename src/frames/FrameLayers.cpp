/*
 * Lets the drawing engine read Frame records through its own library-frame interface. A record is
 * wrapped in an adapter that fetches each answer from the record when asked, so later changes to
 * the record show through. Layers are made from such an adapter, and the record can be recovered
 * from a layer by recognising the adapter type. The adapters and the lookup hold plain pointers
 * and own neither record nor context.
 */
#include "FrameLayers.h"

#include "Frame.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameSet.h"
#include "FrameType.h"

namespace {

// A Frame record as the engine reads it. Records live as long as their
// context, so the pointer stays valid; a deleted record answers nothing.
class FrameRecordAdapter final : public GMLibraryFrame {
public:
    explicit FrameRecordAdapter(Frame* frame) : m_frame(frame) {}

    Frame* record() const { return m_frame; }

    QString frameName() const override { return live() ? m_frame->name() : QString(); }
    QString frameGUID() const override { return m_frame->guid(); }
    QString frameTypeName() const override
    {
        return live() && m_frame->frametype() ? m_frame->frametype()->name() : QString();
    }
    QString frameSetName() const override
    {
        return live() && m_frame->frameset() ? m_frame->frameset()->name() : QString();
    }
    QString frameCollectionName() const override
    {
        // The deleted test comes first, then each link is tested, since a frame may have no set
        // and a set no collection.
        const FrameSet* set = live() ? m_frame->frameset() : nullptr;
        return set && set->framecollection() ? set->framecollection()->name() : QString();
    }
    QImage storedIcon() const override { return live() ? m_frame->iconImage() : QImage(); }
    QString imagePathForAttribute(const QString& name) const override
    {
        const FrameImage* image = live() ? m_frame->imageForAttribute(name) : nullptr;
        return image ? image->imagePath() : QString();
    }
    bool boolForAttribute(const QString& name) const override
    {
        // A missing attribute gives an invalid value, which toBool turns into false.
        return live() && m_frame->valueForAttribute(name).toBool();
    }
    std::optional<QColor> colorForAttribute(const QString& name) const override
    {
        if (!live())
            return std::nullopt;
        const QVariant value = m_frame->valueForAttribute(name);
        // Not limited to colour attributes: text also converts to QColor, so "red" gives a colour,
        // while text that names none gives an invalid QColor and is turned away below.
        if (!value.canConvert<QColor>())
            return std::nullopt;
        const QColor color = value.value<QColor>();
        return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
    }

private:
    bool live() const { return m_frame && !m_frame->isDeleted(); }

    Frame* m_frame;
};

} // namespace

GMLibraryFramePtr LibraryFrameForRecord(Frame* frame)
{
    if (!frame)
        return nullptr;
    return std::make_shared<FrameRecordAdapter>(frame);
}

std::shared_ptr<GMFrameLayer> FrameLayerFromFrame(Frame* frame)
{
    return GMFrameLayer::frameLayerFromFrame(LibraryFrameForRecord(frame));
}

Frame* FrameRecordOfLayer(const GMFrameLayer& layer)
{
    // A layer may hold another kind of library frame, or none; the cast then gives null and so
    // does this function.
    const auto* adapter = dynamic_cast<const FrameRecordAdapter*>(layer.theFrame().get());
    return adapter ? adapter->record() : nullptr;
}

GMLibraryFrameLookup LibraryFrameLookup(ManagedObjectContext* library)
{
    if (!library)
        return {};
    // The returned function keeps the bare context pointer, so it must not be called after the
    // context is gone. Each call looks the GUID up afresh and makes a new adapter.
    return [library](const QString& guid) { return LibraryFrameForRecord(Frame::frameWithGUID(guid, library)); };
}

