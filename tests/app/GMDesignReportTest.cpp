/*
 * Checks the design report at three levels: the per-layer data, the laid-out view and the finished
 * PDF with its side effects. Most cases start from one design of photo, frame and caption, and
 * those that write a file go through a helper that waits for the report's callback. An environment
 * object swaps the shared analytics sink for a recording one and puts the old one back when the
 * test ends. The PDF itself is read with the command-line tools pdfinfo and pdftotext, which must
 * be installed.
 */
#include "GMDesignReport.h"

#include "AnalyticsSink.h"
#include "GMTemplate.h"
#include "GMReportView.h"
#include "GMTextOverlayLayer.h"
#include "QMRAnalytics.h"
#include "ScriptedAlertPresenter.h"
#include "StubLayers.h"
#include "TestEventLoop.h"
#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <optional>
#include <gtest/gtest.h>

namespace {

// A frame that reports the real-world size of what lies inside it.
class ReportingFrame : public StubFrameLayer {
public:
    using StubFrameLayer::StubFrameLayer;
    // Echoes the size it is given, so a test can see what the design passed in. The width is a
    // tenth of the shorter side: 30 x 20 gives 2.
    QVariantMap reportForRealSize(const QSizeF& size) const override
    {
        return {{GMLayerReportTitleKey, QStringLiteral("Oak")}, {GMLayerReportSizeKey, size},
                {GMLayerReportWidthKey, 0.1 * std::min(size.width(), size.height())}};
    }
};

struct RecordingSink : AnalyticsSink {
    void configure(const QString&, const QString&, const QString&) override {}
    void trackEvent(const QString& name, const QVariantMap& properties) override
    {
        events.append({name, properties});
    }
    // There is no lock here, so events must not arrive while another thread reads the list.
    QList<QPair<QString, QVariantMap>> events;
};

// A report opener that records, and the analytics sink for one test.
struct ReportEnvironment {
    QList<QUrl> opened;
    // The lambda holds this object's address, so the environment must outlive any report that may
    // still call it.
    const GMDesignReport::Opener opener = [this](const QUrl& url) {
        opened.append(url);
        return true;
    };
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    // Member initialisers run before the constructor body, so this and the build type below are
    // saved before they are replaced.
    std::shared_ptr<AnalyticsSink> previousSink = QMRAnalytics::sharedAnalytics().sink();
    QString previousBuildType = QMRAnalytics::sharedAnalytics().buildType();

