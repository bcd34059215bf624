#pragma once

#include "AppContext.h"
#include "AppDelegate.h"
#include "LibraryServer.h"
#include "LibraryUpdateEngine.h"
#include "LibraryUpdateWindowController.h"
#include "PublishedLibrary.h"
#include "QMBlocksAdditions.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>

class AlertPresenter;
class ManagedObjectContext;

// A fresh, empty library (frame types only) in its own support folder, a
// library server on 127.0.0.1 serving a published root the test fills, and the
// update window with its engine pointed at that server.
class LibraryUpdateFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // (Re)makes the update window against the server, its engine showing
    // alerts through `alerts` (the application's presenter in SetUp).
    void makeController(AlertPresenter& alerts);
    // Starts a run from the window and serves events until it has ended.
    void runUpdate();
    // The paths the server was asked for, in order.
    QStringList requests() const;
    QStringList requestsStartingWith(const QString& prefix) const;
    QVariant metadata(const QString& key) const;
    QStringList logLines() const;
    // Records of an entity in the library context.
    template <class Record>
    QList<Record*> records() const;

    static QDateTime utc(const QString& stamp);
    // The makers of the application's context (none by default).
    virtual AppContext::Factories contextFactories() { return {}; }

    QString supportFolder;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<AppDelegate> app;
    ManagedObjectContext* moc = nullptr;
    std::unique_ptr<PublishedLibrary> published;
    std::unique_ptr<LibraryServer> server;
    std::unique_ptr<LibraryUpdateWindowController> controller;
    LibraryUpdateEngine* engine = nullptr;
};

template <class Record>
QList<Record*> LibraryUpdateFixture::records() const
{
    QList<Record*> list;
    if (const auto found = fetchObjectsOfEntityNamed(moc, Record::entityName(), {}))
        for (ManagedObject* object : *found)
            list.append(static_cast<Record*>(object));
    return list;
}
