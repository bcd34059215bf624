// Typesets the user manual: reads the manual's Markdown source and writes it
// as an A4 PDF with numbered pages (Qt's own Markdown reader and PDF writer).
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cstdio>

namespace {

// Headings in the colour of old gold leaf, body text in a quiet dark grey.
void styleDocument(QTextDocument& document)
{
    // Blocks inside table cells are visited too, because a document's block list runs through its
    // tables. Cell text therefore takes the same colours and line height as the paragraphs around
    // it.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        QTextCursor cursor(block);
        cursor.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat format;
        // Starting from the block's own format matters because setBlockFormat below replaces the
        // whole format. A blank one would lose the heading level, alignment and indents that the
        // Markdown reader set.
        QTextBlockFormat blockFormat = block.blockFormat();
        if (level > 0) {
            format.setForeground(level == 1 ? QColor(96, 64, 16) : QColor(122, 84, 24));
            blockFormat.setTopMargin(level == 1 ? 0 : 16);
            blockFormat.setBottomMargin(6);
        } else {
            format.setForeground(QColor(40, 40, 40));
            blockFormat.setLineHeight(118, QTextBlockFormat::ProportionalHeight);
        }
        QTextCursor whole(block);
        whole.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // Merging changes just the properties set in format, here the text colour, so bold, italic
        // and monospaced runs stay as they were.
        whole.mergeCharFormat(format);
        whole.setBlockFormat(blockFormat);
    }
    // Tables with thin ruled cells instead of the default double borders.
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        // childFrames gives the direct children of the root frame, of whatever kind; the cast
        // passes over those that are not tables.
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QTextTableFormat format = table->format();
            format.setBorderCollapse(true);
            format.setBorder(0.6);
            format.setBorderBrush(QColor(170, 150, 110));
            format.setCellPadding(5);
            format.setCellSpacing(0);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            table->setFormat(format);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which loads its platform plugin when constructed.
    // The tool then runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("The manual in Markdown."));
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The PDF to write."));
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    // showHelp ends the process with exit code 1, so both arguments exist from here on.
    if (arguments.size() != 2)
        parser.showHelp(1);

    QFile source(arguments[0]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "manual: cannot read %s\n", qPrintable(arguments[0]));
        return 1;
    }
    QTextDocument document;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    document.setDefaultFont(font);
    document.setMarkdown(QString::fromUtf8(source.readAll()), QTextDocument::MarkdownDialectGitHub);
    if (document.isEmpty()) {
        std::fprintf(stderr, "manual: %s is empty\n", qPrintable(arguments[0]));
        return 1;
    }
    styleDocument(document);

    // QSaveFile writes to a temporary file and puts it in place at commit. A return before that
    // leaves an existing PDF untouched.
    QSaveFile output(arguments[1]);
    if (!output.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "manual: cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    QPdfWriter writer(&output);
    writer.setTitle(QStringLiteral("Gildmark 3 User Manual"));
    writer.setCreator(QStringLiteral("Gildmark"));
    writer.setResolution(300);
    // The page itself has no margins, since print adds its own and any set here would come on top
    // of them.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    // QTextDocument::print lays the document out on the writer's pages with
    // 2 cm margins and numbers the pages.
    document.print(&writer);
    // By now print has ended its painter and so finished the PDF. A write error from any earlier
    // point also shows up here as a failed commit.
    if (!output.commit()) {
        std::fprintf(stderr, "manual: cannot write %s\n", qPrintable(arguments[1]));
        return 1;
    }
    return 0;
}
