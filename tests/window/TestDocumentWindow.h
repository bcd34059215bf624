#pragma once

// A document window over a real photo and the controllers the window tests
// reach for. The fixture that opens it closes it.
#include "AppContext.h"
#include "AppDelegate.h"
#include "AppSettings.h"
#include "GMDocumentController.h"
#include "GMLayersPaletteController.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMPanelManagerViewController.h"
#include "GMPanelViewController.h"
#include "GMTemplate.h"
#include "QMRAnalytics.h"
#include "ScriptedAlertPresenter.h"
#include "TestEventLoop.h"
#include "TestSettings.h"
#include "WindowTestSupport.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPointer>
#include <QTest>
#include <QUrl>

struct TestDocumentWindow {
    // Opens a document on the photo and shows its window, the real document
    // window, in the application when one is set. The document uses the
    // application's settings, or else the window's own (made here unless set
    // before).
    void open(const QString& photo)
    {
        // Open failures found later are told about by the document controller.
        GMDocumentController::sharedDocumentController()->setAlertPresenter(scriptedAlerts());
        if (!userSettings && !application)
            userSettings = TestSettings::make();
        AppSettings& documentSettings = application ? application->context().settings() : *userSettings;
        document = new XSDocument(scriptedAlerts(), documentSettings, QMRAnalytics::sharedAnalytics());
        EXPECT_TRUE(document->readFromURL(QUrl::fromLocalFile(photo)));
        document->makeWindowControllers(XSDocumentWindowController::windowFactory(application));
        // The photo's pixels are decoded on workers; the tests start from the whole photo.
        EXPECT_TRUE(TestEventLoop::waitFor([&] { return !document || !document->isPhotoLoading(); }));
        document->showWindows();
        controller = XSDocumentWindowController::controllerForWindow(document->window());
        window = qobject_cast<QMainWindow*>(document->window());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        window->activateWindow();
        layout = controller->mainLayoutViewController();
        split = layout->mainSplitViewController();
        palette = controller->layersPaletteController();
        design = document->docTemplate();
    }
    void close()
    {
        delete document.data(); // unless it closed itself
        runEventLoop(0);
    }

    // Puts the layer into the design, as the library does (the palette follows).
    GMLayerPtr add(const GMLayerPtr& layer)
    {
        if (layer->isFrameLayer())
            design->addTopmostFrameLayer(layer);
        else
            design->addTopmostLayer(layer);
        return layer;
    }
    GMPanelViewController* openRightPanel() const { return layout->panelManagerViewController()->currentOpenPanel(); }

    // The application the window is in (its stores, its menu actions); none unless set before open().
    AppDelegate* application = nullptr;
    // The settings of a window outside an application.
    std::shared_ptr<AppSettings> userSettings;
    QPointer<XSDocument> document;
    XSDocumentWindowController* controller = nullptr;
    QMainWindow* window = nullptr;
    GMMainLayoutViewController* layout = nullptr;
    GMMainSplitViewController* split = nullptr;
    GMLayersPaletteController* palette = nullptr;
    GMTemplatePtr design;
};
