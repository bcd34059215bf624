/*
 * Shows a scrolling grid of thumbnails in titled groups that open and close, and turns clicks,
 * keys and drags into selection changes and data source calls. reloadData() takes the items and
 * groups from the data source, and relayout() turns them into rectangles in content coordinates,
 * where an empty rectangle means "not shown". Painting, hit testing and scrolling all work from
 * these rectangles, so relayout() has to follow any change of items, groups, zoom, titles or
 * width. Thumbnails are read lazily: painting a cell without one queues a read on a worker pool,
 * and the result returns to the main thread, which caches it by uid.
 */
#include "ImageBrowserView.h"

#include "StringExtras.h"
#include "WorkerGuard.h"
#include "WorkerThreads.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargin = 10;
constexpr int kSpacing = 8;
constexpr int kHeaderHeight = 24;
// The selection highlight reaches 4 pixels beyond the thumbnail square, so this padding keeps it
// inside the cell.
constexpr int kCellPadding = 5;
// It equals the largest side thumbnailSide() gives. drawCell() never enlarges a picture, so
// raising that limit alone would leave big cells with pictures of at most 256 pixels.
constexpr int kThumbnailReadSide = 256; // thumbnails are read once at this size and scaled down

} // namespace

ImageBrowserView::ImageBrowserView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // The viewport covers the scroll area and is where the pointer lands, so it has to accept
    // drops too; QAbstractScrollArea passes its drag events on to the handlers below.
    viewport()->setAcceptDrops(true);
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setRange(0, 0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // paintEvent() fills the exposed area with m_background itself.
    viewport()->setAutoFillBackground(false);
}

ImageBrowserView::~ImageBrowserView() = default;

// Takes effect at once through a full reload; a null source leaves an empty view.
void ImageBrowserView::setDataSource(DataSource* source)
{
    m_dataSource = source;
    reloadData();
}

// Reads everything again while keeping what the user set up: the selection is carried over by uid
// and the open or closed state of groups by title, because indexes may mean other items
// afterwards.
void ImageBrowserView::reloadData()
{
    // Must be collected before m_items is cleared, since the uids are looked up through the old
    // indexes.
    QSet<QString> selectedUids;
    for (int index : std::as_const(m_selection))
        if (index >= 0 && index < numberOfItems())
            selectedUids.insert(m_items[size_t(index)].uid);
    // The fallback group without a title is left out, so it adds no entry to the remembered
    // states.
    for (const GroupState& state : m_groups)
        if (state.titled)
            m_expandedByTitle[state.group.title] = state.expanded;

    m_items.clear();
    m_groups.clear();
    if (m_dataSource) {
        const int count = std::max(0, m_dataSource->numberOfItemsInImageBrowser(this));
        m_items.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            m_items.push_back(m_dataSource->imageBrowserItemAtIndex(this, i));
        const int groups = std::max(0, m_dataSource->numberOfGroupsInImageBrowser(this));
        for (int g = 0; g < groups; ++g) {
            Group group = m_dataSource->imageBrowserGroupAtIndex(this, g);
            // A range reaching outside the items is cut to what exists.
            group.first = std::clamp(group.first, 0, count);
            // With 10 items, a group starting at 8 with a count of 5 is cut to a count of 2.
            // relayout() relies on this when it writes to m_itemRects without a check.
            group.count = std::clamp(group.count, 0, count - group.first);
            // A title not seen before starts open. Groups with the same title get the same state
            // here.
            m_groups.push_back({group, m_expandedByTitle.value(group.title, true), true});
        }
    }
    // Without groups from the source, one untitled group spans all items. It has no header and is
    // always open, so the other code needs no special case for an ungrouped view.
    if (m_groups.empty())
        m_groups.push_back({Group{QString(), 0, numberOfItems()}, true, false});

    QSet<int> selection;
    for (int i = 0; i < numberOfItems(); ++i)
        if (selectedUids.contains(m_items[size_t(i)].uid))
            selection.insert(i);
    if (m_anchor >= numberOfItems())
        m_anchor = -1;
    // The pressed index may now belong to another item, so a press under way can no longer start a
    // drag or change the selection.
    m_pressIndex = -1;
    // The layout comes before changeSelection(), because receivers of the signal may ask for
    // rectangles or scroll to an item at once.
    relayout();
    changeSelection(selection);
    viewport()->update();
}

