/*
 * Copies the record's strings when built, so a later change needs a new item.
 */
#include "GMEImageItem.h"

#include "FrameImage.h"

GMEImageItem::GMEImageItem(FrameImage* record)
    : imageID(record ? record->guid() : QString()), imagePath(record ? record->imagePath() : QString()),
      imageName(record ? record->filename() : QString()), frameImage(record)
{
}
