/*
 * Wraps a document test in shared, process-wide state that it swaps in and takes out again. SetUp
 * writes the start-up photo and then points the bundle folder, the shared analytics and the bare
 * document windows at objects owned by the test. Code under test reaches the recording sink
 * through the shared analytics, and the test reads the same sink back through its own pointer.
 * TearDown closes the windows before it changes the shared state back.
 */
#pragma once

// Shared pieces of the document tests: a bundle with a start-up photo, photos
// written by the test, a plain window factory, and an analytics sink that
// records events.
#include "AnalyticsSink.h"
#include "AppDelegate.h"
#include "BareDocumentWindows.h"
#include "BundleResources.h"
#include "GMDocumentController.h"
#include "GMImageLayer.h"
#include "GMSavePanelAccessoryViewController.h"
#include "NetworkAnalyticsSink.h"
#include "QMRAnalytics.h"
#include "ScriptedAlertPresenter.h"
#include "StringPrinting.h"
#include "TestFiles.h"
#include "TestImages.h"
#include "TestSettings.h"
#include "XSDocument.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QWidget>
#include <gtest/gtest.h>

struct RecordingAnalyticsSink : AnalyticsSink {
    void configure(const QString&, const QString&, const QString&) override {}
    void trackEvent(const QString& name, const QVariantMap& properties) override
    {
        // The lock lets events be sent on one thread while a test reads them on another. The mutex
        // is mutable so that the const readers can take it too.
        QMutexLocker lock(&mutex);
        events.append({name, properties});
    }
    QStringList names() const
    {
        QMutexLocker lock(&mutex);
        QStringList list;
        for (const auto& event : events)
            list << event.first;
        return list;
    }
    // Searches from the newest event back, so of two events with one name the later properties are
    // returned. No match gives an empty map, just as an event without properties would.
    QVariantMap last(const QString& name) const
    {
        QMutexLocker lock(&mutex);
        for (auto it = events.crbegin(); it != events.crend(); ++it)
            if (it->first == name)
                return it->second;
        return {};
    }
    mutable QMutex mutex;
    QList<std::pair<QString, QVariantMap>> events;
};

class DocumentTest : public testing::Test {
protected:
    void SetUp() override
    {
        bundle = TestFiles::newFolder(QStringLiteral("bundle"));
        photos = TestFiles::newFolder(QStringLiteral("photos"));
        // A failed assertion leaves SetUp at once, before any shared state has been swapped;
        // googletest still runs TearDown.
        ASSERT_TRUE(TestImages::writeJpeg(bundle + QStringLiteral("/Startup_image.jpg"), solid(60, 40, Qt::darkGreen)));
        BundleResources::setDirectoryOverride(bundle);
        QMRAnalytics::sharedAnalytics().setSink(sink);
        QMRAnalytics::sharedAnalytics().setBuildType(kQMRAnalyticsDirectBuildType);
        BareDocumentWindows::use(*settings);
    }
    void TearDown() override
    {
        // Windows go first, while the bundle override and the recording sink are still in place
        // for whatever closing them sets off.
        BareDocumentWindows::closeAll();
        BundleResources::setDirectoryOverride(QString());
        QMRAnalytics::sharedAnalytics().setBuildType(QString());
        QMRAnalytics::sharedAnalytics().setSink(std::make_shared<NetworkAnalyticsSink>());
    }

    static QImage solid(int width, int height, const QColor& color)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }
    QString photo(const QString& name, int width = 80, int height = 60, const QColor& color = Qt::blue)
    {
        const QString path = photos + QLatin1Char('/') + name;
        // QImage picks the file format from the suffix of the name, so the name needs one that Qt
        // can write.
        EXPECT_TRUE(solid(width, height, color).save(path));
        return path;
    }
    QString notAnImage(const QString& name)
    {
        const QString path = photos + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is text, not a picture\n");
        // The file closes when it goes out of scope here, which flushes the text before the caller
        // opens the path.
        return path;
    }

    QString bundle;
    QString photos;
    std::shared_ptr<RecordingAnalyticsSink> sink = std::make_shared<RecordingAnalyticsSink>();
    // The case's own settings, which its documents read and write.
    std::shared_ptr<AppSettings> settings = TestSettings::make();
};
