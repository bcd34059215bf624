#pragma once

// A document window over a real photo, for the tests of the editing
// controls: the bar, the design settings, the inspectors, the overlay
// controls and the canvas's drag and drop. Points are widget coordinates.
#include "AnalyticsSink.h"
#include "AppDelegate.h"
#include "GMBottomBarViewController.h"
#include "GMDesignView.h"
#include "GMDesignViewController.h"
#include "GMLayerPanelController.h"
#include "GMLayersPaletteController.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMOverlayControlsViewController.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelViewController.h"
#include "GMTemplate.h"
#include "GMTemplateControlsViewController.h"
#include "QMRAnalytics.h"
#include "TestDocumentWindow.h"
#include "WindowTestSupport.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QUrl>

struct ControlsWindow : TestDocumentWindow {
    explicit ControlsWindow(const QString& photo = writeTestPhoto(), AppDelegate* inApplication = nullptr,
                            std::shared_ptr<AppSettings> withSettings = nullptr)
    {
        Animations::setInstant(true);
        application = inApplication;
        userSettings = std::move(withSettings);
        open(photo);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        bar = layout->bottomBarViewController();
        overlays = layout->overlayControlsViewController();
        settings = layout->templateControlsViewController();
        canvas = split->designViewController();
        runEventLoop(GMDesignView::kLiveResizeEndMilliseconds + 50);
    }
    ~ControlsWindow()
    {
        if (document)
            document->updateChangeCount(XSDocument::ChangeType::Cleared);
        close();
    }

    // Selects the layer and answers the inspector LAYER SETTINGS shows.
    template <class Inspector>
    Inspector* inspect(const GMLayerPtr& layer)
    {
        palette->selectLayer(layer);
        return qobject_cast<Inspector*>(layout->layerSettingsPanel()->customViewController());
    }

    GMBottomBarViewController* bar = nullptr;
    GMOverlayControlsViewController* overlays = nullptr;
    GMTemplateControlsViewController* settings = nullptr;
    GMDesignViewController* canvas = nullptr;
};

// The usage events sent while it lives.
struct RecordedEvents : AnalyticsSink {
    static std::shared_ptr<RecordedEvents> install()
    {
        auto sink = std::make_shared<RecordedEvents>();
        QMRAnalytics::sharedAnalytics().setBuildType(QStringLiteral("Test"));
        QMRAnalytics::sharedAnalytics().setSink(sink);
        return sink;
    }
    void configure(const QString&, const QString&, const QString&) override {}
    void trackEvent(const QString& name, const QVariantMap& properties) override
    {
        events.append({name, properties.value(QStringLiteral("Action")).toString()});
    }
    // (event name, its "Action")
    QList<std::pair<QString, QString>> events;
};
