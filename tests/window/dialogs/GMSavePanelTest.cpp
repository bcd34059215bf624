// The save dialog's own pieces: the file dialog whose file types follow the
// export options, and the options' view.
#include "AppDelegate.h"
#include "GMSavePanel.h"
#include "GMSavePanelAccessoryView.h"
#include "GMSavePanelAccessoryViewController.h"
#include "TestDesigns.h"
#include "TestEventLoop.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QThread>

#include <atomic>

namespace {

using Options = GMSavePanelAccessoryViewController;

// The encoder's lambda copies the shared pointer, so the flag it polls stays valid for as long as
// the encoder itself lives, whatever happens to the fixture's own member.
class SavePanelTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An estimate that runs until it is cancelled, without rendering.
        options.setEncoder([hold = hold](const GMTemplatePtr&, const QString&, const QSize&,
                                         const std::function<void(double)>&,
                                         const std::function<bool()>& cancelled) -> std::optional<QByteArray> {
            // With the flag up, the estimate stays in flight until somebody cancels it; with the
            // flag down, as it starts out, the encoder returns at once. Both ways end without
            // bytes.
            while (*hold && !cancelled())
                QThread::msleep(1);
            return std::nullopt;
        });
    }
    void TearDown() override
    {
        *hold = false;
        options.cancelDataOperation();
        options.waitForDataOperation(5000);
    }
    std::shared_ptr<std::atomic<bool>> hold = std::make_shared<std::atomic<bool>>(false);
    Options options;
};

} // namespace

TEST_F(SavePanelTest, ClosingTheDialogCancelsTheEstimate)
{
    auto design = TestDesigns::photoOfSize(400, 300);
    *hold = true;
    GMSavePanel panel;
    panel.followFormatOf(&options);
    EXPECT_EQ(options.savePanel(), &panel);
    // The flag was raised before the template and the size are handed over. Raised later, the
    // encoder could have returned already, and the check for a running estimate would depend on
    // timing.
    options.setTheTemplate(design);
    options.setPreFramedImageSize(design->sizeOfPreFramedImage());
    ASSERT_TRUE(options.isDataOperationInProgress());
    EXPECT_EQ(panel.formatExtensions(), QStringList{QStringLiteral("png")});
    // The test makes this connection itself: reject() emits finished, and the slot cancels the
    // estimate.
    QObject::connect(&panel, &QDialog::finished, &options, [this] { options.cancelDataOperation(); });
    panel.open();
    panel.reject();
    // The held estimate notices the cancel and ends without a result.
    ASSERT_TRUE(TestEventLoop::waitFor([&] { return !options.isDataOperationInProgress(); }));
    // Delivers what is still queued, so that a late result would have changed the size text before
    // it is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(options.fileSize(), QStringLiteral("Calculating..."));
    options.setFileFormatIndex(2);
    EXPECT_EQ(panel.formatExtensions(), (QStringList{QStringLiteral("tiff"), QStringLiteral("tif")}));
    // Three cases: the extension of another format is replaced (a.png), one of the format's own is
    // kept whatever its case (a.TIF), and an unknown one counts as part of the name, so the first
    // extension of the list is appended (a.b.tiff).
    EXPECT_EQ(panel.fileNameForFormat(QStringLiteral("a.png")), QStringLiteral("a.tiff"));
    EXPECT_EQ(panel.fileNameForFormat(QStringLiteral("a.TIF")), QStringLiteral("a.TIF"));
    EXPECT_EQ(panel.fileNameForFormat(QStringLiteral("a.b")), QStringLiteral("a.b.tiff"));
}

// The options' view: an emptied field, a negative value, and the quality
// control only for JPEG.
TEST_F(SavePanelTest, TheOptionsViewMendsEmptyAndInvalidFields)
{
    options.setImageSizePopUpIndex(Options::Custom);
    QWidget parent;
    // The parent owns the view and goes at the end of the test body, before the fixture's options
    // that the view was given.
    auto* view = new GMSavePanelAccessoryView(&options, &parent);
    view->widthField()->setText(QString());
    // setText() does not emit editingFinished, so the test emits it to have the field's content
    // taken over.
    emit view->widthField()->editingFinished();
    EXPECT_EQ(options.width(), 16.0);
    EXPECT_EQ(view->widthField()->text(), QStringLiteral("16"));
    // A negative number is not treated like an empty field: -5 becomes 1, while the empty width
    // became 16.
    view->heightField()->setText(QStringLiteral("-5"));
    emit view->heightField()->editingFinished();
    EXPECT_EQ(options.height(), 1.0);
    // Set away from 72 first, so that 72 afterwards can only be the value for an emptied field and
    // not what was there before.
    options.setDpi(300);
    view->dpiField()->setText(QString());
    emit view->dpiField()->editingFinished();
    EXPECT_EQ(options.dpi(), 72.0);
    // The quality control shows for JPEG only.
    options.setFileFormatIndex(0);
    // The parent is never shown, so isVisible() would be false for both formats; isVisibleTo()
    // asks only whether the slider is hidden within the view.
    EXPECT_TRUE(view->qualitySlider()->isVisibleTo(view));
    options.setFileFormatIndex(2);
    EXPECT_FALSE(view->qualitySlider()->isVisibleTo(view));
    EXPECT_EQ(view->formatPopUp()->currentIndex(), 2);
}
