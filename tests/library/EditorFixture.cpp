/*
 * Builds a bundle folder and three object contexts before each test and takes them down
 * afterwards, with helpers that fill them in between. SetUp writes the bundle's files before it
 * points BundleResources at them, and only then asks for the type names it seeds into the library.
 * The helpers build on one another: paintedMoulding combines frame, frameImage and
 * setImageAttribute, and saveTemplateUsing archives what designUsing assembles. Library records
 * are made with undo registration switched off. The stores handed to the editor point back into
 * the fixture, so the fixture must outlive their users.
 */
#include "EditorFixture.h"

#include "BundleResources.h"
#include "Frame.h"
#include "QMRAnalytics.h"
#include "FrameAttribute.h"
#include "FrameCollection.h"
#include "FrameImage.h"
#include "FrameLayers.h"
#include "FrameSet.h"
#include "FrameType.h"
#include "FrameTypes.h"
#include "FramesModel.h"
#include "GMTemplate.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "PropertyList.h"
#include "ScriptedAlertPresenter.h"
#include "TemplatesModel.h"
#include "TestFiles.h"
#include "UndoManager.h"
#include "Variation.h"
#include "WorkerThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QThreadPool>

QMRAnalytics& EditorFixture::analytics()
{
    // One instance serves the whole process, and TearDown does not touch it, so a sink set by a
    // test stays until something replaces it.
    return QMRAnalytics::sharedAnalytics();
}

void EditorFixture::SetUp()
{
    folder = TestFiles::newFolder(QStringLiteral("editor"));
    settings = std::make_unique<AppSettings>(folder + QStringLiteral("/settings.ini"));
    bundle = folder + QStringLiteral("/bundle");
    graphics = folder + QStringLiteral("/Frames");
    // QImage::save does not create missing folders, so the bundle folder must exist before the
    // pictures are written.
    QDir().mkpath(bundle);
    QDir().mkpath(graphics);

    // The shipped frame types plus one whose attributes have every kind, named
    // so that case-insensitive order differs from code-point order.
    auto types = PropertyList::fromFile(TestFiles::sourceDir() + QStringLiteral("/resources/FrameTypes"));
    // A failed assertion leaves SetUp early. GoogleTest then skips the test body but still runs
    // TearDown, where resetting a null context does nothing.
    ASSERT_TRUE(types);
    QVariantMap map = types->toMap();
    // By code point the order is Picture, Ratio, Tint, caption, count, shiny; ignoring case it is
    // caption, count, Picture, Ratio, shiny, Tint.
    map.insert(QStringLiteral("All Kinds"), QVariantMap{{QStringLiteral("caption"), 0},
                                                       {QStringLiteral("Picture"), 1},
                                                       {QStringLiteral("count"), 2},
                                                       {QStringLiteral("Ratio"), 3},
                                                       {QStringLiteral("shiny"), 4},
                                                       {QStringLiteral("Tint"), 5}});
    ASSERT_TRUE(PropertyList::toFile(map, bundle + QStringLiteral("/FrameTypes"), PropertyList::Format::Xml));
    // The editor's pictures, plain so that tests can tell them apart.
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(120, 160, 200));
    ASSERT_TRUE(photo.save(bundle + QStringLiteral("/FramePreviewImage.png")));
    QImage noIcon(92, 92, QImage::Format_ARGB32);
    noIcon.fill(QColor(255, 0, 255));
    ASSERT_TRUE(noIcon.save(bundle + QStringLiteral("/NoIcon.png")));
    BundleResources::setDirectoryOverride(bundle);

    // The flag is read only here, so it must be set before SetUp runs, for example in a derived
    // fixture's constructor.
    libraryStore = useSQLiteLibrary ? ObjectStore::openSQLite(folder + QStringLiteral("/GMLibrary.db"), FramesModel())
                                    : ObjectStore::inMemory(FramesModel());
    library = std::make_unique<ManagedObjectContext>(FramesModel(), libraryStore);
    library->setFilesFolder(graphics);
    // Templates and variations share a model but have separate stores, so a record put in one does
    // not turn up in the other.
    templates = std::make_unique<ManagedObjectContext>(TemplatesModel(), ObjectStore::inMemory(TemplatesModel()));
    variations = std::make_unique<ManagedObjectContext>(TemplatesModel(), ObjectStore::inMemory(TemplatesModel()));
    {
        UndoManager::RegistrationDisabled quiet(library->undoManager());
        for (const QString& name : FrameTypes::shared().typeNames())
            FrameType::insertInManagedObjectContext(library.get())->setName(name);
    }
}