// Values outside 0 to 1 are clamped, so 1.7 becomes 1. NaN and infinity become 0.4, as a NaN would
// pass through the clamp and spoil the cell size.
void ImageBrowserView::setZoomValue(double zoom)
{
    zoom = std::isfinite(zoom) ? std::clamp(zoom, 0.0, 1.0) : 0.4;
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    relayout();
    viewport()->update();
}

void ImageBrowserView::setCellsShowTitles(bool show)
{
    m_showTitles = show;
    relayout();
    viewport()->update();
}

void ImageBrowserView::setBackgroundColor(const QColor& color)
{
    m_background = color;
    viewport()->update();
}

// An index out of range gives an empty item, so callers may pass the -1 that indexAtPoint()
// returns for a miss.
ImageBrowserView::Item ImageBrowserView::itemAtIndex(int index) const
{
    return index >= 0 && index < numberOfItems() ? m_items[size_t(index)] : Item{};
}

ImageBrowserView::Group ImageBrowserView::groupAtIndex(int index) const
{
    return index >= 0 && index < numberOfGroups() ? m_groups[size_t(index)].group : Group{};
}

bool ImageBrowserView::isGroupExpanded(int group) const
{
    return group >= 0 && group < numberOfGroups() && m_groups[size_t(group)].expanded;
}

// An untitled group cannot be closed, since it has no header to open it again. The selection is
// not touched, so items in a closed group stay selected while hidden.
void ImageBrowserView::setGroupExpanded(int group, bool expanded)
{
    if (group < 0 || group >= numberOfGroups() || !m_groups[size_t(group)].titled)
        return;
    GroupState& state = m_groups[size_t(group)];
    state.expanded = expanded;
    m_expandedByTitle[state.group.title] = expanded;
    relayout();
    viewport()->update();
}

