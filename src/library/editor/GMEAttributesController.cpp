/*
 * Serves one record (a collection, a set or a frame) as a two-column table and writes edits back
 * to it. showAttributesFor picks the record; rows are the fixed properties followed by a frame's
 * attributes in name order, and cellKindForRow decides how each value is shown and changed. Typed
 * values, dropped graphics, cleared images and picked colours all end in setAttributeValueForRow
 * for attributes, which stamps the frame, rebuilds its icon and refreshes table and preview. The
 * sorted attributes and decoded pictures are cached, so whatever changes the record or the frame
 * type must clear both.
 */
#include "GMEAttributesController.h"

#include "BundleResources.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "GMEAttributeValueDelegate.h"
#include "GMEFrameTypesController.h"
#include "GMEImagesController.h"
#include "GMEOutlineController.h"
#include "GMFEWindowController.h"
#include "ImageBrowserView.h"
#include "ManagedObjectContext.h"
#include "StringExtras.h"
#include "UndoManager.h"

#include <QColorDialog>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kImageRowHeight = 64;
// The room a cell keeps on either side of its text, both sides together
// (a little more than the style keeps, so a wrapped text never needs a line more).
constexpr int kTextMargins = 10;
const QString kIconCacheKey = QStringLiteral("icon");

// Tested before a record is cast to Frame; null counts as no frame.
bool isFrameRecord(const ManagedObject* record)
{
    return record && record->entity().name() == Frame::entityName();
}

// A number typed in the user's locale or in the C locale; nullopt for any
// other text.
std::optional<qlonglong> parseInteger(const QString& text)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    // The user's locale goes first, so "1.234" typed under a German locale is 1234; the C locale
    // is tried when that reading fails.
    qlonglong value = QLocale().toLongLong(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toLongLong(trimmed, &ok);
    // The value is stored as an int later, so a number beyond that range is refused here instead
    // of being cut off by the cast.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return value;
}

// Reads like parseInteger, the user's locale before the C locale, so "1,5" under a German locale
// is 1.5. Infinity and NaN are refused along with text that is no number.
std::optional<double> parseReal(const QString& text)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// Without a table view the model still works; the view, its delegate, the event filters and the
// click handlers are set up only when there is one.
GMEAttributesController::GMEAttributesController(QTableView* attributesTableView, QObject* parent)
    : QAbstractTableModel(parent), m_tableView(attributesTableView)
{
    m_noIcon.load(BundleResources::pathForResource(QStringLiteral("NoIcon.png")));
    // A plain grey square stands in when the picture cannot be loaded, so makeIconForFrame has an
    // image to fall back on in either case.
    if (m_noIcon.isNull()) {
        m_noIcon = QImage(92, 92, QImage::Format_ARGB32_Premultiplied);
        m_noIcon.fill(QColor(200, 200, 200));
    }

    // Created without a parent, so the destructor has to delete it.
    m_contextMenu = new QMenu();
    QAction* remove = m_contextMenu->addAction(tr("Remove Image"));
    connect(remove, &QAction::triggered, this, &GMEAttributesController::removeImageAttribute);
    QAction* show = m_contextMenu->addAction(tr("Show in Image Browser"));
    connect(show, &QAction::triggered, this, &GMEAttributesController::showImageInBroswer);
    // The actions are switched on or off just before the menu opens, when the clicked row is
    // already known.
    connect(m_contextMenu, &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(m_contextMenu); });

    if (m_tableView) {
        m_tableView->setModel(this);
        m_tableView->setItemDelegate(new GMEAttributeValueDelegate(this, m_tableView));
        m_tableView->verticalHeader()->setVisible(false);
        // Heights come from heightOfRow alone; Fixed keeps the user from dragging them to
        // something else.
        m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_tableView->horizontalHeader()->setStretchLastSection(true);
        m_tableView->horizontalHeader()->resizeSection(0, 140);
        m_tableView->horizontalHeader()->setHighlightSections(false);
        m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
        m_tableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                     | QAbstractItemView::SelectedClicked);
        m_tableView->setAlternatingRowColors(true);
        // A description wraps onto the lines of its taller row; what is
        // still too long is cut at its end.
        m_tableView->setWordWrap(true);
        m_tableView->setTextElideMode(Qt::ElideRight);
        // A new width of the value column changes where the description wraps, so its row is
        // measured again. With no record shown there is no such row and nothing happens.
        connect(m_tableView->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
            if (section == 1 && m_tableView && rowCount() > kDescriptionRow)
                m_tableView->setRowHeight(kDescriptionRow, heightOfRow(kDescriptionRow));
        });
        m_tableView->setAcceptDrops(true);
        m_tableView->viewport()->setAcceptDrops(true);
        m_tableView->setDragDropMode(QAbstractItemView::DropOnly);
        m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
        // Two filters, as the events arrive at different objects: keys at the table itself, drags
        // at its viewport.
        m_tableView->installEventFilter(this);
        m_viewport = m_tableView->viewport();
        m_viewport->installEventFilter(this);
        connect(m_tableView, &QTableView::customContextMenuRequested, this, [this](const QPoint& position) {
            // popup returns at once, so the row is kept in a member for the action chosen later.
            // rowAt gives -1 below the last row, and actionRow then falls back to the selection.
            m_clickedRow = m_tableView->rowAt(position.y());
            m_contextMenu->popup(m_tableView->viewport()->mapToGlobal(position));
        });
        connect(m_tableView, &QTableView::clicked, this, [this](const QModelIndex& index) {
            // Colour cells are not editable through the delegate; a click on the value opens the
            // colour dialog instead.
            if (index.column() == 1 && cellKindForRow(index.row()) == ColorCell)
                colorWellCellClicked(index.row());
        });
    }
    // The dialog stops editing when the editor window is no longer the active one.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &GMEAttributesController::editorWindowFocusChanged);
}

