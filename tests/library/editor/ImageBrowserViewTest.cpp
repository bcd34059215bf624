// The grouped thumbnail grid: layout by groups, selection with the mouse and
// keys, closing groups, removal, drags out and in, and thumbnails read lazily.
#include "ImageBrowserView.h"
#include "TestFiles.h"
#include "WorkerThreads.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolTip>

namespace {

struct Source : ImageBrowserView::DataSource {
    QList<ImageBrowserView::Item> items;
    QList<ImageBrowserView::Group> groups;
    QList<QList<int>> removed;
    QList<QList<int>> written;
    QObject* lastDropSource = reinterpret_cast<QObject*>(1);

    int numberOfItemsInImageBrowser(ImageBrowserView*) override { return int(items.size()); }
    ImageBrowserView::Item imageBrowserItemAtIndex(ImageBrowserView*, int index) override { return items[index]; }
    int numberOfGroupsInImageBrowser(ImageBrowserView*) override { return int(groups.size()); }
    ImageBrowserView::Group imageBrowserGroupAtIndex(ImageBrowserView*, int index) override { return groups[index]; }
    void imageBrowserRemoveItems(ImageBrowserView*, const QList<int>& indexes) override { removed.append(indexes); }
    QMimeData* imageBrowserWriteItems(ImageBrowserView*, const QList<int>& indexes) override
    {
        written.append(indexes);
        auto* data = new QMimeData;
        data->setText(QStringLiteral("items"));
        return data;
    }
    Qt::DropAction draggingEntered(ImageBrowserView*, const QMimeData* data, QObject* source) override
    {
        lastDropSource = source;
        return data->hasUrls() ? Qt::CopyAction : Qt::IgnoreAction;
    }
};

class ImageBrowserViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 7; ++i)
            source.items.append({QStringLiteral("id%1").arg(i), QString(), QStringLiteral("Picture %1").arg(i)});
        view.resize(600, 500);
        view.setDataSource(&source);
        view.show();
        QCoreApplication::processEvents();
    }
    void click(int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, view.itemRect(index).center());
    }

    Source source;
    ImageBrowserView view;
};

TEST_F(ImageBrowserViewTest, GroupsLayOutTheirItemsUnderTitleBarsAndClose)
{
    // Without groups one untitled group holds everything.
    ASSERT_EQ(view.numberOfGroups(), 1);
    EXPECT_TRUE(view.groupHeaderRect(0).isEmpty());
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(view.itemRect(i).isEmpty()) << i;

    source.groups = {{QStringLiteral("Unused"), 0, 3}, {QStringLiteral("Used"), 3, 4}};
    view.reloadData();
    ASSERT_EQ(view.numberOfGroups(), 2);
    const QRect first = view.groupHeaderRect(0), second = view.groupHeaderRect(1);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_LT(first.bottom(), view.itemRect(0).top());
    EXPECT_LT(view.itemRect(2).bottom(), second.top());
    EXPECT_LT(second.bottom(), view.itemRect(3).top());
    // Rows of cells run left to right in index order.
    EXPECT_EQ(view.itemRect(0).top(), view.itemRect(1).top());
    EXPECT_LT(view.itemRect(0).left(), view.itemRect(1).left());

    // A click on a title bar closes the group: its cells go, the next group moves up.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    EXPECT_FALSE(view.isGroupExpanded(0));
    EXPECT_TRUE(view.itemRect(0).isEmpty());
    EXPECT_EQ(view.indexAtPoint(first.center() + QPoint(0, first.height() + 8)), -1);
    EXPECT_LT(view.groupHeaderRect(1).top(), second.top());
    // Closed stays closed across a reload of the same groups.
    view.reloadData();
    EXPECT_FALSE(view.isGroupExpanded(0));
    // Showing an item in a closed group opens it.
    view.scrollIndexToVisible(1);
    EXPECT_TRUE(view.isGroupExpanded(0));

    // A range reaching past the items is cut to what exists.
    source.groups = {{QStringLiteral("All"), 2, 50}};
    view.reloadData();
    EXPECT_EQ(view.groupAtIndex(0).count, 5);

    // An empty group shows no title bar over nothing: the next one starts at the top.
    source.groups = {{QStringLiteral("Unused"), 0, 0}, {QStringLiteral("Used"), 0, 7}};
    view.reloadData();
    ASSERT_EQ(view.numberOfGroups(), 2);
    EXPECT_TRUE(view.groupHeaderRect(0).isEmpty());
    EXPECT_EQ(view.groupAtPoint(first.center()), 1);
    EXPECT_LT(view.groupHeaderRect(1).bottom(), view.itemRect(0).top());
}

