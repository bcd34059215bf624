// Report pages are laid out y-down from the page's top-left corner.
#include "GMReportView.h"

#include "GMLayer.h"
#include "TestFiles.h"

#include <QDir>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <gtest/gtest.h>
#include <cmath>

namespace {

// Fills in the first count keys of a fixed list, so a larger report contains the smaller ones. The
// count must stay between 0 and 8, the length of the list. Widths are half their index: three
// entries end with a width of 1, and the fourth adds an overlap of 1.5.
QVariantMap reportWithEntries(int count)
{
    const QString keys[] = {GMLayerReportTitleKey,    GMLayerReportSizeKey,      GMLayerReportWidthKey,
                            GMLayerReportOverWidthKey, GMLayerReportTopWidthKey,  GMLayerReportRightWidthKey,
                            GMLayerReportBottomWidthKey, GMLayerReportLeftWidthKey};
    QVariantMap report;
    for (int i = 0; i < count; ++i) {
        if (keys[i] == GMLayerReportTitleKey)
            report.insert(keys[i], QStringLiteral("Oak"));
        else if (keys[i] == GMLayerReportSizeKey)
            report.insert(keys[i], QSizeF(12, 8));
        else
            report.insert(keys[i], 0.5 * i);
    }
    return report;
}

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // EXPECT is used since ASSERT cannot leave a function that returns a value. A tool that cannot
    // start or overruns 30 seconds is reported, and the caller then works on whatever output there
    // is.
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pdfPageCount(const QString& path)
{
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Pages:")))
            return line.mid(6).trimmed().toInt();
    }
    // Without a "Pages:" line the result is -1, which no expected page count can match.
    return -1;
}

QString writeReport(const GMReportView& view)
{
    const QString path = QDir(TestFiles::newFolder()).filePath(QStringLiteral("report.pdf"));
    // QSaveFile writes to a temporary file and puts it at the path on commit(), so the tools can
    // read the report only after that.
    QSaveFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QString error;
    EXPECT_TRUE(view.writePDF(&file, &error)) << error.toStdString();
    EXPECT_TRUE(file.commit());
    return path;
}

} // namespace

TEST(GMReportItemView, BlockIsNinetyTwoPointsUntilSixteenPerEntryExceedsNinetyFive)
{
    const struct {
        int entries;
        double height;
    } cases[] = {{0, 92}, {5, 92}, {6, 100}, {7, 116}, {8, 132}};
    // Sixteen points per entry are compared with 95: five entries need 80 and keep the height of
    // 92, six need 96 and get 96 + 4 = 100. From there each entry adds 16.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(GMReportItemView(reportWithEntries(c.entries)).height(), c.height) << c.entries;
}

TEST(GMReportItemView, LinesFollowTheTitleInAFixedOrderWithFormattedNumbers)
{
    // The keys are given out of order on purpose. The map sorts them by key anyway, so the order
    // of the lines must come from the view.
    QVariantMap report{{GMLayerReportLeftWidthKey, 0.125},
                       {GMLayerReportSizeKey, QSizeF(12.5, 8)},
                       {GMLayerReportWidthKey, 1.005},
                       {GMLayerReportOverWidthKey, -0.001}};
    // Numbers have at most two decimals and no trailing zeros: 1.005 becomes 1 and 0.125 becomes
    // 0.12. The tiny negative overlap must show as 0, without a minus sign.
    EXPECT_EQ(GMReportItemView(report).textLines(),
              QStringList({QStringLiteral("Size: 12.5 × 8"), QStringLiteral("Width: 1"),
                           QStringLiteral("Overlap: 0"), QStringLiteral("Left width: 0.12")}));
    report.insert(GMLayerReportTitleKey, QStringLiteral("IMG_1234.JPG"));
    // The title comes first and stands alone, without a label such as the other lines have.
    EXPECT_EQ(GMReportItemView(report).textLines().first(), QStringLiteral("IMG_1234.JPG"));
    EXPECT_TRUE(GMReportItemView(QVariantMap()).textLines().isEmpty());
}

