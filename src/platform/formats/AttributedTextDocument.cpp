/*
 * Carries styled text between runs and a QTextDocument and keeps what the document's own formats
 * cannot hold. setText writes each run through formatForRun into blocks and fragments; text walks
 * the blocks and reads each fragment back through runForFormat. A font the run lacks is left unset
 * in the format, because reading judges by presence. Two user properties carry the rest: the
 * fractional pixel size, and a mark on colours that are for display only.
 */
#include "AttributedTextDocument.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace {
// The run's exact pixel size (the editor's own size property takes whole pixels only).
constexpr int kPixelSizeProperty = QTextFormat::UserProperty + 1;
// Set where the colour shown is not the run's own.
constexpr int kShownColorProperty = QTextFormat::UserProperty + 2;
} // namespace

QTextCharFormat AttributedTextDocument::formatForRun(const TextRun& run, const QColor& shownColor)
{
    QTextCharFormat format;
    if (run.font) {
        const TextFont& font = *run.font;
        // An unset family reads back as the empty family, which stands for the default font.
        if (!font.family.isEmpty())
            format.setFontFamilies(QStringList{font.family});
        // Qt's property holds whole pixels, so 12.5 is shown at 13 while the exact 12.5 is kept
        // beside it; 0.4 would round to 0, hence the floor of 1.
        format.setProperty(kPixelSizeProperty, font.pixelSize);
        format.setProperty(QTextFormat::FontPixelSize, std::max(1, int(std::lround(font.pixelSize))));
        format.setFontWeight(font.weight);
        format.setFontItalic(font.italic);
    }
    if (run.color) {
        format.setForeground(*run.color);
    } else if (shownColor.isValid()) {
        format.setForeground(shownColor);
        format.setProperty(kShownColorProperty, true);
    }
    return format;
}

QTextCharFormat AttributedTextDocument::formatForColor(const QColor& color)
{
    QTextCharFormat format;
    format.setForeground(color);
    // Merging overwrites only the properties present, so the mark is set to false rather than left
    // out; otherwise a run shown in a borrowed colour would keep its mark and lose the new colour
    // on reading.
    format.setProperty(kShownColorProperty, false);
    return format;
}

TextRun AttributedTextDocument::runForFormat(const QTextCharFormat& format, const QString& text)
{
    TextRun run;
    run.text = text;
    const bool hasSize = format.hasProperty(kPixelSizeProperty) || format.hasProperty(QTextFormat::FontPixelSize)
                         || format.hasProperty(QTextFormat::FontPointSize);
    const bool hasFamily = format.hasProperty(QTextFormat::FontFamilies) || format.hasProperty(QTextFormat::FontFamily);
    // One font property is enough to give the run a font; the rest fall back to TextFont's
    // defaults, so bold merged into a fontless run reads back as default sans, 12 pixels, bold.
    if (hasSize || hasFamily || format.hasProperty(QTextFormat::FontWeight)
        || format.hasProperty(QTextFormat::FontItalic)) {
        TextFont font;
        const QVariant families = format.fontFamilies();
        if (families.canConvert<QStringList>() && !families.toStringList().isEmpty())
            font.family = families.toStringList().constFirst();
        else if (format.hasProperty(QTextFormat::FontFamily))
            font.family = format.stringProperty(QTextFormat::FontFamily);
        // The exact size wins over the rounded one, so a format that changes the size has to
        // replace kPixelSizeProperty too. A point size is taken as that many pixels.
        if (format.hasProperty(kPixelSizeProperty))
            font.pixelSize = format.doubleProperty(kPixelSizeProperty);
        else if (format.hasProperty(QTextFormat::FontPixelSize))
            font.pixelSize = format.intProperty(QTextFormat::FontPixelSize);
        else if (format.hasProperty(QTextFormat::FontPointSize))
            font.pixelSize = format.fontPointSize();
        if (format.hasProperty(QTextFormat::FontWeight))
            font.weight = format.fontWeight();
        font.italic = format.fontItalic();
        run.font = font;
    }
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush
        && !format.boolProperty(kShownColorProperty))
        run.color = format.foreground().color();
    return run;
}

TextFont AttributedTextDocument::textFontFromQFont(const QFont& font)
{
    TextFont result;
    result.family = font.family();
    if (font.pointSizeF() > 0)
        result.pixelSize = font.pointSizeF();
    else if (font.pixelSize() > 0)
        result.pixelSize = font.pixelSize();
    result.weight = font.weight();
    result.italic = font.italic();
    return result;
}

void AttributedTextDocument::setText(QTextDocument& document, const AttributedText& text, const QColor& shownColor)
{
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Empty text never enters the loop below, so the shown colour for later typing is set here.
    if (text.isEmpty())
        cursor.setBlockCharFormat(formatForRun(TextRun{}, shownColor));
    bool first = true;
    for (const TextRun& run : text.runs()) {
        const QTextCharFormat format = formatForRun(run, shownColor);
        if (first) {
            // The empty first block takes the first run's format, so typing
            // into an emptied view keeps it.
            cursor.setBlockCharFormat(format);
            first = false;
        }
        const QStringList lines = run.text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                cursor.insertBlock(QTextBlockFormat(), format);
            if (!lines[i].isEmpty())
                cursor.insertText(lines[i], format);
        }
    }
    cursor.endEditBlock();
}

AttributedText AttributedTextDocument::text(const QTextDocument& document)
{
    AttributedText result;
    TextRun last;
    bool any = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            // A paragraph break has no fragment of its own, so it takes the attributes of the text
            // before it: bold "a" followed by plain "\nb" reads back as bold "a\n" and plain "b".
            TextRun lineBreak = last;
            lineBreak.text = QStringLiteral("\n");
            result.append(lineBreak);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QString piece = fragment.text();
            piece.replace(QChar::LineSeparator, QLatin1Char('\n'));
            last = runForFormat(fragment.charFormat(), piece);
            any = true;
            result.append(last);
        }
        // length() counts the block's separator, so 1 means empty. Once a fragment has been read,
        // empty blocks leave last alone and breaks carry on its attributes.
        if (!any && block.length() <= 1) {
            // An empty first line keeps the block's format for what follows.
            last = runForFormat(block.charFormat(), QString());
        }
    }
    return result;
}