GMEAttributesController::~GMEAttributesController()
{
    // Drops the connection first, so that no colour picked in the dialog can reach a controller
    // being torn down.
    deactivateColorPanel();
    delete m_contextMenu;
    // The dialog is a child of the table's window when there is one; deleting it here keeps it
    // from staying until that window goes.
    if (m_colorPanel)
        delete m_colorPanel.data();
}

void GMEAttributesController::setImageBrowser(ImageBrowserView* browser)
{
    m_imageBrowser = browser;
}

// The record shown

Frame* GMEAttributesController::shownFrame() const
{
    // m_objectType keeps its last value when no record is shown, so the record's own entity is
    // checked as well before the cast. A deleted frame counts as none, which takes its attribute
    // rows away.
    return m_objectType == FrameObject && isFrameRecord(m_representedObject) && !m_representedObject->isDeleted()
               ? static_cast<Frame*>(m_representedObject)
               : nullptr;
}

bool GMEAttributesController::isShowing() const
{
    return m_representedObject && !m_representedObject->isDeleted();
}

// Switches the table to a record, null for none. The same record is refreshed in place if its row
// count still fits what the view was told; anything else goes through a full model reset.
void GMEAttributesController::showAttributesFor(ManagedObject* record)
{
    // A colour being picked belongs to one record; refreshing that same record leaves the dialog
    // connected.
    if (record != m_colorRecord)
        deactivateColorPanel();
    if (record && record == m_representedObject && !record->isDeleted()) {
        // The same record again: when it has as many rows as the table was
        // last given, they are read anew in place, so an open editor and the
        // selection survive (a name typed here comes back this way through the
        // outline). A record that was deleted when the table was last given
        // its rows (undone, then redone) has rows the table never had.
        const auto kept = m_sortedAttributes;
        // Dropping the cached list makes rowCount count the record's present attributes. A frame
        // last shown while deleted had 0 rows; once the deletion is undone the counts differ and
        // the full reset below runs.
        m_sortedAttributes.reset();
        if (rowCount() == m_rowsShown) {
            m_cachedImages.clear();
            if (auto* frame = shownFrame(); frame && frame->frametype() && m_frameTypes)
                m_frameTypes->setSelectedObjects({frame->frametype()});
            reloadTable();
            emit recordShown();
            return;
        }
        m_sortedAttributes = kept; // the old rows until the reset below begins
    }
    // All that rowCount depends on changes between begin and end, so the view never asks with half
    // of it replaced.
    beginResetModel();
    m_sortedAttributes.reset();
    m_cachedImages.clear();
    m_representedObject = record;
    if (record) {
        const QString entity = record->entity().name();
        if (entity == FrameCollection::entityName()) {
            m_objectType = CollectionObject;
        } else if (entity == FrameSet::entityName()) {
            m_objectType = SetObject;
        } else if (entity == Frame::entityName()) {
            m_objectType = FrameObject;
            // The type list follows the frame shown. Selecting the type the frame already has is
            // no edit: changeFrameType returns when the two are equal.
            if (FrameType* type = static_cast<Frame*>(record)->frametype(); type && m_frameTypes)
                m_frameTypes->setSelectedObjects({type});
        }
    }
    endResetModel();
    // Noted after each reset, as the next call for the same record compares against it.
    m_rowsShown = rowCount();
    applyRowHeights();
    emit recordShown();
}

// Showing the same record again takes the in-place path when the number of rows is unchanged, so
// editor and selection are kept.
void GMEAttributesController::refresh()
{
    showAttributesFor(m_representedObject);
}