// The selection is a set without a defined order; sorting gives the data source ascending indexes
// for removals and drags.
QList<int> ImageBrowserView::selectionIndexes() const
{
    QList<int> indexes(m_selection.begin(), m_selection.end());
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

void ImageBrowserView::setSelectionIndexes(const QList<int>& indexes, bool byExtendingSelection)
{
    QSet<int> selection = byExtendingSelection ? m_selection : QSet<int>();
    for (int index : indexes)
        if (index >= 0 && index < numberOfItems())
            selection.insert(index);
    if (!indexes.isEmpty())
        m_anchor = indexes.last();
    changeSelection(selection);
}

// Every selection change in this code ends here. An equal set returns early, so selectionDidChange
// is sent only for a real change and a receiver that sets the same selection again causes no loop.
void ImageBrowserView::changeSelection(const QSet<int>& selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    viewport()->update();
    emit selectionDidChange();
}

// Scrolls by the smallest amount that shows the cell with kSpacing around it. With a viewport 400
// high at scroll position 0, a cell whose bottom is at 450 moves the bar to 450 + 8 - 400 = 58.
void ImageBrowserView::scrollIndexToVisible(int index)
{
    const QRect rect = contentRect(index);
    // An empty rectangle means a closed group or an index that belongs to no group. In the second
    // case there is nothing to open, and the call ends.
    if (rect.isEmpty()) {
        // Open the group first, so the item can be shown.
        const int group = groupOfItem(index);
        if (group < 0)
            return;
        setGroupExpanded(group, true);
        return scrollIndexToVisible(index);
    }
    QScrollBar* bar = verticalScrollBar();
    const int top = bar->value();
    const int height = viewport()->height();
    if (rect.top() - kSpacing < top)
        bar->setValue(rect.top() - kSpacing);
    else if (rect.bottom() + kSpacing > top + height)
        bar->setValue(rect.bottom() + kSpacing - height);
}

// Layout

QStringList ImageBrowserView::titleLines(const QString& title, int width) const
{
    // Breaks a title into at most two lines. If "Oak Frame" fits the width but "Oak Frame Top"
    // does not, "Oak Frame Top Left" becomes "Oak Frame" and "Top Left".
    const QFontMetrics metrics = fontMetrics();
    if (metrics.horizontalAdvance(title) <= width)
        return {title};
    // As many words as fit on the first line; the rest on the second,
    // shortened in the middle when it is still too long.
    const QStringList words = title.split(QLatin1Char(' '));
    QString first;
    int taken = 0;
    while (taken < words.size()) {
        const QString candidate = first.isEmpty() ? words[taken] : first + QLatin1Char(' ') + words[taken];
        if (metrics.horizontalAdvance(candidate) > width)
            break;
        first = candidate;
        ++taken;
    }
    // With taken at 0 even the first word is too wide, so a break at a space would not help and
    // the whole title is shortened on one line.
    if (taken == 0 || taken == words.size())
        return {metrics.elidedText(title, Qt::ElideMiddle, width)};
    const QString rest = words.mid(taken).join(QLatin1Char(' '));
    return {first, metrics.elidedText(rest, Qt::ElideMiddle, width)};
}

int ImageBrowserView::titleWidth(const QRect& cell) const
{
    // Leaves 6 pixels on each side, the margin by which drawCell() widens the highlight behind a
    // selected title.
    return cell.width() - 12;
}

// Gives the full title for the tooltip, or an empty string when there is nothing to add: no cell
// at the point, titles switched off, or a title already shown whole.
QString ImageBrowserView::cutTitleAtPoint(const QPoint& point) const
{
    const int index = indexAtPoint(point);
    if (index < 0 || !m_showTitles)
        return {};
    const QString& title = m_items[size_t(index)].title;
    // Lines broken at spaces give the title back whole unless it was cut.
    const QStringList lines = titleLines(title, titleWidth(itemRect(index)));
    return lines.join(QLatin1Char(' ')) == title ? QString() : title;
}

int ImageBrowserView::thumbnailSide() const
{
    return int(std::lround(48.0 + m_zoom * 208.0)); // 48 ... 256 pixels
}

int ImageBrowserView::titleHeight() const
{
    // Two lines: names of one frame's pictures often differ only at their end.
    return m_showTitles ? 2 * fontMetrics().lineSpacing() + 6 : 0;
}

// The title room is the same for titles of one and two lines, so all cells are equal in size and
// relayout() can compute positions by row and column.
QSize ImageBrowserView::cellSize() const
{
    const int side = thumbnailSide();
    return {side + 2 * kCellPadding, side + 2 * kCellPadding + titleHeight()};
}

// Computes every rectangle and the scroll range anew. At zoom 0.5 a cell is 152 + 10 = 162 wide. A
// viewport of 720 leaves 700 between the margins, so there are (700 + 8) / (162 + 8) = 4 columns
// using 672 pixels. The spare 28 widen each of the three gaps from 8 to 17.
void ImageBrowserView::relayout()
{
    const QSize cell = cellSize();
    const int available = std::max(0, viewport()->width() - 2 * kMargin);
    m_columns = std::max(1, (available + kSpacing) / (cell.width() + kSpacing));
    // Spread the room left over between the columns, so the grid fills the width.
    const int used = m_columns * cell.width() + (m_columns - 1) * kSpacing;
    const int spare = std::max(0, available - used);
    const int gap = m_columns > 1 ? kSpacing + spare / (m_columns - 1) : kSpacing;
    // A single column has no gap to widen, so half of the spare room goes to its left and centres
    // it.
    const int left = m_columns > 1 ? kMargin : kMargin + spare / 2;

    // Both lists stay parallel to m_items and m_groups. Entries not set below remain empty, which
    // marks items of closed groups and the headers of empty or untitled groups as not shown.
    m_itemRects.assign(m_items.size(), QRect());
    m_headerRects.assign(m_groups.size(), QRect());
    int y = kMargin / 2;
    for (size_t g = 0; g < m_groups.size(); ++g) {
        const GroupState& state = m_groups[g];
        // An empty group takes no room: no header over nothing.
        if (state.group.count == 0)
            continue;
        if (state.titled) {
            m_headerRects[g] = QRect(kMargin / 2, y, std::max(0, viewport()->width() - kMargin), kHeaderHeight);
            y += kHeaderHeight + kSpacing / 2;
        }
        if (!state.expanded)
            continue;
        for (int k = 0; k < state.group.count; ++k) {
            const int column = k % m_columns;
            const int row = k / m_columns;
            m_itemRects[size_t(state.group.first + k)] =
                QRect(left + column * (cell.width() + gap), y + row * (cell.height() + kSpacing), cell.width(),
                      cell.height());
        }
        // Rounds up, so a last row that is only partly filled still gets its height: 9 items in 4
        // columns give (9 + 3) / 4 = 3 rows.
        const int rows = (state.group.count + m_columns - 1) / m_columns;
        y += rows * (cell.height() + kSpacing) + kSpacing / 2;
    }
    m_contentHeight = y + kMargin / 2;

    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // A smaller range makes the bar clamp its value, so the view cannot stay scrolled past the end
    // after a group closes or the cells shrink.
    bar->setRange(0, std::max(0, m_contentHeight - viewport()->height()));
}

int ImageBrowserView::groupOfItem(int index) const
{
    for (size_t g = 0; g < m_groups.size(); ++g) {
        const Group& group = m_groups[g].group;
        if (index >= group.first && index < group.first + group.count)
            return int(g);
    }
    return -1;
}

QRect ImageBrowserView::contentRect(int index) const
{
    return index >= 0 && size_t(index) < m_itemRects.size() ? m_itemRects[size_t(index)] : QRect();
}

// In viewport coordinates, unlike contentRect(). The empty check comes first so that a hidden item
// stays recognisable as an empty rectangle.
QRect ImageBrowserView::itemRect(int index) const
{
    const QRect rect = contentRect(index);
    return rect.isEmpty() ? QRect() : rect.translated(0, -verticalScrollBar()->value());
}

QRect ImageBrowserView::groupHeaderRect(int group) const
{
    if (group < 0 || size_t(group) >= m_headerRects.size() || m_headerRects[size_t(group)].isEmpty())
        return {};
    return m_headerRects[size_t(group)].translated(0, -verticalScrollBar()->value());
}

// Takes a point in viewport coordinates and adds the scroll position to compare it with the
// content rectangles. The gaps between cells and hidden items give -1.
int ImageBrowserView::indexAtPoint(const QPoint& point) const
{
    const QPoint content = point + QPoint(0, verticalScrollBar()->value());
    for (size_t i = 0; i < m_itemRects.size(); ++i)
        if (!m_itemRects[i].isEmpty() && m_itemRects[i].contains(content))
            return int(i);
    return -1;
}

int ImageBrowserView::groupAtPoint(const QPoint& point) const
{
    const QPoint content = point + QPoint(0, verticalScrollBar()->value());
    for (size_t g = 0; g < m_headerRects.size(); ++g)
        if (!m_headerRects[g].isEmpty() && m_headerRects[g].contains(content))
            return int(g);
    return -1;
}

// Thumbnails

QImage ImageBrowserView::readThumbnail(const QString& path, int maxSide)
{
    if (path.isEmpty() || maxSide <= 0)
        return {};
    if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        QPdfDocument document;
        if (document.load(path) != QPdfDocument::Error::None || document.pageCount() < 1)
            return {};
        const QSizeF page = document.pagePointSize(0);
        if (page.isEmpty())
            return {};
        // A very long, narrow page could round to a height or width of 0, which cannot be
        // rendered; at least one pixel is kept.
        const QSize size = page.scaled(QSizeF(maxSide, maxSide), Qt::KeepAspectRatio).toSize().expandedTo({1, 1});
        return document.render(0, size);
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Scaling while decoding saves memory: 4000 x 3000 is read as 256 x 192. The limit is square,
    // so a turn by 90 degrees from the picture's orientation data still fits it.
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo({1, 1}));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Catches formats whose reader cannot tell the size before decoding; their pictures arrive
    // here at full size.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage ImageBrowserView::thumbnailForItem(int index) const
{
    if (index < 0 || index >= numberOfItems())
        return {};
    return m_thumbnails.value(m_items[size_t(index)].uid);
}

// Called from painting, so it may run many times for one item. m_loading keeps a second read from
// starting while one is under way, and the cache, which holds failures too, prevents reading
// again. The caller must pass a valid index.
void ImageBrowserView::requestThumbnail(int index)
{
    const Item& item = m_items[size_t(index)];
    if (item.uid.isEmpty() || m_thumbnails.contains(item.uid) || m_loading.contains(item.uid))
        return;
    m_loading.insert(item.uid);
    // The worker only carries this pointer along and never looks through it, as the view lives on
    // the main thread and may be deleted there at any moment.
    QPointer<ImageBrowserView> view(this);
    const QString uid = item.uid, path = item.path;
    QThreadPool* pool = WorkerThreads::pool(WorkerThreads::Kind::Background);
    pool->start([view, uid, path, pool] {
        WorkerThreads::enterPool(pool);
        // A picture that cannot be read (out of memory included) shows as none.
        QImage image;
        if (!WorkerGuard::run("Reading a thumbnail", [&] { image = readThumbnail(path, kThumbnailReadSide); }))
            image = QImage();
        // Handed to the main thread through the application object, which
        // outlives every view; the view may be gone by then.
        QMetaObject::invokeMethod(
            qApp,
            [view, uid, path, image] {
                if (view)
                    view->thumbnailArrived(uid, path, image);
            },
            Qt::QueuedConnection);
    });
}

// Runs on the main thread. The uid leaves m_loading before the check below, so that after a
// dropped result a later paint can ask again.
void ImageBrowserView::thumbnailArrived(const QString& uid, const QString& path, const QImage& image)
{
    m_loading.remove(uid);
    bool current = false;
    for (const Item& item : m_items)
        if (item.uid == uid && item.path == path)
            current = true;
    // The item may have gone or got another path while its file was being read; such a picture
    // must not enter the cache under that uid.
    if (!current)
        return;
    // A null image is stored on purpose: drawCell() tells "unreadable" (null entry, crossed frame)
    // from "not read yet" (no entry, dashed outline). The premultiplied format is one QPainter
    // draws quickly.
    m_thumbnails.insert(uid, image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    viewport()->update();
}

// Drawing

void ImageBrowserView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), m_background);
    painter.setRenderHint(QPainter::Antialiasing);
    const int offset = verticalScrollBar()->value();
    // Only what meets the exposed area in content coordinates is drawn. As drawCell() requests
    // missing thumbnails, this also limits reading to cells that have been on screen.
    const QRect visible = event->rect().translated(0, offset);
    for (size_t g = 0; g < m_headerRects.size(); ++g)
        if (!m_headerRects[g].isEmpty() && m_headerRects[g].intersects(visible))
            drawHeader(painter, int(g), m_headerRects[g].translated(0, -offset));
    for (size_t i = 0; i < m_itemRects.size(); ++i)
        if (!m_itemRects[i].isEmpty() && m_itemRects[i].intersects(visible))
            drawCell(painter, int(i), m_itemRects[i].translated(0, -offset));
    if (m_dropHighlight) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(viewport()->rect().adjusted(1, 1, -2, -2));
    }
}

