/*
 * Wraps one render copy of a design and forwards an export's questions about metadata, colour
 * space and photo pixels to it.
 */
#include "GMDesignSnapshot.h"

#include "GMTemplate.h"

std::shared_ptr<const GMDesignSnapshot> GMDesignSnapshot::take(const GMTemplate& design)
{
    // A render snapshot is shared, not copied again; shared_from_this needs it to be owned by a
    // shared_ptr already.
    std::shared_ptr<GMTemplate> copy = design.isRenderSnapshot()
                                           ? std::const_pointer_cast<GMTemplate>(design.shared_from_this())
                                           : design.renderSnapshot();
    return std::shared_ptr<const GMDesignSnapshot>(new GMDesignSnapshot(std::move(copy)));
}

GMDesignSnapshot::GMDesignSnapshot(std::shared_ptr<GMTemplate> design)
    : m_design(std::move(design))
{
}

QVariantMap GMDesignSnapshot::exportMetadata() const
{
    return m_design->prepareMetadataForExport();
}

QColorSpace GMDesignSnapshot::colorSpace() const
{
    return m_design->copyColorSpaceForOutput();
}

bool GMDesignSnapshot::waitForPhotoPixels() const
{
    return m_design->waitForPhotoPixels();
}