TEST_F(ImageBrowserViewTest, ClicksSelectAndExtendAndReloadKeepsSelectionByItem)
{
    QSignalSpy changes(&view, &ImageBrowserView::selectionDidChange);
    click(1);
    EXPECT_EQ(view.selectionIndexes(), QList<int>({1}));
    click(4, Qt::ShiftModifier);
    EXPECT_EQ(view.selectionIndexes(), QList<int>({1, 2, 3, 4}));
    click(2, Qt::ControlModifier);
    EXPECT_EQ(view.selectionIndexes(), QList<int>({1, 3, 4}));
    // A plain click on a selected cell keeps the selection until release
    // (so a drag takes all of it), then selects that cell alone.
    click(3);
    EXPECT_EQ(view.selectionIndexes(), QList<int>({3}));
    EXPECT_GE(changes.count(), 4);

    // The items move; the selection follows the item, not the index.
    source.items.prepend({QStringLiteral("new"), QString(), QStringLiteral("New")});
    view.reloadData();
    EXPECT_EQ(view.selectionIndexes(), QList<int>({4}));
    source.items.removeAt(4);
    view.reloadData();
    EXPECT_TRUE(view.selectionIndexes().isEmpty());

    // A click on empty space clears; arrows move a single selection.
    click(0);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(590, 490));
    EXPECT_TRUE(view.selectionIndexes().isEmpty());
    click(0);
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(view.selectionIndexes(), QList<int>({1}));
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view.selectionIndexes().size(), view.numberOfItems());
}

TEST_F(ImageBrowserViewTest, DeleteKeyAsksTheSourceToRemoveTheSelection)
{
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_TRUE(source.removed.isEmpty()); // nothing selected
    view.setSelectionIndexes({5, 2});
    QTest::keyClick(&view, Qt::Key_Backspace);
    ASSERT_EQ(source.removed.size(), 1);
    EXPECT_EQ(source.removed[0], QList<int>({2, 5}));
}

TEST_F(ImageBrowserViewTest, ZoomSetsTheCellSize)
{
    view.setZoomValue(0.0);
    const QSize small = view.cellSize();
    view.setZoomValue(1.0);
    const QSize large = view.cellSize();
    EXPECT_GT(large.width(), small.width());
    view.setZoomValue(7.0); // clamped
    EXPECT_EQ(view.zoomValue(), 1.0);
    EXPECT_EQ(view.cellSize(), large);
}

TEST_F(ImageBrowserViewTest, DropsAreOfferedToTheSourceWithTheDragSource)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(source.lastDropSource, nullptr); // from outside the program

    QMimeData text;
    text.setText(QStringLiteral("words"));
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.viewport(), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST(ImageBrowserViewThumbnails, ReadScaledForImagesAndPdfsAndLazilyForCellsInView)
{
    const QString folder = TestFiles::newFolder();
    QImage big(1200, 300, QImage::Format_RGB32);
    big.fill(Qt::darkGreen);
    const QString png = folder + QStringLiteral("/wide.png");
    ASSERT_TRUE(big.save(png));
    const QImage thumbnail = ImageBrowserView::readThumbnail(png, 256);
    EXPECT_EQ(thumbnail.size(), QSize(256, 64));
    EXPECT_EQ(thumbnail.pixelColor(10, 10), QColor(Qt::darkGreen));

    const QString pdf = folder + QStringLiteral("/page.pdf");
    {
        QPdfWriter writer(pdf);
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::red);
    }
    const QImage page = ImageBrowserView::readThumbnail(pdf, 100);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(std::max(page.width(), page.height()), 100);
    EXPECT_TRUE(ImageBrowserView::readThumbnail(folder + QStringLiteral("/missing.png"), 100).isNull());

    Source source;
    source.items = {{QStringLiteral("g"), png, QStringLiteral("wide.png")},
                    {QStringLiteral("m"), folder + QStringLiteral("/missing.png"), QStringLiteral("missing.png")}};
    ImageBrowserView view;
    view.resize(500, 400);
    view.setDataSource(&source);
    EXPECT_TRUE(view.thumbnailForItem(0).isNull()); // nothing read before the cell is drawn
    view.show();
    view.grab(); // paints, which asks for the thumbnails in view
    for (int i = 0; i < 100 && view.thumbnailForItem(0).isNull(); ++i) {
        WorkerThreads::pool(WorkerThreads::Kind::Background)->waitForDone(20);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(view.thumbnailForItem(0).width(), 256);
    EXPECT_TRUE(view.thumbnailForItem(1).isNull());
}

} // namespace

// A title the cell cuts short shows whole in the cell's tool tip, as plain
// text; one the cell shows whole has none.
TEST_F(ImageBrowserViewTest, ATitleCutShortShowsWholeInTheToolTip)
{
    source.items[1].title = QStringLiteral("Antique Acanthus - Bottom-Left <Corner> Ornament with Leaves.jpg");
    view.reloadData();
    const auto tipAt = [&](int index) {
        QToolTip::hideText(); // hidden after a moment
        QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000);
        const QPoint point = view.itemRect(index).center();
        QHelpEvent event(QEvent::ToolTip, point, view.viewport()->mapToGlobal(point));
        QApplication::sendEvent(view.viewport(), &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(view.cutTitleAtPoint(view.itemRect(1).center()), source.items[1].title);
    const QString tip = tipAt(1);
    EXPECT_TRUE(tip.contains(QStringLiteral("Ornament with Leaves.jpg"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("&lt;Corner&gt;"))) << "plain text";
    EXPECT_EQ(tipAt(0), QString()) << "\"Picture 0\" shows whole";
    QToolTip::hideText();
}