// Built on first use and kept until m_sortedAttributes is reset. The reference points into that
// member, so it must not be held across showAttributesFor or changeFrameType.
const QList<FrameAttribute*>& GMEAttributesController::sortedAttributes() const
{
    if (!m_sortedAttributes) {
        QList<FrameAttribute*> attributes;
        if (Frame* frame = shownFrame())
            attributes = frame->attributes();
        // Names that differ only in case compare equal; the stable sort leaves those in the order
        // the frame gives them, so rows don't swap between rebuilds.
        std::stable_sort(attributes.begin(), attributes.end(), [](const FrameAttribute* a, const FrameAttribute* b) {
            return QString::compare(a->name(), b->name(), Qt::CaseInsensitive) < 0;
        });
        m_sortedAttributes = attributes;
    }
    return *m_sortedAttributes;
}

// Turns a table row into an attribute by taking off the fixed rows: row kFirstAttributeRow is
// index 0. Fixed rows, rows past the end and records that are not frames give null, which callers
// have to check.
FrameAttribute* GMEAttributesController::attributeForRow(int row) const
{
    if (!shownFrame() || row < kFirstAttributeRow)
        return nullptr;
    const QList<FrameAttribute*>& attributes = sortedAttributes();
    const int index = row - kFirstAttributeRow;
    return index < attributes.size() ? attributes[index] : nullptr;
}

// The single place that decides a row's kind. data, flags, setData, the drop checks and the
// delegate (through CellKindRole) all rely on it, so a new kind of attribute has to be added here
// first.
GMEAttributesController::CellKind GMEAttributesController::cellKindForRow(int row) const
{
    if (row < 0 || row >= rowCount())
        return NoCell;
    // Tested before the fixed rows, since the icon row is one of them and would otherwise count as
    // text.
    if (row == kIconRow)
        return ImageCell;
    if (row < kFirstAttributeRow)
        return TextCell;
    const FrameAttribute* attribute = attributeForRow(row);
    if (!attribute)
        return NoCell;
    switch (attribute->kindValue()) {
    case FrameAttribute::KindText:
        return TextCell;
    case FrameAttribute::KindImage:
        return ImageCell;
    case FrameAttribute::KindInteger:
        return IntegerCell;
    case FrameAttribute::KindReal:
        return RealCell;
    case FrameAttribute::KindFlag:
        return FlagCell;
    case FrameAttribute::KindColor:
        return ColorCell;
    // A kind not listed gets no cell, and so can be neither shown nor edited.
    default:
        return NoCell;
    }
}

int GMEAttributesController::heightOfRow(int row) const
{
    if (row == kIconRow || (shownFrame() && cellKindForRow(row) == ImageCell))
        return kImageRowHeight;
    // The view's default height, or 24 when there is no view to ask.
    const int single = m_tableView ? m_tableView->verticalHeader()->defaultSectionSize() : 24;
    if (row != kDescriptionRow || !m_tableView || !isShowing())
        return single;
    // As many lines as the description needs at the value column's width.
    const QString text = data(index(row, 1), Qt::DisplayRole).toString();
    const QFontMetrics metrics(m_tableView->font());
    // At least 1, so a column narrower than the margins still gives a usable rectangle to wrap in.
    const int width = std::max(1, m_tableView->columnWidth(1) - kTextMargins);
    const int needed = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height();
    // Rounds up to whole lines: with a spacing of 16, a needed height of 33 gives (33 + 15) / 16 =
    // 3. An empty description still counts as one line, and kDescriptionLines is the most a row
    // grows to.
    const int lines = std::clamp((needed + metrics.lineSpacing() - 1) / metrics.lineSpacing(), 1, kDescriptionLines);
    // The padding of a one-line row is added once, not per line: with a default of 24 and a
    // spacing of 16, three lines take 48 + 8 = 56.
    return std::max(single, lines * metrics.lineSpacing() + (single - metrics.lineSpacing()));
}

// The view does not ask the model for heights, so they are pushed to it after each reset or
// reload.
void GMEAttributesController::applyRowHeights()
{
    if (!m_tableView)
        return;
    for (int row = 0; row < rowCount(); ++row)
        m_tableView->setRowHeight(row, heightOfRow(row));
}

void GMEAttributesController::reloadTable()
{
    // Rows keep their number here (only showing a record or a type change
    // alters it), so the open editor and the selection survive.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 1));
    // An edited description may need more or fewer lines than before.
    applyRowHeights();
}

// Table model

int GMEAttributesController::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gives 0, as does a missing or deleted record.
    if (parent.isValid() || !isShowing())
        return 0;
    // Collections and sets stop after the icon row (rows 0 to 3); author and catalog reference
    // exist for frames alone.
    return shownFrame() ? kFirstAttributeRow + int(sortedAttributes().size()) : 4;
}

int GMEAttributesController::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant GMEAttributesController::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? tr("Property") : tr("Value");
}

// Draws the frame through its layer. If there is no layer or it yields no picture, m_noIcon is
// returned, so callers don't get a null image.
QImage GMEAttributesController::makeIconForFrame(Frame* frame) const
{
    const auto layer = FrameLayerFromFrame(frame);
    QImage icon = layer ? layer->iconOfSize(QSizeF(92, 92)) : QImage();
    return icon.isNull() ? m_noIcon : icon;
}