TEST(GMReportItemView, DrawsTheIconAtTheTopLeftAndTheTextFromNinetyPoints)
{
    QImage icon(30, 20, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::red);
    const QVariantMap report{{GMLayerReportIconKey, icon}, {GMLayerReportSizeKey, QSizeF(3, 2)}};
    QImage page(400, 92, QImage::Format_ARGB32_Premultiplied);
    page.fill(Qt::white);
    QPainter painter(&page);
    GMReportItemView(report).draw(painter, QPointF(0, 0));
    // The painter is ended before the page's pixels are read.
    painter.end();

    // The icon keeps its 30 x 20 size and starts 10 points in, so it covers columns 10 to 39 and
    // rows 0 to 19. The next two checks look at its last pixel and the one diagonally beyond.
    EXPECT_EQ(page.pixel(10, 0), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(39, 19), qRgb(255, 0, 0));
    EXPECT_EQ(page.pixel(40, 20), qRgb(255, 255, 255));
    // Without a title the size line is the first, inside the top 16 points.
    int inkLeft = 400, inkTop = 92, inkBottom = -1;
    // Starting at column 41 leaves out the icon, so the box collected here belongs to the text
    // alone.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 41; x < page.width(); ++x)
            if (page.pixel(x, y) != qRgb(255, 255, 255)) {
                inkLeft = std::min(inkLeft, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
    // Text starts at 90, with a few points allowed for the space before the first glyph. If
    // nothing was drawn, inkLeft keeps its start value of 400 and the upper bound fails.
    EXPECT_GE(inkLeft, 90);
    EXPECT_LT(inkLeft, 95);
    EXPECT_GE(inkTop, 0);
    EXPECT_LE(inkBottom, 16);
}

TEST(GMReportView, PageIsAsTallAsTitlePictureAndBlocks)
{
    const QList<QVariantMap> report{reportWithEntries(2), reportWithEntries(7), QVariantMap()};
    const QSizeF fitted(400, 300);
    // The null picture shows that the layout depends on the fitted size and not on the image.
    const GMReportView view(report, fitted, QImage());

    const QRectF title = view.titleRect();
    EXPECT_DOUBLE_EQ(title.top(), 5);
    EXPECT_DOUBLE_EQ(title.center().x(), 200);
    // The title's height depends on the installed font, so it has only a lower bound here and
    // enters the sums below as measured.
    EXPECT_GT(title.height(), 20);
    // The picture is drawn at half the fitted size and centred: 200 x 150 on a page 400 wide
    // starts at (400 - 200) / 2 = 100. It begins 16 points below the title.
    EXPECT_EQ(view.pictureRect(), QRectF(100, 5 + title.height() + 16, 200, 150));
    const QList<QRectF> blocks = view.blockRects();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_DOUBLE_EQ(blocks[0].top(), view.pictureRect().bottom() + 20);
    // Two entries and none both fall under the least height of 92, while seven give 7 x 16 + 4 =
    // 116.
    EXPECT_EQ(blocks[0].height(), 92);
    EXPECT_EQ(blocks[1].height(), 116);
    EXPECT_EQ(blocks[2].height(), 92);
    EXPECT_DOUBLE_EQ(blocks[1].top(), blocks[0].bottom());
    // The page ends right at the last block: blocks follow each other without gaps, and there is
    // no margin below.
    EXPECT_DOUBLE_EQ(view.pageSize().height(), 5 + title.height() + 16 + 300 / 2 + 20 + 92 + 116 + 92);
    EXPECT_DOUBLE_EQ(view.pageSize().width(), 400);
}

TEST(GMReportView, WritesAOnePagePdfWithTheTitle)
{
    QImage picture(400, 300, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkGreen);
    const GMReportView view({reportWithEntries(3), reportWithEntries(8)}, QSizeF(400, 300), picture);
    const QString path = writeReport(view);
    EXPECT_EQ(pdfPageCount(path), 1);
    // The "-" sends the extracted text to standard output, where runTool picks it up.
    const QString text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Gildmark design report"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Size: 12 × 8"))) << text.toStdString();
    // The first block stops at the width, so this overlap, 0.5 x 3, can only come from the second
    // block.
    EXPECT_TRUE(text.contains(QStringLiteral("Overlap: 1.5")));
}

TEST(GMReportView, TallReportsContinueOnFurtherSheetsWithoutSplittingBlocks)
{
    QList<QVariantMap> report;
    for (int i = 0; i < 20; ++i) {
        QVariantMap block = reportWithEntries(2);
        // Replaces the title "Oak" with a numbered one and leaves the count at two entries, so
        // each block stays 92 points high.
        block.insert(GMLayerReportTitleKey, QStringLiteral("Layer %1").arg(i));
        report.append(block);
    }
    const GMReportView view(report, QSizeF(400, 400), QImage());
    // Letter or A4 by the locale, less margins of 90 points at top and bottom.
    const bool letter = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
    const double sheetHeight = (letter ? 792 : 842) - 180;
    const int fullSheets = int(std::ceil(view.pageSize().height() / sheetHeight));
    // Guards the test itself: the blocks alone take 20 x 92 = 1840 points, which is more than two
    // sheets of either size, so page breaks must occur.
    ASSERT_GE(fullSheets, 3);
    const QString path = writeReport(view);
    const int sheets = pdfPageCount(path);
    EXPECT_GE(sheets, fullSheets);
    // A block that does not fit moves whole to the next sheet and leaves a blank strip behind,
    // which can cost one sheet more than the plain division.
    EXPECT_LE(sheets, fullSheets + 1);
    const QString text = runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    // pdftotext ends each page with a form feed, so the piece after the last one is empty and has
    // to be skipped.
    const QStringList pages = text.split(QChar(0x0C), Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), sheets);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Gildmark design report")));
    // Every block's title and size line land on the same sheet.
    for (const QString& page : pages) {
        // A block split between sheets would leave its title on one page and its size on the next,
        // making the two counts differ.
        EXPECT_EQ(page.count(QStringLiteral("Layer ")), page.count(QStringLiteral("Size: ")));
    }
    EXPECT_TRUE(text.contains(QStringLiteral("Layer 19")));
}
