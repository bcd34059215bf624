#pragma once

#include <QPointF>
#include <QStringList>
#include <QVariantMap>

class QPainter;

// A real-world measure as the design report prints it: at most two fraction
// digits (halves of the last digit to even), at least one integer digit, the
// current locale's decimal point.
QString GMReportNumberText(double value);

// One layer's block of the design report: its icon at the top left, then its
// title and measures, one line every 16 points, starting 90 points from the
// left. The report dictionary uses the GMLayerReport... keys of GMLayer.h.
class GMReportItemView {
public:
    static constexpr double kWidth = 400;
    static constexpr double kLineSpacing = 16;
    static constexpr double kTextLeft = 90;
    static constexpr double kIconLeft = 10;

    explicit GMReportItemView(const QVariantMap& report);

    const QVariantMap& report() const { return m_report; }
    // 92 points, or 16 per entry plus 4 when 16 per entry exceeds 95.
    double height() const;
    // The lines of text in the order they are drawn.
    QStringList textLines() const;
    // Draws the block with its top-left corner at topLeft (y-down page coordinates).
    void draw(QPainter& painter, const QPointF& topLeft) const;

private:
    QVariantMap m_report;
};
