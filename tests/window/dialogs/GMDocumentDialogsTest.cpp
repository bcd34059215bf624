// The dialogs a document asks its window for: the page set-up panel and the
// print dialog, over the real document window.
#include "GMPageSetupPanel.h"
#include "TestDocumentWindow.h"
#include "TestEventLoop.h"
#include "TestFiles.h"
#include "WindowTestSupport.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>

namespace {

struct DocumentWindow : TestDocumentWindow {
    explicit DocumentWindow(const QString& photo)
    {
        Animations::setInstant(true);
        open(photo);
    }
    ~DocumentWindow() { close(); }
};

} // namespace

// Page Setup keeps what was chosen: the panel opens with it again, the print
// dialog starts from it and the printed page follows it.
TEST(GMDocumentDialogs, PageSetupIsKeptAndPrintingFollowsIt)
{
    DocumentWindow w(writeTestPhoto(400, 300));
    XSDocument* document = w.document;
    const auto openPanel = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // a closed panel goes
        document->runPageLayout();
        return document->window()->findChild<GMPageSetupPanel*>();
    };
    const int a5 = int(GMPageSetupPanel::offeredPaperSizes().indexOf(QPageSize::A5));
    GMPageSetupPanel* panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible()); // open, and the call has returned
    panel->landscapeButton()->click();
    panel->paperSizePopUp()->setCurrentIndex(a5);
    panel->accept();
    EXPECT_EQ(document->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(document->pageLayout().pageSize().id(), QPageSize::A5);

    panel = openPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->landscapeButton()->isChecked());
    EXPECT_EQ(panel->paperSizePopUp()->currentIndex(), a5);
    panel->portraitButton()->click();
    panel->reject(); // a cancelled panel changes nothing
    EXPECT_EQ(document->pageLayout().orientation(), QPageLayout::Landscape);

    const QString pdf = TestFiles::newFolder() + QStringLiteral("/page setup.pdf");
    XSDocument::sharedPrinter().setOutputFormat(QPrinter::PdfFormat);
    XSDocument::sharedPrinter().setOutputFileName(pdf);
    document->printDocument();
    auto* print = document->window()->findChild<QPrintDialog*>();
    ASSERT_TRUE(print);
    EXPECT_EQ(print->printer()->pageLayout().orientation(), QPageLayout::Landscape);
    static_cast<QDialog*>(print)->accept();
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return QFile::exists(pdf) && !document->isSaving(); }));
    QPdfDocument reader;
    ASSERT_EQ(reader.load(pdf), QPdfDocument::Error::None);
    ASSERT_EQ(reader.pageCount(), 1);
    const QSizeF page = reader.pagePointSize(0);
    const QSizeF a5Landscape = QPageSize(QPageSize::A5).sizePoints().transposed();
    EXPECT_NEAR(page.width(), a5Landscape.width(), 2);
    EXPECT_NEAR(page.height(), a5Landscape.height(), 2);
}