// Called while painting, hence the cache. A frame's stored icon is preferred to a newly drawn one;
// collections and sets have just the stored one.
QImage GMEAttributesController::iconImage() const
{
    const auto cached = m_cachedImages.constFind(kIconCacheKey);
    if (cached != m_cachedImages.constEnd())
        return *cached;
    QImage image;
    if (Frame* frame = shownFrame()) {
        image = frame->iconImage();
        // Only showing a frame must not change it: an icon made for the table
        // is kept here, not stored.
        if (image.isNull())
            image = makeIconForFrame(frame);
    } else if (m_objectType == CollectionObject && isShowing()) {
        image = static_cast<FrameCollection*>(m_representedObject)->iconImage();
    } else if (m_objectType == SetObject && isShowing()) {
        image = static_cast<FrameSet*>(m_representedObject)->iconImage();
    }
    // A null image is not cached, so an icon that turns up later is found at the next call.
    if (!image.isNull())
        m_cachedImages.insert(kIconCacheKey, image);
    return image;
}

// Cached under the attribute's name. setAttributeValueForRow replaces the entry under that same
// key, and showing a record or changing the type empties the whole cache.
QImage GMEAttributesController::imageForAttribute(FrameAttribute* attribute) const
{
    const QString key = attribute->name();
    const auto cached = m_cachedImages.constFind(key);
    if (cached != m_cachedImages.constEnd())
        return *cached;
    FrameImage* frameImage = attribute->imageVal();
    const QImage image = frameImage ? frameImage->image() : QImage();
    if (!image.isNull())
        m_cachedImages.insert(key, image);
    return image;
}

// Column 0 gives titles, column 1 values. The value's kind decides which role carries it: text and
// numbers use the display and edit roles, pictures, flags and colours a role of their own.
QVariant GMEAttributesController::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !isShowing())
        return {};
    const int row = index.row();
    if (index.column() == 0) {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
            return {};
        // In row order: the index is the row number, so these titles, the keys further down and
        // the cases in setData have to change together.
        static const char* const titles[] = {"Name", "Description", "URL", "Icon", "Author", "Catalog Ref#"};
        if (row < kFirstAttributeRow)
            return tr(titles[row]);
        const FrameAttribute* attribute = attributeForRow(row);
        if (!attribute)
            return {};
        return role == Qt::ToolTipRole ? QVariant(qm_plainTextToolTip(attribute->name())) : QVariant(attribute->name());
    }
    const CellKind kind = cellKindForRow(row);
    // Answered before anything else in this column, as the delegate needs the kind to choose how
    // to paint.
    if (role == CellKindRole)
        return int(kind);
    if (row < kFirstAttributeRow && row != kIconRow) {
        if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
            return {};
        // The same order as the titles. The icon row has been excluded above, so its slot is not
        // used.
        static const char* const keys[] = {"name", "adescription", "url", "", "author", "catalogRef"};
        const QString value = m_representedObject->valueForKey(QString::fromLatin1(keys[row])).toString();
        return role == Qt::ToolTipRole ? qm_plainTextToolTip(value) : value;
    }
    if (row == kIconRow)
        return role == ImageRole ? QVariant(iconImage()) : QVariant();
    FrameAttribute* attribute = attributeForRow(row);
    if (!attribute)
        return {};
    switch (kind) {
    case TextCell:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return attribute->stringVal();
        if (role == Qt::ToolTipRole)
            return qm_plainTextToolTip(attribute->stringVal());
        return {};
    case ImageCell:
        if (role == ImageRole)
            return imageForAttribute(attribute);
        if (role == Qt::ToolTipRole && attribute->imageVal())
            return qm_plainTextToolTip(attribute->imageVal()->filename());
        return {};
    case IntegerCell:
        // An unset number shows an empty cell, not a 0 that could be taken for a real value. The
        // text is in the user's locale, which parseInteger tries first when it comes back from the
        // editor.
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && attribute->intVal().isValid())
            return QLocale().toString(attribute->intValValue());
        return {};
    case RealCell:
        // Seven significant digits are about what a float holds: 0.1 stored as a float is
        // 0.100000001... as a double, and shows as 0.1.
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && attribute->floatVal().isValid())
            return QLocale().toString(double(attribute->floatValValue()), 'g', 7);
        return {};
    case FlagCell:
        if (role == Qt::CheckStateRole)
            return attribute->boolValValue() ? Qt::Checked : Qt::Unchecked;
        return {};
    case ColorCell:
        if (role == ColorRole)
            return attribute->colorVal();
        return {};
    case NoCell:
        return {};
    }
    return {};
}

