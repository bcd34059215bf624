#pragma once

#include <QAbstractTableModel>
#include <QColorDialog>
#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <optional>

class Frame;
class FrameAttribute;
class FrameImage;
class GMEFrameTypesController;
class GMEImagesController;
class GMEOutlineController;
class GMFEWindowController;
class ImageBrowserView;
class ManagedObject;
class QMenu;
class QMimeData;
class QWindow;

// The frame editor's table of the record shown: a collection's or set's name,
// description, URL and icon; a frame's name, description, URL, icon, author and
// catalogue reference, then one row per typed attribute in name order. Values
// are edited in place by kind: texts and numbers by typing (text that is not a
// number is refused), flags with a check box, colours through a colour dialog
// tied to one record and attribute, images by dropping frame graphics from the
// image browser. A frame's icon is built again after each change, and every
// edit stamps the record's lastModified.
class GMEAttributesController : public QAbstractTableModel {
    Q_OBJECT
public:
    enum ObjectType { CollectionObject = 0, SetObject = 1, FrameObject = 2 };
    // What the value cell of a row holds.
    enum CellKind { TextCell, ImageCell, IntegerCell, RealCell, FlagCell, ColorCell, NoCell };
    enum Role { ImageRole = Qt::UserRole + 1, ColorRole, CellKindRole };
    static constexpr int kDescriptionRow = 1;
    static constexpr int kIconRow = 3;
    // A description takes up to this many lines; a longer one shows whole in
    // its tool tip.
    static constexpr int kDescriptionLines = 4;
    static constexpr int kFirstAttributeRow = 6;

    explicit GMEAttributesController(QTableView* attributesTableView, QObject* parent = nullptr);
    ~GMEAttributesController() override;

    void setWindowController(GMFEWindowController* controller) { m_windowController = controller; }
    void setOutlineController(GMEOutlineController* controller) { m_outlineController = controller; }
    void setImagesController(GMEImagesController* controller) { m_imagesController = controller; }
    void setImageBrowser(ImageBrowserView* browser);
    void setFrameTypesController(GMEFrameTypesController* controller) { m_frameTypes = controller; }

    QTableView* attributesTableView() const { return m_tableView; }
    int objectType() const { return m_objectType; }
    ManagedObject* representedObject() const { return m_representedObject; }

    // Shows the record (a FrameCollection, FrameSet or Frame); a null or
    // deleted record shows no rows. recordShown() follows.
    void showAttributesFor(ManagedObject* record);
    // Whether a frame that exists is shown (what the frame type menu changes).
    bool showsFrame() const { return shownFrame() != nullptr; }
    // Shows the same record again.
    void refresh();
    // Gives the frame shown the type selected in the type list.
    void changeFrameType();
    // Builds the frame's icon from its layer (the "NoIcon" picture when the
    // layer makes none), stores it in the frame and answers it.
    QImage buildIconForFrame();
    // A collection's or set's icon; nothing for a frame, whose icon is built.
    void setIconForRepresentedObject(FrameImage* image);
    // Stores a value in the attribute of the row by the attribute's kind.
    void setAttributeValueForRow(int row, const QVariant& value);
    // Clear the icon or image of the clicked row (else the selected row).
    void deleteAction();
    void removeImageAttribute();
    // Selects the clicked (else selected) row's image in the image browser.
    void showImageInBroswer();
    // The context menu's entries are enabled for a set's or collection's icon
    // row and for a frame's image rows.
    void menuNeedsUpdate(QMenu* menu);
    QMenu* contextMenu() const { return m_contextMenu; }
    void setClickedRow(int row) { m_clickedRow = row; }

    // Colours: the dialog edits the colour of one attribute of one record
    // until another record is shown or the editor window stops being active.
    void colorWellCellClicked(int row);
    void colorChanged(const QColor& color);
    void deactivateColorPanel();
    QColorDialog* colorPanel() const { return m_colorPanel; }
    bool colorPanelIsConnected() const { return bool(m_colorConnection); }
    void editorWindowFocusChanged(QWindow* focusWindow);

    // Drops of frame graphics ("FrameImages" from the image browser).
    bool allowDropOnRow(int row, const QMimeData* data, QObject* source) const;
    // The row a drop goes to (a row at or past the end becomes the last
    // row), or -1 when the drop is refused.
    int validateDrop(int proposedRow, const QMimeData* data, QObject* source) const;
    bool acceptDrop(const QMimeData* data, int row);
    int dropRow() const { return m_dropRow; } // the row a drag over the table would go to

    // Row geometry and content.
    int heightOfRow(int row) const;
    CellKind cellKindForRow(int row) const;
    FrameAttribute* attributeForRow(int row) const; // null for rows without one
    const QList<FrameAttribute*>& sortedAttributes() const;
    QImage noIcon() const { return m_noIcon; }

    // The table model: columns "Property" and "Value".
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The table has shown a record (or none) again.
    void recordShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Frame* shownFrame() const;
    bool isShowing() const;
    QImage iconImage() const;
    QImage imageForAttribute(FrameAttribute* attribute) const;
    QImage makeIconForFrame(Frame* frame) const;
    void reloadTable();
    void applyRowHeights();
    void stamp();
    void clearImageAtRow(int row);
    int actionRow() const;
    void setDropRow(int row);

    QPointer<QTableView> m_tableView;
    QPointer<QWidget> m_viewport; // the table's, watched for drops
    GMFEWindowController* m_windowController = nullptr;
    GMEOutlineController* m_outlineController = nullptr;
    GMEImagesController* m_imagesController = nullptr;
    QPointer<ImageBrowserView> m_imageBrowser;
    GMEFrameTypesController* m_frameTypes = nullptr;
    QMenu* m_contextMenu = nullptr;

    int m_objectType = CollectionObject;
    ManagedObject* m_representedObject = nullptr;
    mutable std::optional<QList<FrameAttribute*>> m_sortedAttributes;
    mutable QHash<QString, QImage> m_cachedImages; // "icon", else by attribute name
    QImage m_noIcon;
    int m_clickedRow = -1;
    int m_dropRow = -1;
    int m_rowsShown = 0; // the rows the table was given at its last reset

    QPointer<QColorDialog> m_colorPanel;
    QMetaObject::Connection m_colorConnection;
    int m_colorRow = -1;
    // What the colour dialog edits: the record and the attribute's name.
    ManagedObject* m_colorRecord = nullptr;
    QString m_colorAttribute;
};
