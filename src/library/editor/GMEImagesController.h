#pragma once

#include "GMEImageItem.h"
#include "ImageBrowserView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

class FrameImage;
class GMEAttributesController;
class ManagedObjectContext;

// The frame editor's browser of every frame graphic of the library: a grid of
// thumbnails that can be sorted by date added or by file name and grouped into
// graphics in use and not in use. Graphics are imported in the background (open
// panel or files dropped on the grid), removed, and dragged out as GUIDs onto
// the attribute table. A removed graphic keeps its file until the application
// quits, so that the removal can be undone; an import is one undo step whose
// undo puts the copies on that list and whose redo takes them off again.
class GMEImagesController : public QObject, public ImageBrowserView::DataSource {
    Q_OBJECT
public:
    enum class SortKey { UsageCount, DateAdded, Filename };

    GMEImagesController(ManagedObjectContext* library, ImageBrowserView* browserView, QObject* parent = nullptr);
    ~GMEImagesController() override;

    void setAttributesController(GMEAttributesController* controller) { m_attributesController = controller; }
    ImageBrowserView* browserView() const { return m_browserView; }

    const QList<GMEImageItem>& imagesArray() const { return m_imagesArray; }
    // The records shown, filtered and sorted, in browser order.
    const QList<FrameImage*>& arrangedObjects() const { return m_arranged; }

    // The MIME types of the files taken: every image type Qt reads, and PDF.
    const QStringList& fileTypes() const { return m_fileTypes; }
    // Whether the file's name extension names one of those types.
    bool acceptsFileType(const QString& path) const;

    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    bool groupByUsage() const { return m_groupByUsage; }
    void setGroupByUsage(bool group);
    bool sortByTimeAdded() const { return m_sortByTimeAdded; }
    void setSortByTimeAdded(bool byTime);
    const QList<SortKey>& sortDescriptors() const { return m_sortDescriptors; }
    const QSet<QString>& imagesToDeleteOnExit() const { return m_imagesToDeleteOnExit; }

    // Opens a file panel over the browser's window; the chosen files are imported.
    void addFrames();
    // Imports the files in the background: each is taken when its type is one
    // of fileTypes and it reads as an image, then copied into the library under
    // a new GUID. Files that fail are skipped without a message.
    void addImagesFromPathsArray(const QStringList& paths);
    void removeSelectedImages();
    // Removes the records at those browser indexes; their files go on the list
    // of files deleted at quit. No file is touched now.
    void removeImagesAtIndexes(const QList<int>& indexes);
    // Reads the records again and rebuilds the items.
    void reloadImages();
    void loadImagesFromDB();
    // Shows only graphics whose file name contains the text.
    void filterFrames(const QString& text);
    // Selects and reveals the record's cell; nothing for a record not shown.
    void selectFrameImage(FrameImage* frameImage);
    void updateSortDescriptors();
    // Deletes the files of removed graphics. Only files directly inside the
    // frame-graphics folder whose GUID no record of the library uses are deleted.
    void deleteRemovedFrameImages();

    // Dragging out: the GUIDs of the items as a property-list array of strings.
    static QString frameImagesMimeType();
    QMimeData* writeItemsAtIndexes(const QList<int>& indexes) const;
    // The GUIDs of a drag written above; empty for anything else.
    static QStringList frameImageGUIDsFromMimeData(const QMimeData* data);
    Qt::DropAction allowDrop(const QMimeData* data) const;

    // ImageBrowserView::DataSource
    int numberOfItemsInImageBrowser(ImageBrowserView* view) override;
    ImageBrowserView::Item imageBrowserItemAtIndex(ImageBrowserView* view, int index) override;
    int numberOfGroupsInImageBrowser(ImageBrowserView* view) override;
    ImageBrowserView::Group imageBrowserGroupAtIndex(ImageBrowserView* view, int index) override;
    QMimeData* imageBrowserWriteItems(ImageBrowserView* view, const QList<int>& indexes) override;
    void imageBrowserRemoveItems(ImageBrowserView* view, const QList<int>& indexes) override;
    void imageBrowserCellWasDoubleClicked(ImageBrowserView*, int) override {}
    Qt::DropAction draggingEntered(ImageBrowserView* view, const QMimeData* data, QObject* source) override;
    Qt::DropAction draggingUpdated(ImageBrowserView* view, const QMimeData* data, QObject* source) override;
    bool prepareForDragOperation(ImageBrowserView*, const QMimeData*) override { return true; }
    bool performDragOperation(ImageBrowserView* view, const QMimeData* data, QObject* source) override;
    void concludeDragOperation(ImageBrowserView*, const QMimeData*) override {}

signals:
    // One import's files: i of total examined (sent on the main thread).
    void importProgressed(qint64 progress, qint64 total);
    void importFinished(int imported);
    void zoomChanged(double zoom);
    void groupByUsageChanged(bool group);
    void sortByTimeAddedChanged(bool byTime);

private:
    void arrange();
    void changeDeletionList(const QStringList& paths, bool add);
    void undoImport(const QList<FrameImage*>& records, const QStringList& copies);

    ManagedObjectContext* m_library;
    QPointer<ImageBrowserView> m_browserView;
    GMEAttributesController* m_attributesController = nullptr;
    QList<FrameImage*> m_arranged;
    QList<GMEImageItem> m_imagesArray;
    int m_unusedCount = 0; // leading arranged records in use by nothing, when grouped
    QStringList m_fileTypes;
    double m_zoom = 0.4;
    bool m_groupByUsage = false;
    bool m_sortByTimeAdded = false;
    QList<SortKey> m_sortDescriptors;
    QString m_filterText;
    QSet<QString> m_imagesToDeleteOnExit;
};