// Titles can only be selected. Text and numbers open an editor, flags toggle through the check
// state, pictures take drops; colours get no extra flag because their dialog does the editing.
Qt::ItemFlags GMEAttributesController::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() != 1)
        return flags;
    switch (cellKindForRow(index.row())) {
    case TextCell:
    case IntegerCell:
    case RealCell:
        return flags | Qt::ItemIsEditable;
    case FlagCell:
        return flags | Qt::ItemIsUserCheckable;
    case ImageCell:
        return flags | Qt::ItemIsDropEnabled;
    default:
        return flags;
    }
}

// Marks a record of any kind as changed, in UTC. setAttributeValueForRow and changeFrameType set
// the frame's date themselves instead.
void GMEAttributesController::stamp()
{
    if (isShowing())
        m_representedObject->setValueForKey(QDateTime::currentDateTimeUtc(), QStringLiteral("lastModified"));
}

// Entry point for what the view's editors and check boxes send back. Fixed rows are written to the
// record here; attribute rows are only converted to their type and passed to
// setAttributeValueForRow. False means that nothing was stored.
bool GMEAttributesController::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != 1 || !isShowing())
        return false;
    const int row = index.row();
    UndoManager* undo = m_representedObject->managedObjectContext()->undoManager();
    if (row < kFirstAttributeRow) {
        if (role != Qt::EditRole || row == kIconRow)
            return false;
        const QString text = value.toString();
        switch (row) {
        case 0: {
            // An empty name is refused here as in the outline.
            if (text.trimmed().isEmpty())
                return false;
            m_representedObject->setValueForKey(text, QStringLiteral("name"));
            ManagedObject* record = m_representedObject;
            // The outline shows the name too. Its answer can come back as showAttributesFor with
            // this same record, which then refreshes in place.
            if (m_outlineController)
                m_outlineController->changedNameFor(record);
            break;
        }
        case 1:
            m_representedObject->setValueForKey(text, QStringLiteral("adescription"));
            break;
        case 2:
            m_representedObject->setValueForKey(text, QStringLiteral("url"));
            break;
        case 4:
        case 5:
            if (!shownFrame())
                return false;
            m_representedObject->setValueForKey(text, row == 4 ? QStringLiteral("author") : QStringLiteral("catalogRef"));
            break;
        default:
            return false;
        }
        // Every edit is stamped, so the admin export carries it.
        stamp();
        // The title from column 0 completes the undo text, such as "Change Description".
        undo->setActionName(tr("Change %1").arg(data(this->index(row, 0)).toString()));
        reloadTable();
        return true;
    }
    QVariant stored;
    switch (cellKindForRow(row)) {
    case TextCell:
        if (role != Qt::EditRole)
            return false;
        stored = value.toString();
        break;
    case IntegerCell: {
        if (role != Qt::EditRole)
            return false;
        const auto number = parseInteger(value.toString());
        // Text that is no number leaves the old value in place.
        if (!number)
            return false;
        // parseInteger has checked the range, so the cast loses nothing.
        stored = int(*number);
        break;
    }
    case RealCell: {
        if (role != Qt::EditRole)
            return false;
        const auto number = parseReal(value.toString());
        if (!number)
            return false;
        stored = float(*number);
        break;
    }
    case FlagCell:
        if (role != Qt::CheckStateRole)
            return false;
        // Fully checked alone counts as on; a partly checked state is stored as off.
        stored = value.toInt() == Qt::Checked;
        break;
    // Pictures and colours are not set from an editor: they arrive through acceptDrop and
    // colorChanged.
    default:
        return false;
    }
    setAttributeValueForRow(row, stored);
    return true;
}

// Writes one attribute and brings everything that depends on it up to date. The variant must hold
// what the kind expects; for integers, reals and flags an invalid one stores an unset value.
void GMEAttributesController::setAttributeValueForRow(int row, const QVariant& value)
{
    Frame* frame = shownFrame();
    FrameAttribute* attribute = attributeForRow(row);
    if (!frame || !attribute)
        return;
    switch (attribute->kindValue()) {
    case FrameAttribute::KindText:
        attribute->setStringVal(value.toString());
        break;
    case FrameAttribute::KindImage: {
        // A null pointer clears the picture, which is how clearImageAtRow uses this.
        auto* image = value.value<FrameImage*>();
        attribute->setImageVal(image);
        const QImage picture = image ? image->image() : QImage();
        // The cache follows the new value at once; otherwise imageForAttribute would go on
        // returning the old picture.
        if (picture.isNull())
            m_cachedImages.remove(attribute->name());
        else
            m_cachedImages.insert(attribute->name(), picture);
        if (m_imagesController)
            m_imagesController->reloadImages(); // usage counts changed
        break;
    }
    case FrameAttribute::KindInteger:
        attribute->setIntVal(value.isValid() ? QVariant(value.toInt()) : QVariant());
        break;
    case FrameAttribute::KindReal:
        attribute->setFloatVal(value.isValid() ? QVariant(value.toFloat()) : QVariant());
        break;
    case FrameAttribute::KindFlag:
        attribute->setBoolVal(value.isValid() ? QVariant(value.toBool()) : QVariant());
        break;
    case FrameAttribute::KindColor:
        attribute->setColorVal(value.value<QColor>());
        break;
    default:
        // Leaves before the stamp, so a kind that stores nothing doesn't mark the frame as
        // modified.
        return;
    }
    frame->setLastModified(QDateTime::currentDateTimeUtc());
    frame->managedObjectContext()->undoManager()->setActionName(tr("Change %1").arg(attribute->name()));
    // Before the reload, because the icon row is repainted from the cache this fills. The icon
    // depends on the attributes, so any of them may alter it.
    buildIconForFrame();
    reloadTable();
    if (m_windowController)
        m_windowController->displayPreviewWithFrame(frame);
}