void ImageBrowserView::drawHeader(QPainter& painter, int group, const QRect& rect) const
{
    const GroupState& state = m_groups[size_t(group)];
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background.darker(125));
    painter.drawRoundedRect(rect, 4, 4);
    // Disclosure triangle: pointing right when closed, down when open.
    const QPointF c(rect.left() + 14, rect.center().y() + 0.5);
    QPainterPath triangle;
    if (state.expanded) {
        triangle.moveTo(c + QPointF(-5, -3));
        triangle.lineTo(c + QPointF(5, -3));
        triangle.lineTo(c + QPointF(0, 4));
    } else {
        triangle.moveTo(c + QPointF(-3, -5));
        triangle.lineTo(c + QPointF(4, 0));
        triangle.lineTo(c + QPointF(-3, 5));
    }
    triangle.closeSubpath();
    painter.setBrush(QColor(240, 240, 240));
    painter.drawPath(triangle);
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(245, 245, 245));
    const QRect text = rect.adjusted(28, 0, -8, 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(state.group.title, Qt::ElideRight, text.width()));
    painter.restore();
}

// Not const, unlike drawHeader(), because drawing a cell without a cached thumbnail starts its
// loading.
void ImageBrowserView::drawCell(QPainter& painter, int index, const QRect& rect)
{
    const bool selected = m_selection.contains(index);
    const int side = thumbnailSide();
    const QRect well(rect.left() + kCellPadding, rect.top() + kCellPadding, side, side);
    painter.save();
    if (selected) {
        QColor highlight = palette().color(QPalette::Highlight);
        highlight.setAlpha(150);
        painter.setPen(Qt::NoPen);
        painter.setBrush(highlight);
        painter.drawRoundedRect(QRectF(well).adjusted(-4, -4, 4, 4), 6, 6);
    }
    const QString uid = m_items[size_t(index)].uid;
    const auto found = m_thumbnails.constFind(uid);
    if (found == m_thumbnails.constEnd()) {
        requestThumbnail(index);
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(well).adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2), 4, 4);
    } else if (found->isNull()) {
        // Unreadable picture: a crossed frame.
        const QRectF box = QRectF(well).adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
        painter.setPen(QPen(QColor(230, 230, 230, 160), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box);
        painter.drawLine(box.topLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomLeft());
    } else {
        const QSizeF fitted = QSizeF(found->size()).scaled(QSizeF(side, side), Qt::KeepAspectRatio);
        // Pictures smaller than the cell stay at their own size.
        const QSizeF drawn = (found->width() <= side && found->height() <= side) ? QSizeF(found->size()) : fitted;
        // Centres the picture in its square: 100 x 50 in a side of 152 starts 26 pixels from the
        // left and 51 from the top.
        const QRectF target(well.left() + (side - drawn.width()) / 2.0, well.top() + (side - drawn.height()) / 2.0,
                            drawn.width(), drawn.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A checkerboard under transparent pictures would be noisy at small
        // sizes; a faint shadow outline sets every picture off the grey instead.
        painter.setPen(QPen(QColor(0, 0, 0, 60), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(target.adjusted(-0.5, -0.5, 0.5, 0.5));
        painter.drawImage(target, *found);
    }
    if (m_showTitles) {
        const QRect titleRect(rect.left(), well.bottom() + 4, rect.width(), titleHeight() - 2);
        const QStringList lines = titleLines(m_items[size_t(index)].title, titleWidth(rect));
        const QFontMetrics metrics = fontMetrics();
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, metrics.horizontalAdvance(line));
        const int height = int(lines.size()) * metrics.lineSpacing();
        const QRect text(titleRect.center().x() - width / 2, titleRect.top() + 1, width, height);
        if (selected) {
            const QRect pill = text.adjusted(-6, -1, 6, 1);
            // For one line both values are equal and the ends are half circles; for two lines the
            // radius stays that of one line, so the pill does not turn into an oval.
            const double radius = std::min(pill.height(), metrics.lineSpacing() + 2) / 2.0;
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().color(QPalette::Highlight));
            painter.drawRoundedRect(pill, radius, radius);
            painter.setPen(palette().color(QPalette::HighlightedText));
        } else {
            painter.setPen(QColor(250, 250, 250));
        }
        // The lines are joined with line feeds so the text breaks exactly where titleLines()
        // decided.
        painter.drawText(text.adjusted(-6, 0, 6, 0), Qt::AlignHCenter | Qt::AlignTop, lines.join(QLatin1Char('\n')));
    }
    painter.restore();
}

// Events

bool ImageBrowserView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString title = cutTitleAtPoint(help->pos());
        // Hiding the old tooltip matters when the pointer moves from a cut title to one shown
        // whole.
        if (title.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), qm_plainTextToolTip(title), viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void ImageBrowserView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// Painting shifts everything by the scroll bar's value, so the whole viewport is drawn again and
// no pixels are moved.
void ImageBrowserView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void ImageBrowserView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    m_pressPosition = point;
    m_pressIndex = -1;
    m_pressKeepsSelection = false;
    m_dragging = false;
    // Headers are tested before cells. m_pressIndex stays -1 here, so a press on a header opens or
    // closes the group but cannot start a drag.
    const int group = groupAtPoint(point);
    if (group >= 0) {
        setGroupExpanded(group, !isGroupExpanded(group));
        return;
    }
    const int index = indexAtPoint(point);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (index < 0) {
        if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
            changeSelection({});
        return;
    }
    m_pressIndex = index;
    if (modifiers & Qt::ControlModifier) {
        QSet<int> selection = m_selection;
        if (selection.contains(index))
            selection.remove(index);
        else
            selection.insert(index);
        // The anchor moves even when the click deselects the item; the next Shift click or arrow
        // key starts from it.
        m_anchor = index;
        // Shift adds the range to what is selected and leaves the anchor in place, so further
        // Shift clicks reach out from the same item. With the anchor at 3, a click on 6 adds 3 to
        // 6, leaving out items in closed groups. Without an anchor, Shift acts like a plain click.
        changeSelection(selection);
    } else if ((modifiers & Qt::ShiftModifier) && m_anchor >= 0) {
        QSet<int> selection = m_selection;
        for (int i = std::min(m_anchor, index); i <= std::max(m_anchor, index); ++i)
            if (!contentRect(i).isEmpty())
                selection.insert(i);
        changeSelection(selection);
    } else if (m_selection.contains(index)) {
        // Kept until release, so a drag takes the whole selection along.
        m_pressKeepsSelection = true;
        m_anchor = index;
    } else {
        m_anchor = index;
        changeSelection({index});
    }
}

