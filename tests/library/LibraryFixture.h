/*
 * Opens a SQLite frame library in a new folder and fills it with records whose guids and dates the
 * caller chooses, so that results can be compared exactly. The constructor makes the graphics
 * folder and calls open, which seeds the frame types that frame later looks up by name. Records
 * are built from the top down: a collection, its sets, then their frames, with pictures from
 * image. None of the helpers saves the context; that is left to the caller.
 */
#pragma once

#include "DistantPast.h"
#include "Frame.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FrameTypes.h"
#include "FramesModel.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "TestFiles.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTimeZone>

#include <memory>

// A frame library of the test's own in a fresh folder: a SQLite store with
// the bundle's frame types, keeping its pictures in a frame-graphics folder.
class LibraryFixture {
public:
    explicit LibraryFixture(const QString& name = QStringLiteral("library"))
        : folder(TestFiles::newFolder(name)), graphics(folder + QStringLiteral("/Frames"))
    {
        QDir().mkpath(graphics);
        context = open(folder + QStringLiteral("/GMLibrary.db"), graphics);
    }

    // A library at the path keeping its pictures in the graphics folder.
    static std::unique_ptr<ManagedObjectContext> open(const QString& path, const QString& graphicsFolder)
    {
        // The types are inserted without looking for existing ones, so the path should not already
        // hold a seeded library.
        auto moc = std::make_unique<ManagedObjectContext>(FramesModel(), ObjectStore::openSQLite(path, FramesModel()));
        moc->setFilesFolder(graphicsFolder);
        for (const QString& type : FrameTypes::shared().typeNames())
            FrameType::insertInManagedObjectContext(moc.get())->setName(type);
        return moc;
    }

    static QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
    }

    ManagedObjectContext* moc() const { return context.get(); }

    FrameCollection* collection(const QString& name, const QString& guid, const QDateTime& modified)
    {
        FrameCollection* c = FrameCollection::insertInManagedObjectContext(moc());
        c->setName(name);
        c->setGuid(guid);
        c->setAdescription(name + QStringLiteral(" frames"));
        c->setLastModified(modified);
        return c;
    }
    FrameSet* set(FrameCollection* collection, const QString& name, const QString& guid, const QDateTime& modified)
    {
        FrameSet* s = FrameSet::insertInManagedObjectContext(moc());
        s->setName(name);
        s->setGuid(guid);
        s->setFramecollection(collection);
        s->setLastModified(modified);
        return s;
    }
    // A frame of the type; moulding sides get the given picture record.
    Frame* frame(FrameSet* set, const QString& name, const QString& type, const QString& guid,
                 const QDateTime& modified, FrameImage* picture = nullptr)
    {
        Frame* f = Frame::insertInManagedObjectContext(moc());
        f->setName(name);
        f->setGuid(guid);
        f->setAuthor(QStringLiteral("Test Studio"));
        // "Walnut" gives "WAL". Names with the same first three letters share a reference.
        f->setCatalogRef(name.left(3).toUpper());
        // The type is set before the loop because a frame's attributes depend on it.
        f->setFrametype(FrameType::frameTypeWithName(type, moc()));
        for (FrameAttribute* attribute : f->attributes()) {
            // Without a picture, image attributes are left as they are. Kinds other than image and
            // colour are not touched either.
            if (attribute->kindValue() == FrameAttribute::KindImage && picture)
                attribute->setImageVal(picture);
            else if (attribute->kindValue() == FrameAttribute::KindColor)
                attribute->setColorVal(QColor(110, 30, 44));
        }
        f->setFrameset(set);
        f->setLastModified(modified);
        return f;
    }
    // A picture record; with a size, its file is written too.
    FrameImage* image(const QString& guid, const QString& filename, QSize size = QSize())
    {
        // The default QSize is invalid, which gives a record without a file behind it.
        if (size.isValid()) {
            QImage picture(size, QImage::Format_RGB32);
            picture.fill(QColor(150, 100, 50));
            QPainter p(&picture);
            // The top third has a lighter colour, 10 rows of a picture 30 high, so top and bottom
            // can be told apart.
            p.fillRect(0, 0, size.width(), size.height() / 3, QColor(210, 170, 80));
            p.end();
            // The file is named by the guid, which need not have a suffix, so the format is given
            // outright. The filename goes only into the record.
            picture.save(QDir(graphics).filePath(guid), "PNG");
        }
        return FrameImage::insertFrameImageWithGUID(guid, filename, moc());
    }

    // Must stay declared before graphics, whose initial value is built from it.
    QString folder;
    QString graphics;
    std::unique_ptr<ManagedObjectContext> context;
};