// Unlike iconImage, this stores the icon in the frame, so it belongs to edits and not to mere
// showing. The placeholder is stored too when the frame can't be drawn.
QImage GMEAttributesController::buildIconForFrame()
{
    Frame* frame = shownFrame();
    if (!frame)
        return {};
    const QImage icon = makeIconForFrame(frame);
    frame->setIconImage(icon);
    m_cachedImages.insert(kIconCacheKey, icon);
    return icon;
}

// For collections and sets; null removes the icon. The table is not reloaded and no undo name is
// set here: clearImageAtRow and acceptDrop do both afterwards.
void GMEAttributesController::setIconForRepresentedObject(FrameImage* image)
{
    if (!isShowing() || m_objectType == FrameObject)
        return; // a frame's icon is always built
    if (m_objectType == CollectionObject)
        static_cast<FrameCollection*>(m_representedObject)->setIcon(image);
    else
        static_cast<FrameSet*>(m_representedObject)->setIcon(image);
    const QImage picture = image ? image->image() : QImage();
    if (picture.isNull())
        m_cachedImages.remove(kIconCacheKey);
    else
        m_cachedImages.insert(kIconCacheKey, picture);
    if (m_imagesController)
        m_imagesController->reloadImages();
    stamp();
}

// Gives the shown frame the type last selected in the type list. It does nothing without a frame
// or a selection, or when the type is the one the frame already has.
void GMEAttributesController::changeFrameType()
{
    Frame* frame = shownFrame();
    FrameType* type = m_frameTypes ? m_frameTypes->lastSelectedObject() : nullptr;
    if (!frame || !type || type == frame->frametype())
        return;
    deactivateColorPanel(); // its attribute goes with the old type
    // The type decides which attributes exist, so the number of rows can change; the view has to
    // be told before setFrametype runs.
    beginResetModel();
    m_sortedAttributes.reset();
    m_cachedImages.clear();
    frame->setFrametype(type);
    // Stamped, so the admin export carries the new type.
    frame->setLastModified(QDateTime::currentDateTimeUtc());
    endResetModel();
    m_rowsShown = rowCount();
    applyRowHeights();
    if (m_imagesController)
        m_imagesController->reloadImages();
    // After the type is set, so the icon is drawn from the new attributes.
    buildIconForFrame();
    frame->managedObjectContext()->undoManager()->setActionName(tr("Change Frame Type"));
    if (m_windowController)
        m_windowController->displayPreviewWithFrame(frame);
}

// Clearing images and the context menu

int GMEAttributesController::actionRow() const
{
    // A row clicked for the context menu goes before the selection, since a right click may land
    // on a row that isn't selected. With neither, the result is -1.
    if (m_clickedRow >= 0)
        return m_clickedRow;
    if (!m_tableView)
        return -1;
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.last().row();
}

// Handles the icon row and image attributes; other rows, -1 included, return before an undo name
// is set.
void GMEAttributesController::clearImageAtRow(int row)
{
    if (!isShowing())
        return;
    if (row == kIconRow) {
        setIconForRepresentedObject(nullptr);
    } else if (row >= kFirstAttributeRow && cellKindForRow(row) == ImageCell) {
        // A typed null pointer, which setAttributeValueForRow reads back as "no image".
        setAttributeValueForRow(row, QVariant::fromValue<FrameImage*>(nullptr));
    } else {
        return;
    }
    // Set last, because setAttributeValueForRow has already named the action "Change ..." itself.
    m_representedObject->managedObjectContext()->undoManager()->setActionName(tr("Remove Image"));
    reloadTable();
}

void GMEAttributesController::deleteAction()
{
    clearImageAtRow(actionRow());
    // The clicked row is good for one action; after that the selection counts again.
    m_clickedRow = -1;
}

void GMEAttributesController::removeImageAttribute()
{
    deleteAction();
}

