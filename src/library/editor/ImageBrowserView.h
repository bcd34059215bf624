#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

class QMimeData;

// A grid of picture thumbnails in titled groups that open and close, with a
// zoom, selection, dragging items out, dropping files in and removing items
// with the Delete key. Thumbnails are read on a thread pool, only for the cells
// that come into view, and kept by item id. Items and groups come from a data
// source, asked again on reloadData(). Main thread only (except readThumbnail).
class ImageBrowserView : public QAbstractScrollArea {
    Q_OBJECT
public:
    struct Item {
        QString uid;   // names the item and its thumbnail
        QString path;  // the picture file
        QString title; // shown under the thumbnail
    };
    struct Group {
        QString title;
        int first = 0; // the group covers the items first ... first + count - 1
        int count = 0;
    };

    // What the view shows and what it asks when items are dragged. Only the
    // first two answers are required.
    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual int numberOfItemsInImageBrowser(ImageBrowserView* view) = 0;
        virtual Item imageBrowserItemAtIndex(ImageBrowserView* view, int index) = 0;
        // Without groups every item shows in one group without a title bar.
        virtual int numberOfGroupsInImageBrowser(ImageBrowserView*) { return 0; }
        virtual Group imageBrowserGroupAtIndex(ImageBrowserView*, int) { return {}; }
        // The data of a drag of these items (ascending indexes); null starts no drag.
        virtual QMimeData* imageBrowserWriteItems(ImageBrowserView*, const QList<int>&) { return nullptr; }
        // The Delete or Backspace key with items selected.
        virtual void imageBrowserRemoveItems(ImageBrowserView*, const QList<int>&) {}
        virtual void imageBrowserCellWasDoubleClicked(ImageBrowserView*, int) {}
        // Drops onto the view: the operation offered while a drag enters and
        // moves (IgnoreAction refuses it), then whether the drop was taken.
        // `source` is the widget the drag started from, null from another program.
        virtual Qt::DropAction draggingEntered(ImageBrowserView*, const QMimeData*, QObject*) { return Qt::IgnoreAction; }
        virtual Qt::DropAction draggingUpdated(ImageBrowserView* view, const QMimeData* data, QObject* source)
        {
            return draggingEntered(view, data, source);
        }
        virtual bool prepareForDragOperation(ImageBrowserView*, const QMimeData*) { return true; }
        virtual bool performDragOperation(ImageBrowserView*, const QMimeData*, QObject*) { return false; }
        virtual void concludeDragOperation(ImageBrowserView*, const QMimeData*) {}
    };

    explicit ImageBrowserView(QWidget* parent = nullptr);
    ~ImageBrowserView() override;

    void setDataSource(DataSource* source); // not owned; reloads
    DataSource* dataSource() const { return m_dataSource; }
    // Asks the data source again; items whose uid remains stay selected.
    void reloadData();

    // 0 (smallest cells) ... 1 (largest); values outside are clamped.
    double zoomValue() const { return m_zoom; }
    void setZoomValue(double zoom);
    void setCellsShowTitles(bool show);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);

    int numberOfItems() const { return int(m_items.size()); }
    Item itemAtIndex(int index) const;
    int numberOfGroups() const { return int(m_groups.size()); }
    Group groupAtIndex(int index) const;
    bool isGroupExpanded(int group) const;
    void setGroupExpanded(int group, bool expanded);

    QList<int> selectionIndexes() const; // ascending
    void setSelectionIndexes(const QList<int>& indexes, bool byExtendingSelection = false);
    void scrollIndexToVisible(int index);

    // Geometry in viewport coordinates (after scrolling), y down.
    QSize cellSize() const;
    QRect itemRect(int index) const;         // empty while its group is closed
    QRect groupHeaderRect(int group) const;  // empty for the group of a view without groups
    int indexAtPoint(const QPoint& point) const; // -1 outside every cell
    int groupAtPoint(const QPoint& point) const; // -1 outside every title bar
    // The whole title of the cell at the point where the cell shows it cut
    // short (its tool tip); empty elsewhere.
    QString cutTitleAtPoint(const QPoint& point) const;

    // The item's thumbnail once it has been read; null before (or when unreadable).
    QImage thumbnailForItem(int index) const;
    // Reads a thumbnail no larger than maxSide on its longer side; the first
    // page for a PDF. Null when the file cannot be read. Any thread.
    static QImage readThumbnail(const QString& path, int maxSide);

signals:
    void selectionDidChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct GroupState {
        Group group;
        bool expanded = true;
        bool titled = true;
    };
    void relayout();
    void changeSelection(const QSet<int>& selection);
    void requestThumbnail(int index);
    void thumbnailArrived(const QString& uid, const QString& path, const QImage& image);
    void startDrag(int pressedIndex);
    int groupOfItem(int index) const;
    QRect contentRect(int index) const;
    void drawHeader(QPainter& painter, int group, const QRect& rect) const;
    void drawCell(QPainter& painter, int index, const QRect& rect);
    int thumbnailSide() const;
    int titleHeight() const;
    // The title in at most two lines of the width.
    QStringList titleLines(const QString& title, int width) const;
    int titleWidth(const QRect& cell) const;

    DataSource* m_dataSource = nullptr;
    std::vector<Item> m_items;
    std::vector<GroupState> m_groups;
    QHash<QString, bool> m_expandedByTitle; // kept across reloads
    QSet<int> m_selection;
    int m_anchor = -1;
    double m_zoom = 0.4;
    bool m_showTitles = true;
    QColor m_background{128, 128, 128};

    // Layout in content coordinates.
    std::vector<QRect> m_itemRects;
    std::vector<QRect> m_headerRects;
    int m_contentHeight = 0;
    int m_columns = 1;

    // Thumbnails by uid; a null image marks one that could not be read.
    QHash<QString, QImage> m_thumbnails;
    QSet<QString> m_loading;

    // Mouse state.
    QPoint m_pressPosition;
    int m_pressIndex = -1;
    bool m_pressKeepsSelection = false;
    bool m_dragging = false;
    bool m_dropHighlight = false;
};