    ReportEnvironment()
    {
        QMRAnalytics::sharedAnalytics().setSink(sink);
        QMRAnalytics::sharedAnalytics().setBuildType(kQMRAnalyticsTestBuildType);
    }
    // Runs on an early return from a failed assertion as well, so the recording sink does not leak
    // into later tests.
    ~ReportEnvironment()
    {
        QMRAnalytics::sharedAnalytics().setSink(previousSink);
        QMRAnalytics::sharedAnalytics().setBuildType(previousBuildType);
    }
};

// Layers are added from the inside out, so the report's entries are the photo at 0, the frame at 1
// and the caption at 2.
GMTemplatePtr designWithPhotoFrameAndText()
{
    auto design = GMTemplate::create();
    design->insertLayer(makePhotoLayer(300, 200), 0);
    design->addTopmostFrameLayer(std::make_shared<ReportingFrame>(0.1));
    auto text = std::make_shared<GMTextOverlayLayer>();
    text->setOverlayText(AttributedText(QStringLiteral("caption")));
    design->addTopmostLayer(text);
    return design;
}

// Makes the design's report, opened with the opener, and waits for it; answers its path.
QString makeReport(const GMTemplatePtr& design, const GMDesignReport::Opener& opener = {})
{
    // The optional separates a callback that has not come yet from one that came with an empty
    // path, which is how a failed report ends the wait.
    std::optional<QString> path;
    GMDesignReport::open(
        *design, scriptedAlerts(), QMRAnalytics::sharedAnalytics(), [&](const QString& written) { path = written; }, opener);
    EXPECT_TRUE(TestEventLoop::waitFor([&] { return path.has_value(); }));
    return path.value_or(QString());
}

QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // If the program cannot start or runs past 30 seconds, this expectation fails and the caller
    // gets whatever output there was, possibly none.
    EXPECT_TRUE(process.waitForFinished(30000));
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST(GMTemplateReport, ReportsEachLayerFromThePhotoOutwardsAtTheSizeInsideIt)
{
    auto design = designWithPhotoFrameAndText();
    // Without an argument the photo is taken as 10 wide, and its height follows its 300 x 200
    // shape: 200 * 10 / 300, about 6.67.
    const QList<QVariantMap> report = design->reportForRealSize();
    ASSERT_EQ(report.size(), 3);
    // The photo at the real-world width of 10.
    EXPECT_EQ(report[0].value(GMLayerReportSizeKey).toSizeF(), QSizeF(10, 200.0 * 10 / 300));
    EXPECT_TRUE(report[0].contains(GMLayerReportIconKey));
    // The frame around it, the overlay around the frame with an empty block.
    EXPECT_EQ(report[1].value(GMLayerReportTitleKey).toString(), QStringLiteral("Oak"));
    // The frame is given the size of the photo inside it, not its own outer size, so this equals
    // the photo's entry.
    EXPECT_EQ(report[1].value(GMLayerReportSizeKey).toSizeF(), QSizeF(10, 200.0 * 10 / 300));
    EXPECT_TRUE(report[2].isEmpty());

    // A given size replaces the default width of 10 and reaches the frame unchanged.
    const QList<QVariantMap> sized = design->reportForRealSize(QSizeF(30, 20));
    EXPECT_EQ(sized[1].value(GMLayerReportSizeKey).toSizeF(), QSizeF(30, 20));
    const QRectF fitted = design->finalFramedRectFittingStartRect(QRectF(0, 0, 400, 400));

    const GMReportView view(*design);
    // The picture is the design rendered at the fitted size (the white photo beside the caption).
    ASSERT_FALSE(view.picture().isNull());
    // The fitted sides can be fractional; the picture's size drops the fraction and does not
    // round.
    EXPECT_EQ(view.picture().size(), QSize(int(fitted.width()), int(fitted.height())));
    EXPECT_EQ(view.picture().pixel(view.picture().width() / 4, view.picture().height() / 2), qRgb(255, 255, 255));
    // The caption reports nothing, yet it still gets a block of the full height of 92, so block
    // indexes match layer indexes.
    ASSERT_EQ(view.blockRects().size(), 3);
    EXPECT_EQ(view.blockRects()[2].height(), 92);
    // The page draws the picture at half its rendered size, which gives it two pixels for each
    // page unit.
    EXPECT_DOUBLE_EQ(view.pictureRect().width(), fitted.width() / 2);
    // Adds up the page from top to bottom: a margin of 5, the title, a gap of 16, the halved
    // picture, a gap of 20 and three blocks, 276 together.
    EXPECT_DOUBLE_EQ(view.pageSize().height(), 5 + view.titleRect().height() + 16 + fitted.height() / 2 + 20
                                                   + 92 + 92 + 92);
}

TEST(GMTemplateReport, WritesTheReportIntoANewFolderOpensItAndCountsTheUse)
{
    ReportEnvironment environment;
    auto design = designWithPhotoFrameAndText();
    const QString first = makeReport(design, environment.opener);
    // The second report of the same design must not overwrite the first: the file name is the
    // same, so the folders have to differ.
    const QString second = makeReport(design, environment.opener);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Gildmark Report.pdf"));
    // Two steps up from the file is the temporary folder itself, so the new folder lies directly
    // in it.
    EXPECT_EQ(QFileInfo(QFileInfo(first).path()).path(), QDir::tempPath());
    EXPECT_NE(QFileInfo(first).path(), QFileInfo(second).path());
    EXPECT_EQ(environment.opened, QList<QUrl>({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
    EXPECT_TRUE(scriptedAlerts().errors.isEmpty());

    // The line break in the pattern keeps a count such as 10 from passing as 1.
    EXPECT_TRUE(runTool(QStringLiteral("pdfinfo"), {first}).contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    // The dash makes pdftotext write to standard output, where runTool collects it.
    const QString text = runTool(QStringLiteral("pdftotext"), {first, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("Gildmark design report"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Oak"))) << text.toStdString();

    // One event for each report made, hence two.
    ASSERT_EQ(environment.sink->events.size(), 2);
    EXPECT_EQ(environment.sink->events[0].first, QStringLiteral("Usage"));
    EXPECT_EQ(environment.sink->events[0].second.value(QStringLiteral("Action")).toString(),
              QStringLiteral("Design Report"));
}

TEST(GMTemplateReport, AFolderThatCannotBeMadeIsReportedAndNothingOpens)
{
    ReportEnvironment environment;
    // A plain file is put where the temporary folder should be. On Unix QDir::tempPath reads
    // TMPDIR, so no folder can be created beneath it.
    const QString blocker = QDir(TestFiles::newFolder()).filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray previousTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", blocker.toLocal8Bit());
    auto design = designWithPhotoFrameAndText();
    const QString path = makeReport(design, environment.opener);
    // Put back before the checks, because a failed ASSERT would return early and leave later tests
    // with the blocked path.
    qputenv("TMPDIR", previousTemp);

    // An empty path alone could also mean that the callback never came; the expectation inside
    // makeReport rules that out.
    EXPECT_TRUE(path.isEmpty());
    EXPECT_TRUE(environment.opened.isEmpty());
    EXPECT_TRUE(environment.sink->events.isEmpty());
    ASSERT_EQ(scriptedAlerts().errors.size(), 1);
    EXPECT_EQ(scriptedAlerts().errors[0].localizedDescription, QStringLiteral("The design report could not be made."));
}

TEST(GMTemplateReport, PictureShowsNoSelectionHandlesAndLeavesTheSelectionAlone)
{
    auto design = designWithPhotoFrameAndText();
    // Rendered before anything is selected, as the reference for the comparison below.
    const QImage unselected = GMReportView(*design).picture();
    auto overlay = design->topmostLayer();
    overlay->setIsSelected(true);
    const QImage selected = GMReportView(*design).picture();
    ASSERT_FALSE(selected.isNull());
    EXPECT_EQ(selected, unselected);
    // Hiding the handles for the picture must not leave the layer deselected in the user's design.
    EXPECT_TRUE(overlay->isSelected());
}

TEST(GMTemplateReport, ADesignWithoutLayersGivesATitleOnlyReport)
{
    ReportEnvironment environment;
    auto design = GMTemplate::create();
    EXPECT_TRUE(design->reportForRealSize().isEmpty());
    // No layers means no blocks, but a PDF with the title is still written and its path is
    // returned.
    const GMReportView view(*design);
    EXPECT_TRUE(view.blockRects().isEmpty());
    const QString path = makeReport(design, environment.opener);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")})
                    .contains(QStringLiteral("Gildmark design report")));
}

// Without an application to open it (no PDF viewer), the report is still
// written, and the user is told where.
TEST(GMTemplateReport, AReportNothingOpensTellsWhereItWasWritten)
{
    ReportEnvironment environment;
    // This opener refuses, unlike the environment's, which answers true. The path must still come
    // back, since writing had already succeeded.
    const QString path = makeReport(designWithPhotoFrameAndText(), [](const QUrl&) { return false; });
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
    // The refusal is shown as an alert and not as an error. The message holds the path with the
    // platform's own separators, so the check converts it too.
    ASSERT_EQ(scriptedAlerts().alerts.size(), 1);
    EXPECT_TRUE(scriptedAlerts().alerts[0].message.contains(QDir::toNativeSeparators(path)))
        << scriptedAlerts().alerts[0].message.toStdString();
    EXPECT_TRUE(scriptedAlerts().errors.isEmpty());
}