void GMEAttributesController::showImageInBroswer()
{
    // Read before the clicked row is cleared on the next line, as actionRow depends on it.
    const int row = actionRow();
    m_clickedRow = -1;
    if (!isShowing() || !m_imagesController)
        return;
    FrameImage* image = nullptr;
    if (row == kIconRow) {
        if (m_objectType == CollectionObject)
            image = static_cast<FrameCollection*>(m_representedObject)->icon();
        else if (m_objectType == SetObject)
            image = static_cast<FrameSet*>(m_representedObject)->icon();
    } else if (FrameAttribute* attribute = attributeForRow(row)) {
        // An attribute without a picture leaves the image null, and null is then handed to
        // selectFrameImage.
        image = attribute->imageVal();
    }
    m_imagesController->selectFrameImage(image);
}

// Both actions need a row that can hold a chosen image: the icon of a collection or set, or an
// image attribute of a frame. A frame's own icon is built, so they are off there.
void GMEAttributesController::menuNeedsUpdate(QMenu* menu)
{
    const int row = actionRow();
    const bool enabled = isShowing()
                         && ((row == kIconRow && m_objectType != FrameObject)
                             || (row >= kFirstAttributeRow && shownFrame() && cellKindForRow(row) == ImageCell));
    for (QAction* action : menu->actions())
        action->setEnabled(enabled);
}

// Colours

void GMEAttributesController::colorWellCellClicked(int row)
{
    FrameAttribute* attribute = attributeForRow(row);
    if (!attribute || cellKindForRow(row) != ColorCell)
        return;
    // Ends the previous link first; the dialog is reused, and a second connection would apply each
    // colour twice.
    deactivateColorPanel();
    // The attribute's name is kept along with the row, so that colorChanged can find it again
    // after the rows have been rebuilt.
    m_colorRow = row;
    m_colorRecord = m_representedObject;
    m_colorAttribute = attribute->name();
    if (!m_colorPanel) {
        QWidget* window = m_tableView ? m_tableView->window() : nullptr;
        m_colorPanel = new QColorDialog(window);
        m_colorPanel->setWindowTitle(tr("Colors"));
        // Each colour picked is applied at once through colorChanged, so the dialog has no buttons
        // to confirm or cancel.
        m_colorPanel->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons
                                 | QColorDialog::DontUseNativeDialog);
        m_colorPanel->setModal(false);
    }
    m_colorPanel->setWindowOpacity(1.0);
    {
        // Loading the present colour is not an edit. Signals are held back while it is set, and
        // the connection is made only afterwards. An unset colour starts at white.
        const QSignalBlocker blocker(m_colorPanel);
        m_colorPanel->setCurrentColor(attribute->colorVal().isValid() ? attribute->colorVal() : QColor(Qt::white));
    }
    // The connection also serves as the sign that a colour is being edited: colorChanged and
    // editorWindowFocusChanged both return when it is empty.
    m_colorConnection = connect(m_colorPanel, &QColorDialog::currentColorChanged, this,
                                &GMEAttributesController::colorChanged);
    m_colorPanel->show();
    m_colorPanel->raise();
    m_colorPanel->activateWindow();
}

void GMEAttributesController::colorChanged(const QColor& color)
{
    // The dialog stays open beside the editor, so the record may have been replaced or deleted
    // since the click; the colour is then dropped.
    if (!m_colorConnection || !m_colorRecord || m_colorRecord != m_representedObject || m_colorRecord->isDeleted())
        return;
    // The row of the attribute now: the rows may have been rebuilt meanwhile.
    int row = -1;
    const QList<FrameAttribute*>& attributes = sortedAttributes();
    // Name and kind must both match. If the attribute is gone or is no longer a colour, row stays
    // -1 and nothing is written.
    for (int i = 0; i < attributes.size(); ++i)
        if (attributes[i]->name() == m_colorAttribute && attributes[i]->kindValue() == FrameAttribute::KindColor)
            row = kFirstAttributeRow + i;
    if (row < 0)
        return;
    m_colorRow = row;
    setAttributeValueForRow(row, color);
    reloadTable();
}

// Ends the link between dialog and attribute and can be called at any time, even with none active.
// The dialog itself is not closed; its colours reach nothing until colorWellCellClicked connects
// it again.
void GMEAttributesController::deactivateColorPanel()
{
    if (m_colorConnection)
        disconnect(m_colorConnection);
    m_colorConnection = {};
    m_colorRecord = nullptr;
    m_colorAttribute.clear();
    m_colorRow = -1;
}

void GMEAttributesController::editorWindowFocusChanged(QWindow* focusWindow)
{
    if (!m_colorConnection)
        return;
    QWidget* editor = m_tableView ? m_tableView->window() : nullptr;
    const QWindow* editorWindow = editor ? editor->windowHandle() : nullptr;
    const QWindow* panelWindow = m_colorPanel ? m_colorPanel->windowHandle() : nullptr;
    // Working in the colour dialog keeps the editor window the main one.
    if (focusWindow && (focusWindow == editorWindow || focusWindow == panelWindow))
        return;
    deactivateColorPanel();
}

// Drops of frame graphics

