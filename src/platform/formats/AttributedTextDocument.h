#pragma once

#include "AttributedText.h"

class QFont;
class QTextCharFormat;
class QTextDocument;

// Edits styled text in a text view: the runs of an AttributedText become the
// character formats of a QTextDocument and back, keeping whether a run has a
// font and a colour of its own. Sizes stay pixel sizes (a run's 12 is shown
// 12 pixels high in the editor and drawn 12 pixels high). Line breaks are the
// document's paragraph breaks.
class AttributedTextDocument {
public:
    // Replaces the document's content with the text. Runs without a colour
    // of their own are shown in shownColor when it is valid (as they will be
    // drawn, whatever colour the view's palette gives text), and still read
    // back without a colour.
    static void setText(QTextDocument& document, const AttributedText& text, const QColor& shownColor = {});
    // The document's content as runs.
    static AttributedText text(const QTextDocument& document);

    // The character format showing a run's attributes, and the run attributes
    // a character format carries.
    static QTextCharFormat formatForRun(const TextRun& run, const QColor& shownColor = {});
    static TextRun runForFormat(const QTextCharFormat& format, const QString& text);
    // A format to merge into a selection that gives it the colour as its own.
    static QTextCharFormat formatForColor(const QColor& color);
    // A font picked in a font dialog as a run's font: its point size is taken
    // as the pixel size, as everywhere in the program's text.
    static TextFont textFontFromQFont(const QFont& font);
};
