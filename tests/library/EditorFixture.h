#pragma once

#include "AppSettings.h"
#include "FrameEditorStores.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <memory>

class Frame;
class FrameCollection;
class FrameImage;
class FrameSet;
class GMTemplate;
class ManagedObjectContext;
class ObjectStore;
class QMRAnalytics;

// A frame library for the editor's tests: a bundle folder with the frame types
// (the shipped ones plus "All Kinds", whose attributes have every kind 0-5),
// the editor's pictures, a graphics folder, an in-memory library with the
// types seeded, and in-memory template and variation stores. Records made by
// the helpers are not undoable, so every test starts with an empty undo stack.
class EditorFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    FrameEditorStores stores();
    // The analytics the editor reports to (the shared one, whose sink a test may set).
    static QMRAnalytics& analytics();

    FrameCollection* collection(const QString& name);
    FrameSet* set(FrameCollection* collection, const QString& name);
    // A frame of the type ("Moulding", "Full frame", "Color Mat", "Moulding
    // with corners", "All Kinds"), or without a type for an empty name.
    Frame* frame(FrameSet* set, const QString& name, const QString& typeName = QStringLiteral("Moulding"));
    // A picture file made by the test, then copied into the library.
    QString pictureFile(const QString& name, const QSize& size, const QColor& color);
    FrameImage* frameImage(const QString& name, const QSize& size = {16, 40}, const QColor& color = Qt::darkRed);
    void setImageAttribute(Frame* frame, const QString& attribute, FrameImage* image);
    // A moulding whose four sides are one picture.
    Frame* paintedMoulding(FrameSet* set, const QString& name, const QColor& color);
    // A saved design (templates store) holding a layer of each frame.
    void saveTemplateUsing(const QList<Frame*>& frames, ManagedObjectContext* context = nullptr);
    std::shared_ptr<GMTemplate> designUsing(const QList<Frame*>& frames);
    // Lets queued work run (undo groups close, signals are delivered).
    static void spin(int passes = 3);

    QString folder;
    QString bundle;
    QString graphics;
    std::shared_ptr<ObjectStore> libraryStore;
    std::unique_ptr<ManagedObjectContext> library;
    std::unique_ptr<ManagedObjectContext> templates;
    std::unique_ptr<ManagedObjectContext> variations;
    QList<std::shared_ptr<GMTemplate>> openDesigns;
    // This case's own settings, in its folder.
    std::unique_ptr<AppSettings> settings;
    // When set, the library is a SQLite store in the test's folder.
    bool useSQLiteLibrary = false;
};

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
