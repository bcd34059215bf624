// Styled text edited in a text view: runs to character formats and back.
#include "AttributedTextDocument.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QTextCursor>
#include <QTextDocument>

TEST(AttributedTextDocument, RunsSurviveTheTextViewUnchanged)
{
    // The half pixel checks that the size is not squeezed through QFont::setPixelSize, which takes
    // an int and would turn 30.5 into 30.
    const TextFont serif{QStringLiteral("DejaVu Serif"), 30.5, QFont::Bold, true};
    const TextFont plain = TextFont::defaultFont();
    // Font and colour are set or left out independently, and one run has a font with an empty
    // family. What is unset must come back unset, not filled in from the document's own defaults.
    const QList<AttributedText> cases = {
        AttributedText(QStringLiteral("Overlay"), plain),
        AttributedText(QStringLiteral("no attributes at all")),
        AttributedText(QStringLiteral("two\nlines and {{IPTC caption}}"), serif, QColor(250, 240, 10)),
        AttributedText::fromRuns({{QStringLiteral("Bold "), serif, std::nullopt},
                                  {QStringLiteral("plain"), std::nullopt, QColor(Qt::white)},
                                  {QStringLiteral(" sized"), TextFont{{}, 18, QFont::Normal, false}, std::nullopt}}),
        AttributedText(),
    };
    for (const AttributedText& text : cases) {
        QTextDocument document;
        AttributedTextDocument::setText(document, text);
        EXPECT_EQ(AttributedTextDocument::text(document), text) << text.string().toStdString();
        // Shown in black where a run has no colour, still read back without one.
        QTextDocument shown;
        AttributedTextDocument::setText(shown, text, Qt::black);
        EXPECT_EQ(AttributedTextDocument::text(shown), text) << text.string().toStdString();
    }
}

TEST(AttributedTextDocument, TypingTakesTheFormatAtTheCaretAndAColourMadeOwnIsKept)
{
    QTextDocument document;
    AttributedTextDocument::setText(document, AttributedText(QStringLiteral("Ab"), TextFont::defaultFont()), Qt::black);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // insertText takes the character format at the caret, so the new letter inherits the black
    // that was shown for a run without colour. The expected text has no colour, so inherited black
    // must still be told apart from a colour of its own.
    cursor.insertText(QStringLiteral("c"));
    EXPECT_EQ(AttributedTextDocument::text(document), AttributedText(QStringLiteral("Abc"), TextFont::defaultFont()));

    cursor.select(QTextCursor::Document);
    // mergeCharFormat changes just the properties present in the given format: the font has to
    // stay, and the white must now count as the text's own colour.
    cursor.mergeCharFormat(AttributedTextDocument::formatForColor(Qt::white));
    EXPECT_EQ(AttributedTextDocument::text(document),
              AttributedText(QStringLiteral("Abc"), TextFont::defaultFont(), QColor(Qt::white)));
}

TEST(AttributedTextDocument, AFontDialogsPointSizeIsThePixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // The 24 points must arrive as 24 pixels without a resolution conversion; at 96 dots per inch
    // a conversion would give 32.
    font.setPointSizeF(24);
    font.setWeight(QFont::Bold);
    font.setItalic(true);
    const TextFont text = AttributedTextDocument::textFontFromQFont(font);
    EXPECT_EQ(text.family, QStringLiteral("DejaVu Sans"));
    EXPECT_DOUBLE_EQ(text.pixelSize, 24);
    EXPECT_EQ(text.weight, int(QFont::Bold));
    EXPECT_TRUE(text.italic);
}
