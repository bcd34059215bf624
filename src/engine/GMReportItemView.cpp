/*
 * Turns one layer's report dictionary into a block of the design report. textLines() picks the
 * entries that are present, in a fixed order, and draw() stacks them beside the icon; height()
 * works from the number of entries alone, so a page can be laid out without measuring text.
 * Numbers pass through GMReportNumberText() on their way into a line.
 */
#include "GMReportItemView.h"

#include "AttributedText.h"
#include "GMLayer.h"
#include "Rounding.h"

#include <QCoreApplication>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QSizeF>

QString GMReportNumberText(double value)
{
    // Trailing zeros go first and then a bare point: 12.50 becomes 12.5, and 3.00 becomes 3. The
    // test for a point protects the zeros of a whole number such as 100.
    QString text = FormatFixed(value, 2);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // A tiny negative such as -0.001 rounds to -0.00 and is trimmed to -0, which would look odd in
    // print.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    // The locale's decimal sign goes in last, because the trimming above looks for a point.
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

GMReportItemView::GMReportItemView(const QVariantMap& report)
    : m_report(report)
{
}

double GMReportItemView::height() const
{
    // Every entry counts, the icon included. Five entries give 80 and so the minimum of 92; six
    // give 96 and so 100.
    const double lines = kLineSpacing * double(m_report.size());
    return lines > 95 ? lines + 4 : 92;
}

QStringList GMReportItemView::textLines() const
{
    QStringList lines;
    const QString title = m_report.value(GMLayerReportTitleKey).toString();
    if (m_report.contains(GMLayerReportTitleKey))
        lines.append(title);
    if (m_report.contains(GMLayerReportSizeKey)) {
        const QSizeF size = m_report.value(GMLayerReportSizeKey).toSizeF();
        lines.append(QCoreApplication::translate("GMReportItemView", "Size: %1 × %2")
                         .arg(GMReportNumberText(size.width()), GMReportNumberText(size.height())));
    }
    // The table holds untranslated formats that are only marked for translation; the loop looks
    // each one up when it runs, so the current language applies.
    const std::pair<const QString*, const char*> measures[] = {
        {&GMLayerReportWidthKey, QT_TRANSLATE_NOOP("GMReportItemView", "Width: %1")},
        {&GMLayerReportOverWidthKey, QT_TRANSLATE_NOOP("GMReportItemView", "Overlap: %1")},
        {&GMLayerReportTopWidthKey, QT_TRANSLATE_NOOP("GMReportItemView", "Top width: %1")},
        {&GMLayerReportRightWidthKey, QT_TRANSLATE_NOOP("GMReportItemView", "Right width: %1")},
        {&GMLayerReportBottomWidthKey, QT_TRANSLATE_NOOP("GMReportItemView", "Bottom width: %1")},
        {&GMLayerReportLeftWidthKey, QT_TRANSLATE_NOOP("GMReportItemView", "Left width: %1")},
    };
    for (const auto& [key, format] : measures) {
        if (m_report.contains(*key)) {
            lines.append(QCoreApplication::translate("GMReportItemView", format)
                             .arg(GMReportNumberText(m_report.value(*key).toDouble())));
        }
    }
    return lines;
}

void GMReportItemView::draw(QPainter& painter, const QPointF& topLeft) const
{
    const QImage icon = m_report.value(GMLayerReportIconKey).value<QImage>();
    if (!icon.isNull()) {
        // The icon is drawn opaque whatever opacity the caller has set, and the caller's state
        // returns before the text is drawn.
        painter.save();
        painter.setOpacity(1.0);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // Drawn at its size in points, whatever its pixel density.
        const QSizeF size = icon.deviceIndependentSize();
        painter.drawImage(QRectF(topLeft + QPointF(kIconLeft, 0), size), icon);
        painter.restore();
    }
    // Each line sits on the bottom of its 16-point band, as text drawn at a
    // point does on a y-up page.
    double bandBottom = topLeft.y() + kLineSpacing;
    for (const QString& line : textLines()) {
        const AttributedText text(line, TextFont::defaultFont());
        // Text 12 points high in the first band starts 4 points below the block's top, since 16 -
        // 12 = 4.
        text.draw(painter, QPointF(topLeft.x() + kTextLeft, bandBottom - text.size().height()));
        bandBottom += kLineSpacing;
    }
}
