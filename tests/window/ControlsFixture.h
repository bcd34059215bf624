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
#include "UserDefaults.h"
#include "WindowTestSupport.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QUrl>

struct ControlsWindow {
    explicit ControlsWindow(const QString& photo = writeTestPhoto())
    {
        Animations::setInstant(true);
        AppDelegate::registerDefaults();
        XSDocumentWindowController::install();
        document = new XSDocument;
        EXPECT_TRUE(document->readFromURL(QUrl::fromLocalFile(photo)));
        document->makeWindowControllers();
        document->showWindows();
        controller = XSDocumentWindowController::controllerForWindow(document->window());
        window = qobject_cast<QMainWindow*>(document->window());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        layout = controller->mainLayoutViewController();
        split = layout->mainSplitViewController();
        palette = controller->layersPaletteController();
        design = document->docTemplate();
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
        delete document.data();
        runEventLoop(0);
    }

    // Puts the layer into the design and the palette, as the library does.
    GMLayerPtr add(const GMLayerPtr& layer)
    {
        if (layer->isFrameLayer()) {
            design->addTopmostFrameLayer(layer);
            palette->addFrameLayer(layer);
        } else {
            design->addTopmostLayer(layer);
            palette->addOverlayLayer(layer);
        }
        return layer;
    }
    // Selects the layer and answers the inspector LAYER SETTINGS shows.
    template <class Inspector>
    Inspector* inspect(const GMLayerPtr& layer)
    {
        palette->selectLayer(layer);
        return qobject_cast<Inspector*>(layout->layerSettingsPanel()->customViewController());
    }
    GMPanelViewController* openRightPanel() const { return layout->panelManagerViewController()->currentOpenPanel(); }

    QPointer<XSDocument> document;
    XSDocumentWindowController* controller = nullptr;
    QMainWindow* window = nullptr;
    GMMainLayoutViewController* layout = nullptr;
    GMMainSplitViewController* split = nullptr;
    GMLayersPaletteController* palette = nullptr;
    GMTemplatePtr design;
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
