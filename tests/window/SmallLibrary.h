#pragma once

// A small frame library of the test's own, in a fresh SQLite store: two
// collections, three sets and four frames, inserted out of name order.
// Sorted by name the library reads:
//   Antique Gold  > Beads  > Bead, Rope
//                 > Scoops > Scoop
//   Zebra Woods   > Barn   > Weathered
// The frames have no type (they open no layer); their icons are small
// pictures of their own colour, saved and read back so they arrive as the
// stored bytes a real library holds.
#include "Frame.h"
#include "FrameCollection.h"
#include "FrameSet.h"
#include "FramesModel.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "TestFiles.h"

#include <QImage>
#include <QStringList>

#include <memory>

class SmallLibrary {
public:
    SmallLibrary() : path(TestFiles::newFolder(QStringLiteral("small")) + QStringLiteral("/library.db"))
    {
        {
            ManagedObjectContext moc(FramesModel(), ObjectStore::openSQLite(path, FramesModel()));
            FrameCollection* zebra = collection(&moc, QStringLiteral("Zebra Woods"));
            FrameCollection* antique = collection(&moc, QStringLiteral("Antique Gold"));
            FrameSet* scoops = set(&moc, antique, QStringLiteral("Scoops"));
            FrameSet* beads = set(&moc, antique, QStringLiteral("Beads"));
            FrameSet* barn = set(&moc, zebra, QStringLiteral("Barn"));
            frame(&moc, beads, QStringLiteral("Rope"), QColor(200, 160, 60));
            frame(&moc, beads, QStringLiteral("Bead"), QColor(180, 140, 50));
            frame(&moc, scoops, QStringLiteral("Scoop"), QColor(160, 120, 40));
            frame(&moc, barn, QStringLiteral("Weathered"), QColor(120, 110, 100));
            moc.save();
        }
        context = std::make_unique<ManagedObjectContext>(FramesModel(), ObjectStore::openSQLite(path, FramesModel()));
    }

    ManagedObjectContext* moc() const { return context.get(); }

    template <class Record>
    Record* named(const QString& name) const
    {
        for (const QString& entity : {FrameCollection::entityName(), FrameSet::entityName(), Frame::entityName()}) {
            FetchRequest request;
            request.entityName = entity;
            for (ManagedObject* record : context->executeFetchRequest(request).value_or(QList<ManagedObject*>{})) {
                if (record->valueForKey(QStringLiteral("name")).toString() == name)
                    return static_cast<Record*>(record);
            }
        }
        return nullptr;
    }

    static QStringList names(const QList<ManagedObject*>& records)
    {
        QStringList list;
        for (const ManagedObject* record : records)
            list << record->valueForKey(QStringLiteral("name")).toString();
        return list;
    }

    static FrameCollection* collection(ManagedObjectContext* moc, const QString& name)
    {
        FrameCollection* record = FrameCollection::insertInManagedObjectContext(moc);
        record->setName(name);
        return record;
    }
    static FrameSet* set(ManagedObjectContext* moc, FrameCollection* collection, const QString& name)
    {
        FrameSet* record = FrameSet::insertInManagedObjectContext(moc);
        record->setName(name);
        record->setFramecollection(collection);
        return record;
    }
    static Frame* frame(ManagedObjectContext* moc, FrameSet* set, const QString& name, const QColor& color)
    {
        Frame* record = Frame::insertInManagedObjectContext(moc);
        record->setName(name);
        record->setUrl(QStringLiteral("https://frames.example/") + name.toLower());
        QImage icon(92, 92, QImage::Format_ARGB32);
        icon.fill(color);
        record->setIconImage(icon);
        record->setFrameset(set);
        return record;
    }

    QString path;
    std::unique_ptr<ManagedObjectContext> context;
};
