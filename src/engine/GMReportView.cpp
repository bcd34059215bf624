/*
 * Lays the design report out as one tall page and draws it, either whole or cut into PDF sheets.
 * Both constructors end in layoutViews(), which fixes the rectangles of title, picture and blocks
 * once; draw() and pageBreaks() then work from those rectangles. writePDF() asks for the sheet
 * starts, shifts the painter up by each start and lets draw() pick what belongs on that sheet.
 */
#include "GMReportView.h"

#include "AttributedText.h"
#include "GMTemplate.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

namespace {

// Space above the title, between title and picture, and below the picture.
constexpr double kTitleTop = 5;
constexpr double kTitleGap = 16;
constexpr double kPictureGap = 20;
// The paper margins of the usual print settings, in points.
const QMarginsF kPaperMargins(72, 90, 72, 90);
// Absorbs rounding in the page break sums, so that a piece that exactly fills a sheet still fits
// on it.
constexpr double kEpsilon = 1e-6;

// Used for measuring in layoutViews() and for painting in draw(), so the title's rectangle matches
// its text.
AttributedText titleText(const QString& title)
{
    TextFont font = TextFont::defaultFont();
    font.pixelSize = 24;
    font.weight = QFont::Bold;
    return AttributedText(title, font);
}

QPageSize paperForLocale()
{
    return QPageSize(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                 : QPageSize::A4);
}

} // namespace

GMReportView::GMReportView(GMTemplate& design)
    : m_report(design.reportForRealSize())
{
    const QSizeF fitted = design.finalFramedRectFittingStartRect(QRectF(0, 0, kPageWidth, kPageWidth)).size();
    // An empty fitted size leaves the picture null. The layout still runs, and draw() leaves the
    // picture out.
    if (!fitted.isEmpty())
        m_picture = design.imageWithSize(fitted);
    layoutViews(fitted);
}

GMReportView::GMReportView(const QList<QVariantMap>& report, const QSizeF& fittedSize,
                           const QImage& picture)
    : m_report(report)
    , m_picture(picture)
{
    layoutViews(fittedSize);
}

QString GMReportView::title() const
{
    return QCoreApplication::translate("GMReportView", "Gildmark design report");
}

void GMReportView::layoutViews(const QSizeF& fittedSize)
{
    const QSizeF titleSize = titleText(title()).size();
    m_titleRect = QRectF(kPageWidth / 2 - titleSize.width() / 2, kTitleTop, titleSize.width(),
                         titleSize.height());
    double cursor = m_titleRect.bottom() + kTitleGap;
    // Half the fitted size, centred: a fitted 400 x 300 becomes 200 x 150 with its left edge at
    // 200 - 400 / 4 = 100.
    m_pictureRect = QRectF(kPageWidth / 2 - fittedSize.width() / 4, cursor, fittedSize.width() / 2,
                           fittedSize.height() / 2);
    cursor = m_pictureRect.bottom() + kPictureGap;
    // One rectangle is stored per report entry, in the same order; draw() uses a single index for
    // both lists.
    m_blockRects.clear();
    for (const QVariantMap& layerReport : m_report) {
        const double height = GMReportItemView(layerReport).height();
        m_blockRects.append(QRectF(0, cursor, GMReportItemView::kWidth, height));
        cursor += height;
    }
    m_height = cursor;
}

void GMReportView::draw(QPainter& painter, const QRectF& exposed) const
{
    // Parts outside a sheet are left out, not only clipped, so the PDF holds
    // no hidden text.
    const QRectF area = exposed.isNull() ? QRectF(QPointF(0, 0), pageSize()) : exposed;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_titleRect.intersects(area))
        titleText(title()).draw(painter, m_titleRect.topLeft());
    if (!m_picture.isNull() && m_pictureRect.intersects(area))
        painter.drawImage(m_pictureRect, m_picture);
    for (qsizetype i = 0; i < m_report.size(); ++i) {
        // Rectangles that merely share an edge do not intersect, so a block ending exactly where a
        // sheet starts is not drawn again on it.
        if (m_blockRects[i].intersects(area))
            GMReportItemView(m_report[i]).draw(painter, m_blockRects[i].topLeft());
    }
    painter.restore();
}

QList<double> GMReportView::pageBreaks(double sheetHeight) const
{
    // Sheets break between the heading (title and picture) and the blocks, or
    // between blocks; only a piece taller than a sheet is cut.
    QList<double> boundaries{m_pictureRect.bottom() + kPictureGap};
    for (const QRectF& block : m_blockRects)
        boundaries.append(block.bottom());
    QList<double> starts{0};
    double start = 0;
    while (m_height - start > sheetHeight + kEpsilon) {
        double next = start;
        // The last match wins, which is the lowest boundary that still fits. With a sheet of 600,
        // a heading ending at 250 and four blocks of 92, the page is 618 tall and the second sheet
        // starts at 526.
        for (double boundary : boundaries) {
            if (boundary > start + kEpsilon && boundary <= start + sheetHeight + kEpsilon)
                next = boundary;
        }
        // No boundary fits, so the piece is cut at the sheet's full height. This also moves the
        // start onwards, which the loop needs in order to end.
        if (next <= start + kEpsilon)
            next = start + sheetHeight;
        starts.append(next);
        start = next;
    }
    return starts;
}

bool GMReportView::writePDF(QIODevice* device, QString* error) const
{
    // Returns false so that callers can report and leave in one statement; the message is dropped
    // when no error string was passed.
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (!device)
        return fail(QStringLiteral("no device to write the report to"));
    QPdfWriter writer(device);
    writer.setResolution(72); // one painter unit is one point
    writer.setCreator(QStringLiteral("Gildmark"));
    writer.setTitle(title());
    const QPageLayout layout(paperForLocale(), QPageLayout::Portrait, kPaperMargins, QPageLayout::Point);
    writer.setPageLayout(layout);
    const QRectF sheet = layout.paintRect(QPageLayout::Point);
    // Centres the page between the margins: Letter leaves 612 - 144 = 468 points, so the page
    // starts 34 points in. Narrower paper starts at 0.
    const double left = std::max(0.0, (sheet.width() - kPageWidth) / 2);

    QPainter painter;
    if (!painter.begin(&writer))
        return fail(QStringLiteral("the report could not be started"));
    const QList<double> starts = pageBreaks(sheet.height());
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const double top = starts[i];
        const double bottom = i + 1 < starts.size() ? starts[i + 1] : m_height;
        // Beginning the painter has already opened the first sheet.
        if (i > 0)
            writer.newPage();
        painter.save();
        painter.translate(left, -top);
        const QRectF exposed(0, top, kPageWidth, bottom - top);
        // Set after the shift, so it is in page coordinates. It trims a piece that is cut between
        // two sheets, which draw() paints in full on both.
        painter.setClipRect(exposed);
        draw(painter, exposed);
        painter.restore();
    }
    if (!painter.end())
        return fail(QStringLiteral("the report could not be finished"));
    return true;
}
