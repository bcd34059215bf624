#pragma once

#include "GMReportItemView.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QVariantMap>

class GMTemplate;
class QIODevice;
class QPainter;

// The page of the design report: the title, a picture of the framed design at
// half size, and one block per layer from the photo outwards. The page is 400
// points wide and exactly as tall as its content. Coordinates are y-down from
// the page's top-left corner.
class GMReportView {
public:
    static constexpr double kPageWidth = 400;

    // Lays out the report of the design at its real-world width around a
    // picture of it fitted into 400 x 400 (rendered from a snapshot, so
    // without selection handles).
    explicit GMReportView(GMTemplate& design);

    // Lays out the given blocks around a picture of the design fitted into
    // 400 x 400 (fittedSize), shown at half that size.
    GMReportView(const QList<QVariantMap>& report, const QSizeF& fittedSize, const QImage& picture);

    const QList<QVariantMap>& report() const { return m_report; }
    QString title() const;
    QRectF titleRect() const { return m_titleRect; }
    QRectF pictureRect() const { return m_pictureRect; }
    const QImage& picture() const { return m_picture; }
    QList<QRectF> blockRects() const { return m_blockRects; }
    QSizeF pageSize() const { return QSizeF(kPageWidth, m_height); }

    // Draws the parts of the page that meet the exposed rectangle (the whole
    // page by default), the page's top-left corner at the painter's origin.
    void draw(QPainter& painter, const QRectF& exposed = QRectF()) const;
    // Writes the page as a PDF on paper of the locale's usual size, split into
    // as many sheets as it needs (between blocks where they fit). False with
    // a message when the device cannot be written.
    bool writePDF(QIODevice* device, QString* error = nullptr) const;

private:
    void layoutViews(const QSizeF& fittedSize);
    QList<double> pageBreaks(double sheetHeight) const;

    QList<QVariantMap> m_report;
    QImage m_picture;
    QRectF m_titleRect;
    QRectF m_pictureRect;
    QList<QRectF> m_blockRects;
    double m_height = 0;
};
