#pragma once

#include "KeyedArchive.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <optional>

class QPainter;

// The font of a text run. Sizes are pixels (one pixel per device-independent
// point), fractional so that scaling a font by any factor scales it exactly.
struct TextFont {
    QString family;          // empty: the desktop's default sans font
    double pixelSize = 12.0;
    int weight = QFont::Normal; // 100 ... 900, as QFont::Weight
    bool italic = false;

    // The font unstyled runs are drawn in: default sans, 12 pixels, never scaled.
    static TextFont defaultFont() { return {}; }
    // The Qt font for measuring and drawing through AttributedText.
    QFont toQFont() const;

    friend bool operator==(const TextFont&, const TextFont&) = default;
};

// One stretch of text sharing its attributes. A run without a font is drawn in
// TextFont::defaultFont(); one without a colour in black.
struct TextRun {
    QString text;
    std::optional<TextFont> font;
    std::optional<QColor> color;

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Styled text as a list of runs: plain characters only, never markup, so text
// from files or photo metadata is drawn exactly as it reads. Measured and drawn
// with QTextLayout; every run carries its own font, so scaling every font by a
// factor scales the whole text. Lines break only at line breaks in the text.
// Drawing uses y-down coordinates (the drawing context turns text upright).
class AttributedText {
public:
    AttributedText() = default;
    explicit AttributedText(const QString& text, std::optional<TextFont> font = std::nullopt,
                            std::optional<QColor> color = std::nullopt);
    static AttributedText fromRuns(const QList<TextRun>& runs);

    // Appends a run, joined to the last one when their attributes agree; empty runs are dropped.
    void append(const TextRun& run);
    const QList<TextRun>& runs() const { return m_runs; }
    QString string() const;
    bool isEmpty() const { return m_runs.isEmpty(); }

    // The natural size: the widest line by the sum of the line heights; empty
    // text has the size (0, 0).
    QSizeF size() const;

    // A copy in which every run that has a font gets it at pixelSize x factor;
    // runs without a font keep the default font.
    AttributedText withScaledFonts(double factor) const;

    // A copy in which every occurrence of a key is replaced by its value, in one
    // pass from the left: inserted values are never searched again, so a value
    // that contains a key cannot expand without end. The inserted text takes the
    // attributes of the first character it replaces. Where two keys start at the
    // same place, the longer one wins.
    AttributedText replacingOccurrences(const QHash<QString, QString>& replacements) const;

    // Draws the text at its natural layout with its top-left corner at topLeft.
    void draw(QPainter& painter, const QPointF& topLeft) const;
    // Draws the text wrapped at the width of rect, starting at its top, clipped to rect.
    void drawInRect(QPainter& painter, const QRectF& rect) const;

    // Archive form: the runs, each with the attributes {"font": {"family",
    // "size", "weight", "italic"} (absent: no font), "color": QColor (absent: no
    // colour)}. Reading checks every type and range and answers nullopt with a
    // message for anything else.
    QList<ArchivedTextRun> toArchivedRuns() const;
    static std::optional<AttributedText> fromArchivedRuns(const QList<ArchivedTextRun>& runs,
                                                          QString* error = nullptr);

    friend bool operator==(const AttributedText&, const AttributedText&) = default;

private:
    QList<TextRun> m_runs;
};