void EditorFixture::TearDown()
{
    // Pool jobs are waited for first, then spin delivers what they queued to this thread, all
    // while the contexts still exist.
    WorkerThreads::pool(WorkerThreads::Kind::Background)->waitForDone();
    WorkerThreads::pool(WorkerThreads::Kind::Screen)->waitForDone();
    spin();
    openDesigns.clear();
    BundleResources::setDirectoryOverride(QString());
    variations.reset();
    templates.reset();
    library.reset();
}

FrameEditorStores EditorFixture::stores()
{
    FrameEditorStores stores;
    stores.library = library.get();
    // These callbacks read the members when called, so later changes are seen, and openDesigns is
    // returned as a copy. The library pointer above is taken once.
    stores.templates = [this] { return templates.get(); };
    stores.variations = [this] { return variations.get(); };
    stores.openDesigns = [this] { return openDesigns; };
    stores.alerts = &scriptedAlerts();
    return stores;
}

void EditorFixture::spin(int passes)
{
    // A handler may queue further events, which a later pass picks up. Nothing here waits for work
    // still running on another thread.
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
}

FrameCollection* EditorFixture::collection(const QString& name)
{
    UndoManager::RegistrationDisabled quiet(library->undoManager());
    auto* record = FrameCollection::insertInManagedObjectContext(library.get());
    record->setName(name);
    return record;
}

FrameSet* EditorFixture::set(FrameCollection* parent, const QString& name)
{
    UndoManager::RegistrationDisabled quiet(library->undoManager());
    auto* record = FrameSet::insertInManagedObjectContext(library.get());
    record->setName(name);
    record->setFramecollection(parent);
    return record;
}

Frame* EditorFixture::frame(FrameSet* parent, const QString& name, const QString& typeName)
{
    UndoManager::RegistrationDisabled quiet(library->undoManager());
    auto* record = Frame::insertInManagedObjectContext(library.get());
    record->setName(name);
    if (!typeName.isEmpty())
        record->setFrametype(FrameType::frameTypeWithName(typeName, library.get()));
    record->setFrameset(parent);
    return record;
}

QString EditorFixture::pictureFile(const QString& name, const QSize& size, const QColor& color)
{
    // A new folder for each call lets two pictures have the same name.
    const QString path = TestFiles::newFolder(QStringLiteral("pictures")) + QLatin1Char('/') + name;
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    // The file format follows the suffix of the name. ASSERT_TRUE cannot be used in a function
    // that returns a value, so a failed save is recorded and the path returned anyway.
    EXPECT_TRUE(image.save(path));
    return path;
}

FrameImage* EditorFixture::frameImage(const QString& name, const QSize& size, const QColor& color)
{
    UndoManager::RegistrationDisabled quiet(library->undoManager());
    return FrameImage::frameImageFromImageAtPath(pictureFile(name, size, color), library.get());
}

void EditorFixture::setImageAttribute(Frame* record, const QString& attribute, FrameImage* image)
{
    UndoManager::RegistrationDisabled quiet(library->undoManager());
    // The match is exact and case-sensitive. A name that matches nothing changes nothing and
    // reports no failure.
    for (FrameAttribute* candidate : record->attributes())
        if (candidate->name() == attribute)
            candidate->setImageVal(image);
}

Frame* EditorFixture::paintedMoulding(FrameSet* parent, const QString& name, const QColor& color)
{
    Frame* record = frame(parent, name, QStringLiteral("Moulding"));
    // The four sides share this one record, whose file is named after the frame: "Oak" gives
    // "Oak.png".
    FrameImage* side = frameImage(name + QStringLiteral(".png"), {12, 40}, color);
    for (const char* attribute : {"Left Image", "Top Image", "Right Image", "Bottom Image"})
        setImageAttribute(record, QString::fromLatin1(attribute), side);
    return record;
}

std::shared_ptr<GMTemplate> EditorFixture::designUsing(const QList<Frame*>& frames)
{
    auto design = GMTemplate::create();
    design->importImage(bundle + QStringLiteral("/FramePreviewImage.png"));
    // Each layer goes on top of those before it, so with frames A and B, B ends up above A. A
    // frame that yields no layer is skipped.
    for (Frame* record : frames)
        if (auto layer = FrameLayerFromFrame(record))
            design->addTopmostFrameLayer(layer);
    return design;
}

void EditorFixture::saveTemplateUsing(const QList<Frame*>& frames, ManagedObjectContext* context)
{
    // Without a context the record goes to the templates store; a caller can pass the variations
    // context instead.
    ManagedObjectContext* target = context ? context : templates.get();
    auto* variation = Variation::insertInManagedObjectContext(target);
    variation->setName(QStringLiteral("Template"));
    variation->setData(designUsing(frames)->dataForArchiving());
}