void ImageBrowserView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_pressIndex < 0 || m_dragging)
        return;
    // Small movements during a click must not become a drag.
    if ((event->position().toPoint() - m_pressPosition).manhattanLength() < QApplication::startDragDistance())
        return;
    // Set before startDrag(), because QDrag::exec() may let further events in while it runs, and a
    // second drag must not begin.
    m_dragging = true;
    startDrag(m_pressIndex);
}

void ImageBrowserView::mouseReleaseEvent(QMouseEvent* event)
{
    // Completes a plain click on an already selected item: no drag came of it, so the selection
    // now shrinks to that item.
    if (event->button() == Qt::LeftButton && m_pressKeepsSelection && !m_dragging && m_pressIndex >= 0)
        changeSelection({m_pressIndex});
    m_pressIndex = -1;
    m_pressKeepsSelection = false;
    m_dragging = false;
}

// Qt sends the second press of a double click here and not to mousePressEvent(), so it neither
// changes the selection nor prepares a drag.
void ImageBrowserView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int index = indexAtPoint(event->position().toPoint());
    if (index >= 0 && m_dataSource)
        m_dataSource->imageBrowserCellWasDoubleClicked(this, index);
}

void ImageBrowserView::keyPressEvent(QKeyEvent* event)
{
    const QList<int> selection = selectionIndexes();
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (!selection.isEmpty() && m_dataSource)
            m_dataSource->imageBrowserRemoveItems(this, selection);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (numberOfItems() == 0)
            return;
        // Moves from the anchor, or from the highest selected index without one. With neither, the
        // first item is the starting choice.
        const int from = m_anchor >= 0 ? m_anchor : (selection.isEmpty() ? -1 : selection.last());
        int step = 1;
        if (event->key() == Qt::Key_Left)
            step = -1;
        else if (event->key() == Qt::Key_Up)
            step = -m_columns;
        else if (event->key() == Qt::Key_Down)
            step = m_columns;
        // Up and Down move by one row's number of items and are clamped to the ends: with 4
        // columns and 10 items, Down from 8 gives 12, cut to 9. The step counts items, so the
        // column can shift where a group ends with a partly filled row.
        int to = from < 0 ? 0 : std::clamp(from + step, 0, numberOfItems() - 1);
        // Skip items hidden in closed groups.
        while (to >= 0 && to < numberOfItems() && contentRect(to).isEmpty())
            to += step > 0 ? 1 : -1;
        // No visible item lies in that direction, so selection and anchor stay as they are.
        if (to < 0 || to >= numberOfItems())
            return;
        m_anchor = to;
        changeSelection({to});
        scrollIndexToVisible(to);
        return;
    }
    default:
        break;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        // Includes items in closed groups, which a Shift range leaves out.
        QSet<int> all;
        for (int i = 0; i < numberOfItems(); ++i)
            all.insert(i);
        changeSelection(all);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void ImageBrowserView::startDrag(int pressedIndex)
{
    if (!m_dataSource || m_selection.isEmpty())
        return;
    QMimeData* data = m_dataSource->imageBrowserWriteItems(this, selectionIndexes());
    // The data source returns null when these items are not to be dragged. Otherwise the QDrag
    // takes ownership of the data in setMimeData().
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage thumbnail = thumbnailForItem(pressedIndex);
    // Without a readable or loaded thumbnail the drag still goes ahead, with Qt's default picture.
    if (!thumbnail.isNull()) {
        QImage picture = thumbnail.scaled(72, 72, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        drag->setPixmap(QPixmap::fromImage(picture));
        drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    }
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// The data source decides whether the drag is welcome; its source argument is null when the drag
// comes from another application. The highlight appears only once the drag is accepted.
void ImageBrowserView::dragEnterEvent(QDragEnterEvent* event)
{
    const Qt::DropAction action =
        m_dataSource ? m_dataSource->draggingEntered(this, event->mimeData(), event->source()) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
    m_dropHighlight = true;
    viewport()->update();
}

void ImageBrowserView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action =
        m_dataSource ? m_dataSource->draggingUpdated(this, event->mimeData(), event->source()) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void ImageBrowserView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropHighlight = false;
    viewport()->update();
}

// Asks the data source in a fixed order: prepare, perform, conclude. A refusal in the first step
// ends the drop without the other two, while conclude follows perform whether or not it succeeded.
void ImageBrowserView::dropEvent(QDropEvent* event)
{
    // A drop ends the drag without a leave event, so the highlight has to be cleared here as well.
    m_dropHighlight = false;
    viewport()->update();
    if (!m_dataSource || !m_dataSource->prepareForDragOperation(this, event->mimeData())) {
        event->ignore();
        return;
    }
    if (m_dataSource->performDragOperation(this, event->mimeData(), event->source())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    m_dataSource->concludeDragOperation(this, event->mimeData());
}
