#pragma once

#include <QString>

class FrameImage;

// One cell of the frame editor's image browser: a frame graphic of the library.
class GMEImageItem {
public:
    GMEImageItem() = default;
    // The item of the record: its GUID, its file in the frame-graphics folder
    // (empty when the GUID is not a safe file name) and its file name.
    explicit GMEImageItem(FrameImage* frameImage);

    QString imageID;   // the record's guid
    QString imagePath; // the record's file
    QString imageName; // the record's filename
    FrameImage* frameImage = nullptr;

    // As a browser item.
    QString imageUID() const { return imageID; }
    QString imageRepresentation() const { return imagePath; }
    QString imageTitle() const { return imageName; }
};
