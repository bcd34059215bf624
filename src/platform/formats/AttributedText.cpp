/*
 * Holds styled text as a list of runs, and measures, draws and archives it. Text enters through
 * append(), which drops empty runs, unifies line breaks and merges neighbours with equal
 * attributes. Measuring and drawing each build a fresh layout with makeLayout(), on the same
 * reference device, so a size measured here fits what draw() paints. A run without a font or
 * colour stays that way in memory and in the archive; the defaults are filled in only for layout.
 */
#include "AttributedText.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Text is laid out for a device of 72 dots per inch, where a point is a pixel:
// fonts can then be sized in fractional pixels (QFont::setPixelSize takes whole
// numbers only). The layout keeps those pixel sizes on whatever device draws it.
const QPaintDevice* referenceDevice()
{
    // Built once, on first use. 72 / 0.0254 is about 2834.6, rounded to 2835 dots per metre, or
    // 72.009 dots per inch.
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = int(std::lround(72.0 / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

// An archived size above this is refused, while toQFont() clamps to it.
constexpr double kMaximumPixelSize = 10000.0;
constexpr double kUnlimitedLineWidth = 1.0e7;

QString normalisedLineBreaks(QString text)
{
    // The pairs go first: replacing each '\r' before them would turn one "\r\n" into two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// An absent font or colour equals only another absent one. A run that names the default font
// explicitly therefore stays apart from a run without a font, although both look alike.
bool sameAttributes(const TextRun& a, const TextRun& b)
{
    return a.font == b.font && a.color == b.color;
}

// A laid-out copy of the runs; lines break at line breaks, and also at the
// wrap width when one is given.
std::unique_ptr<QTextLayout> makeLayout(const QList<TextRun>& runs, std::optional<double> wrapWidth)
{
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const TextRun& run : runs) {
        QTextCharFormat format;
        format.setFont(run.font.value_or(TextFont::defaultFont()).toQFont());
        format.setForeground(run.color.value_or(QColor(Qt::black)));
        // The range starts where the text so far ends, so it must be added before the run's text:
        // "Hi " and "you" give start 0, length 3 and start 3, length 3.
        formats.append({int(text.size()), int(run.text.size()), format});
        text += run.text;
    }
    // QTextLayout breaks a line at U+2028, not at '\n'. One character replaces one, so the ranges
    // collected above stay valid.
    for (QChar& c : text) {
        if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
    }
    auto layout = std::make_unique<QTextLayout>(text, TextFont::defaultFont().toQFont(),
                                                referenceDevice());
    layout->setFormats(formats);
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(wrapWidth ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        // Setting the width is what lays the line out, so it comes before the height is read. Each
        // line then starts where the one above it ends.
        line.setLineWidth(wrapWidth.value_or(kUnlimitedLineWidth));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

std::optional<double> finiteNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double number = value.toDouble();
        if (std::isfinite(number))
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// All four entries are required. A missing key reads as an invalid QVariant and fails the same
// type check as a wrong one. The error pointer must not be null here; it is set before each
// nullopt.
std::optional<TextFont> fontFromArchive(const QVariant& value, QString* error)
{
    if (value.typeId() != QMetaType::QVariantMap) {
        *error = QStringLiteral("a text font is not a dictionary");
        return std::nullopt;
    }
    const QVariantMap map = value.toMap();
    TextFont font;
    const QVariant family = map.value(QStringLiteral("family"));
    if (family.typeId() != QMetaType::QString) {
        *error = QStringLiteral("a text font has no family");
        return std::nullopt;
    }
    font.family = family.toString();
    const auto size = finiteNumber(map.value(QStringLiteral("size")));
    if (!size || *size <= 0 || *size > kMaximumPixelSize) {
        *error = QStringLiteral("a text font has no valid size");
        return std::nullopt;
    }
    font.pixelSize = *size;
    const auto weight = finiteNumber(map.value(QStringLiteral("weight")));
    // Whole numbers from 1 to 1000 pass, so 400.0 is accepted and 400.5 refused. The range is
    // checked before the conversion to int.
    if (!weight || *weight != std::floor(*weight) || *weight < 1 || *weight > 1000) {
        *error = QStringLiteral("a text font has no valid weight");
        return std::nullopt;
    }
    font.weight = int(*weight);
    const QVariant italic = map.value(QStringLiteral("italic"));
    if (italic.typeId() != QMetaType::Bool) {
        *error = QStringLiteral("a text font has no italic flag");
        return std::nullopt;
    }
    font.italic = italic.toBool();
    return font;
}

} // namespace

// Values out of range are clamped rather than refused, since withScaledFonts() can produce them: a
// factor of 0 gives size 0, which becomes 0.01 here because Qt accepts only point sizes above
// zero. An empty family means the system's general font.
QFont TextFont::toQFont() const
{
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                  : QFont(family);
    // On the 72-dpi reference device a point is a pixel.
    font.setPointSizeF(std::clamp(pixelSize, 0.01, kMaximumPixelSize));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(italic);
    // Unhinted outlines and design metrics keep widths proportional to the size.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

AttributedText::AttributedText(const QString& text, std::optional<TextFont> font,
                               std::optional<QColor> color)
{
    append({text, std::move(font), std::move(color)});
}

AttributedText AttributedText::fromRuns(const QList<TextRun>& runs)
{
    AttributedText result;
    for (const TextRun& run : runs)
        result.append(run);
    return result;
}

void AttributedText::append(const TextRun& run)
{
    const QString text = normalisedLineBreaks(run.text);
    if (text.isEmpty())
        return;
    // "ab" followed by "c" with the same attributes becomes one run "abc". replacingOccurrences()
    // relies on this, as it appends unmatched text one character at a time.
    if (!m_runs.isEmpty() && sameAttributes(m_runs.last(), run)) {
        m_runs.last().text += text;
        return;
    }
    m_runs.append({text, run.font, run.color});
}

QString AttributedText::string() const
{
    QString text;
    for (const TextRun& run : m_runs)
        text += run.text;
    return text;
}

QSizeF AttributedText::size() const
{
    if (m_runs.isEmpty())
        return QSizeF(0, 0);
    const auto layout = makeLayout(m_runs, std::nullopt);
    double width = 0;
    double height = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // The line's own width is the huge unlimited one; the natural width is what its text takes
        // up.
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    return QSizeF(width, height);
}

AttributedText AttributedText::withScaledFonts(double factor) const
{
    AttributedText scaled = *this;
    for (TextRun& run : scaled.m_runs) {
        // Runs without a font have no size to scale and keep the default one, whatever the factor.
        if (run.font)
            run.font->pixelSize *= factor;
    }
    return scaled;
}

// Makes a single pass from left to right, and never searches inserted text again. A match may
// reach across runs; its replacement takes the attributes of the run where the match begins.
AttributedText AttributedText::replacingOccurrences(const QHash<QString, QString>& replacements) const
{
    AttributedText result;
    const QString text = string();
    // The run each character belongs to.
    QList<int> runOfCharacter;
    runOfCharacter.reserve(text.size());
    // Appends the run's index once per character: runs "Hi" and "you" give 0, 0, 1, 1, 1.
    for (int r = 0; r < m_runs.size(); ++r)
        runOfCharacter.insert(runOfCharacter.size(), m_runs[r].text.size(), r);

    qsizetype i = 0;
    while (i < text.size()) {
        const TextRun& here = m_runs[runOfCharacter[i]];
        const QString* match = nullptr;
        qsizetype matchLength = 0;
        for (auto it = replacements.cbegin(); it != replacements.cend(); ++it) {
            const QString& key = it.key();
            // The longest key that fits wins: with "a" to "1" and "ab" to "2", "abc" becomes "2c".
            // Two different keys of one length cannot both match here, so the order of the hash
            // does not matter.
            if (!key.isEmpty() && key.size() > matchLength
                && QStringView(text).sliced(i).startsWith(key)) {
                match = &it.value();
                matchLength = key.size();
            }
        }
        if (match) {
            // An empty replacement deletes the match, because append() drops empty text.
            result.append({*match, here.font, here.color});
            i += matchLength;
        } else {
            result.append({QString(text[i]), here.font, here.color});
            ++i;
        }
    }
    return result;
}

// The point is the top left corner of the first line, not its baseline. Lines break only at line
// breaks, as in size().
void AttributedText::draw(QPainter& painter, const QPointF& topLeft) const
{
    if (m_runs.isEmpty())
        return;
    makeLayout(m_runs, std::nullopt)->draw(&painter, topLeft);
}

void AttributedText::drawInRect(QPainter& painter, const QRectF& rect) const
{
    if (m_runs.isEmpty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.save();
    // Intersecting keeps the clip the painter already had, and restore() brings it back. Lines
    // that do not fit the height are cut off at the bottom edge.
    painter.setClipRect(rect, Qt::IntersectClip);
    makeLayout(m_runs, rect.width())->draw(&painter, rect.topLeft());
    painter.restore();
}

// An absent font or colour leaves its key out, which fromArchivedRuns() reads back as absent.
QList<ArchivedTextRun> AttributedText::toArchivedRuns() const
{
    QList<ArchivedTextRun> list;
    for (const TextRun& run : m_runs) {
        QVariantMap attributes;
        if (run.font) {
            attributes.insert(QStringLiteral("font"),
                              QVariantMap{{QStringLiteral("family"), run.font->family},
                                          {QStringLiteral("size"), run.font->pixelSize},
                                          {QStringLiteral("weight"), qint64(run.font->weight)},
                                          {QStringLiteral("italic"), run.font->italic}});
        }
        if (run.color)
            attributes.insert(QStringLiteral("color"), *run.color);
        list.append({run.text, attributes});
    }
    return list;
}

// All or nothing: the first bad attribute ends the reading with nullopt and its message. On
// success *error is left untouched.
std::optional<AttributedText> AttributedText::fromArchivedRuns(const QList<ArchivedTextRun>& runs,
                                                               QString* error)
{
    QString message;
    auto fail = [&](const QString& text) -> std::optional<AttributedText> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    AttributedText result;
    for (const ArchivedTextRun& archived : runs) {
        TextRun run{archived.text, std::nullopt, std::nullopt};
        for (auto it = archived.attributes.cbegin(); it != archived.attributes.cend(); ++it) {
            if (it.key() == QLatin1String("font")) {
                run.font = fontFromArchive(it.value(), &message);
                if (!run.font)
                    return fail(message);
            } else if (it.key() == QLatin1String("color")) {
                // The value must hold a QColor; a colour name stored as a string is refused.
                if (it.value().typeId() != QMetaType::QColor || !it.value().value<QColor>().isValid())
                    return fail(QStringLiteral("a text colour is not a colour"));
                run.color = it.value().value<QColor>();
            } else {
                // An unknown key fails the whole text, so no attribute is lost silently.
                return fail(QStringLiteral("unknown text attribute \"%1\"").arg(it.key()));
            }
        }
        // Empty or equal neighbouring runs collapse here, so the result may have fewer runs than
        // the archive.
        result.append(run);
    }
    return result;
}