bool GMEAttributesController::allowDropOnRow(int row, const QMimeData* data, QObject* source) const
{
    // The drag must come from this editor's own image browser; one from another application has no
    // source object and is refused.
    if (!m_imageBrowser || !source || source != m_imageBrowser || !isShowing())
        return false;
    if (!data || !data->hasFormat(GMEImagesController::frameImagesMimeType()))
        return false;
    // A frame's icon is built from its attributes, so only collections and sets take a dropped
    // one.
    if (row == kIconRow)
        return m_objectType == CollectionObject || m_objectType == SetObject;
    return row >= kFirstAttributeRow && shownFrame() && cellKindForRow(row) == ImageCell;
}

// Returns the row a drop would land on, or -1 to refuse it. Drag moves and the drop itself both
// use it, so the marked row is the one that gets the image.
int GMEAttributesController::validateDrop(int proposedRow, const QMimeData* data, QObject* source) const
{
    const int rows = rowCount();
    if (rows == 0)
        return -1;
    // The space below the rows counts as the last row: with 4 rows, a proposed -1 becomes 3, which
    // must still pass allowDropOnRow.
    const int row = (proposedRow < 0 || proposedRow >= rows) ? rows - 1 : proposedRow;
    return allowDropOnRow(row, data, source) ? row : -1;
}

// Stores the dropped image in the row and returns whether it did. The row's kind is checked again
// here, so the method doesn't depend on validateDrop having run.
bool GMEAttributesController::acceptDrop(const QMimeData* data, int row)
{
    const QStringList guids = GMEImagesController::frameImageGUIDsFromMimeData(data);
    if (guids.isEmpty() || !isShowing())
        return false;
    // The last graphic dragged wins; one that no longer exists changes nothing.
    FrameImage* image = FrameImage::frameImageWithGUID(guids.last(), m_representedObject->managedObjectContext());
    if (!image)
        return false;
    if (row == kIconRow) {
        if (m_objectType == FrameObject)
            return false;
        setIconForRepresentedObject(image);
    } else if (row >= kFirstAttributeRow && cellKindForRow(row) == ImageCell) {
        setAttributeValueForRow(row, QVariant::fromValue(image));
    } else {
        return false;
    }
    // Replaces the "Change ..." wording that setAttributeValueForRow gives to attribute rows.
    m_representedObject->managedObjectContext()->undoManager()->setActionName(tr("Set Image"));
    if (m_imagesController)
        m_imagesController->reloadImages();
    reloadTable();
    if (m_imagesController)
        m_imagesController->loadImagesFromDB();
    return true;
}

// Sets the row the delegate frames, -1 for none. The whole viewport is repainted, since the old
// row has to lose its frame as the new one gains it.
void GMEAttributesController::setDropRow(int row)
{
    if (row == m_dropRow)
        return;
    m_dropRow = row;
    if (m_tableView)
        m_tableView->viewport()->update();
}

bool GMEAttributesController::eventFilter(QObject* watched, QEvent* event)
{
    // The event first, then the watched object, and the viewport as it was
    // kept when the filter went on: the table may be half destroyed when it
    // and its viewport send their last events, and gets none of these then.
    const QEvent::Type type = event->type();
    const bool dragging = type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::DragLeave ||
                          type == QEvent::Drop;
    // Anything but keys and drags is passed on untouched.
    if ((type != QEvent::KeyPress && !dragging) || !m_tableView)
        return QAbstractTableModel::eventFilter(watched, event);
    // Keys reach the table itself only while no cell is being edited.
    if (type == QEvent::KeyPress && watched == m_tableView) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            // The keys act on the selected row, so a row left over from the context menu is
            // forgotten first.
            m_clickedRow = -1;
            clearImageAtRow(actionRow());
            // Both keys are used up here, even when the row had no image to clear.
            return true;
        }
        // Other keys go on to the table, which needs them for moving about and for starting an
        // edit.
        return false;
    }
    if (!dragging || watched != m_viewport)
        return QAbstractTableModel::eventFilter(watched, event);
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const int row = validateDrop(m_tableView->rowAt(drag->position().toPoint().y()), drag->mimeData(), drag->source());
        setDropRow(row);
        if (row < 0) {
            // Refused for this position only; the next move is judged anew.
            drag->ignore();
        } else {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        }
        // Consumed either way, so the table's own drop handling doesn't overrule the decision.
        return true;
    }
    case QEvent::DragLeave:
        setDropRow(-1);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Worked out again from the drop's own position, not taken from the row marked last.
        const int row = validateDrop(m_tableView->rowAt(drop->position().toPoint().y()), drop->mimeData(), drop->source());
        // The mark goes before the record changes, so the repaint that follows doesn't show it,
        // whether or not the drop succeeds.
        setDropRow(-1);
        if (row >= 0 && acceptDrop(drop->mimeData(), row)) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return QAbstractTableModel::eventFilter(watched, event);
    }
}
