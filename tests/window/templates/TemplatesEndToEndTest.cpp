// The whole road of a template, as a user takes it in the program: frame a
// photo with frames of the starter library, keep the design as a template,
// open another photo, apply the template from the browser and save both
// framed pictures. Pixel rectangles are image coordinates (y down).
#include "ActionRouter.h"
#include "AppContext.h"
#include "AppDelegate.h"
#include "BundleResources.h"
#include "Frame.h"
#include "FrameLayers.h"
#include "FrameType.h"
#include "GMFrameLayer.h"
#include "GMLayersPaletteController.h"
#include "GMMainLayoutViewController.h"
#include "GMMainSplitViewController.h"
#include "GMTemplatesViewController.h"
#include "GMVariationsArrayController.h"
#include "GMVariationsCollectionView.h"
#include "ManagedObjectContext.h"
#include "ObjectStore.h"
#include "QMBlocksAdditions.h"
#include "ScriptedAlertPresenter.h"
#include "TemplatesModel.h"
#include "Variation.h"
#include "WindowTestSupport.h"
#include "XSDocument.h"
#include "XSDocumentWindowController.h"

#include <gtest/gtest.h>

#include <QImageReader>
#include <QPointer>
#include <QTest>
#include <QUrl>

#include <optional>

namespace {

// The QPointer turns null when the document is deleted; the controller is a plain pointer and does
// not, so it may be used only while the document's window lives.
struct Opened {
    QPointer<XSDocument> document;
    XSDocumentWindowController* controller = nullptr;
};

// The order matters: the photo is read first, then the window is made and shown, and only then can
// the controller be looked up by that window. EXPECT is used because gtest's ASSERT macros cannot
// return from a function with a result; a failure is recorded and the steps go on.
Opened openPhoto(AppDelegate& application, const QString& path)
{
    Opened opened;
    opened.document = new XSDocument(application.context().alerts(), application.context().settings(),
                                     application.context().analytics());
    EXPECT_TRUE(opened.document->readFromURL(QUrl::fromLocalFile(path)));
    opened.document->makeWindowControllers(XSDocumentWindowController::windowFactory(&application));
    opened.document->showWindows();
    opened.controller = XSDocumentWindowController::controllerForWindow(opened.document->window());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(opened.document->window()));
    return opened;
}

// The format follows the suffix of the name. The tests pass .png, which is lossless, so the photo
// starts as one exact colour that photoInsets can find again.
QString writePhoto(const QString& name, QSize size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = TestFiles::newFolder(QStringLiteral("photos")) + QLatin1Char('/') + name;
    EXPECT_TRUE(image.save(path));
    return path;
}

// Finds a frame by its own name and its type's name together; a frame without a type never
// matches. With several matches the first is taken, and a failed or empty fetch gives null, which
// the caller must check.
Frame* libraryFrame(AppDelegate& application, const QString& type, const QString& name)
{
    const auto frames = fetchObjectsOfEntityNamed(application.managedObjectContext(), Frame::entityName(), [&] {
        // The names are captured by value because this predicate is returned out of the lambda
        // that builds it.
        return Predicate([type, name](const ManagedObject& object) {
            const auto& frame = static_cast<const Frame&>(object);
            return frame.frametype() && frame.frametype()->name() == type && frame.name() == name;
        });
    });
    return frames && !frames->isEmpty() ? static_cast<Frame*>(frames->first()) : nullptr;
}

// Gives the names in the order of layers(), passing over layers that are not frames. A frame layer
// without a library record still takes its place as "?", so a lost record shows up as a mismatch
// and not as a shorter list.
QStringList frameNamesOf(const GMTemplatePtr& design)
{
    QStringList names;
    for (const GMLayerPtr& layer : design->layers()) {
        if (auto frame = std::dynamic_pointer_cast<GMFrameLayer>(layer)) {
            const Frame* record = FrameRecordOfLayer(*frame);
            names << (record ? record->name() : QStringLiteral("?"));
        }
    }
    return names;
}

std::optional<QImage> save(XSDocument* document, const QString& path, QSizeF size)
{
    // Three states: empty while the save is running, then true or false as the callback reports.
    std::optional<bool> saved;
    document->saveToURL(QUrl::fromLocalFile(path), size, 1, [&](bool ok) { saved = ok; });
    // The result may come from the event loop, so the loop is run in short turns until the
    // callback has answered, and for 3000 turns at most.
    for (int i = 0; i < 3000 && !saved; ++i)
        runEventLoop(10);
    if (!saved || !*saved)
        return std::nullopt;
    // An unreadable file gives a null image here, not nullopt; photoInsets then finds no pixels
    // and returns nullopt itself.
    return QImageReader(path).read();
}

// The insets of the photo's area inside the framed picture, as fractions of
// the picture's width (left, right) and height (top, bottom).
struct Insets {
    double left, right, top, bottom;
};

// One pass grows two bounding boxes, one around everything opaque and one around the photo's
// colour, and the gaps between them are the insets. With framed spanning x = 0 to 599 and inside x
// = 60 to 539, left is 60 / 600 = 0.1 and right is (599 - 539) / 600 = 0.1.
std::optional<Insets> photoInsets(const QImage& picture, const QColor& photo)
{
    QRect framed, inside;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Transparent and faint pixels do not count, so an empty margin around the framed
            // picture does not add to the insets.
            if (c.alpha() > 200)
                framed |= QRect(x, y, 1, 1);
            // Each channel may be off by up to 23, which allows for scaling and colour rounding.
            // For Qt::red that means red from 232 up, with green and blue below 24.
            if (std::abs(c.red() - photo.red()) < 24 && std::abs(c.green() - photo.green()) < 24 &&
                std::abs(c.blue() - photo.blue()) < 24)
                inside |= QRect(x, y, 1, 1);
        }
    }
    // Also keeps the divisions below from a width or height of zero.
    if (framed.isEmpty() || inside.isEmpty())
        return std::nullopt;
    const double w = framed.width(), h = framed.height();
    return Insets{(inside.left() - framed.left()) / w, (framed.right() - inside.right()) / w,
                  (inside.top() - framed.top()) / h, (framed.bottom() - inside.bottom()) / h};
}

} // namespace

TEST(TemplatesEndToEnd, AKeptDesignFramesAnotherPhotoWithTheSameFramesAtTheSameSizes)
{
    if (BundleResources::pathForResource(QStringLiteral("GMLibrary_trial.db")).isEmpty())
        GTEST_SKIP() << "the starter library is not built";
    Animations::setInstant(true);
    const QString support = TestFiles::newFolder(QStringLiteral("support"));
    {
        // An empty templates store of the user's own; the bundle's presets play no part here.
        ManagedObjectContext store(TemplatesModel(),
                                   ObjectStore::openSQLite(support + QStringLiteral("/GMTemplates.db"), TemplatesModel()));
        // Saved, and closed at the end of this block, before the AppDelegate starts on the same
        // folder. The counts below rely on this store holding no templates.
        ASSERT_TRUE(store.save());
    }
    AppDelegate app(support, scriptedAlertsPointer());

    // Frame a red photo: a cream mat inside a walnut moulding.
    Opened first = openPhoto(app, writePhoto(QStringLiteral("red.png"), {300, 200}, Qt::red));
    const GMTemplatePtr firstDesign = first.document->docTemplate();
    // The mat goes in first and the moulding second, each on top of what is there, so the moulding
    // ends up outermost.
    for (const auto& [type, name] : {std::pair{QStringLiteral("Color Mat"), QStringLiteral("Antique Cream")},
                                     std::pair{QStringLiteral("Moulding"), QStringLiteral("American Walnut")}}) {
        Frame* frame = libraryFrame(app, type, name);
        ASSERT_NE(frame, nullptr) << name.toStdString();
        const auto layer = FrameLayerFromFrame(frame);
        firstDesign->addTopmostFrameLayer(layer);
    }

    // Keep it: open TEMPLATES and press the plus button (its menu item here).
    GMMainLayoutViewController* firstLayout = first.controller->mainLayoutViewController();
    firstLayout->openTemplatesPanel(nullptr);
    ASSERT_TRUE(ActionRouter::sendAction(QStringLiteral("addButtonPressed"), first.document->window()));
    GMTemplatesViewController* firstBrowser = firstLayout->mainSplitViewController()->templatesViewController();
    // The store began empty, so the single entry must be the design just kept.
    ASSERT_EQ(firstBrowser->variationsArrayController()->arrangedObjects().size(), 1);
    Variation* kept = firstBrowser->variationsArrayController()->arrangedObjects().first();
    // The template belongs to the application's context and not to one document, which is why the
    // second window's browser can list the very same object below.
    EXPECT_EQ(kept->managedObjectContext(), app.templatesManagedObjectContext());

    // Another photo, blue and twice the size; the template is applied from its browser with Return.
    Opened second = openPhoto(app, writePhoto(QStringLiteral("blue.png"), {600, 400}, Qt::blue));
    GMMainLayoutViewController* secondLayout = second.controller->mainLayoutViewController();
    secondLayout->openTemplatesPanel(nullptr);
    GMTemplatesViewController* secondBrowser = secondLayout->mainSplitViewController()->templatesViewController();
    ASSERT_EQ(secondBrowser->variationsArrayController()->arrangedObjects(), QList<Variation*>{kept});
    // Return acts on the selection and goes to the view with the focus, so both are set before the
    // key is sent.
    secondBrowser->variationsArrayController()->setSelectedObjects({kept});
    secondBrowser->collectionView()->setFocus();
    QTest::keyClick(secondBrowser->collectionView(), Qt::Key_Return);
    const GMTemplatePtr secondDesign = second.document->docTemplate();
    // Topmost layer first, the reverse of the order in which they were added. The fixed names also
    // keep the next comparison from passing on two empty lists.
    EXPECT_EQ(frameNamesOf(secondDesign), (QStringList{"American Walnut", "Antique Cream"}));
    EXPECT_EQ(frameNamesOf(secondDesign), frameNamesOf(firstDesign));

    // Both framed pictures at the same size: the photo sits at the same place in each.
    const QString out = TestFiles::newFolder(QStringLiteral("out"));
    // The photos are 300 by 200 and 600 by 400, both 3:2, so at one output size equal frames must
    // give equal insets.
    const auto firstPicture = save(first.document, out + QStringLiteral("/red.png"), {600, 480});
    const auto secondPicture = save(second.document, out + QStringLiteral("/blue.png"), {600, 480});
    ASSERT_TRUE(firstPicture && secondPicture);
    const auto a = photoInsets(*firstPicture, Qt::red);
    const auto b = photoInsets(*secondPicture, Qt::blue);
    ASSERT_TRUE(a && b);
    // Without this, two pictures with no frames at all would agree on insets of zero and pass the
    // checks below. On a framed width of 600 pixels it asks for more than 30.
    EXPECT_GT(a->left, 0.05) << "the frames take room around the photo";
    // A hundredth is 6 pixels on a width of 600, room enough for rounding at the edges.
    EXPECT_NEAR(a->left, b->left, 0.01);
    EXPECT_NEAR(a->right, b->right, 0.01);
    EXPECT_NEAR(a->top, b->top, 0.01);
    EXPECT_NEAR(a->bottom, b->bottom, 0.01);

    // The documents go while the AppDelegate they were opened with still lives, and the last turn
    // of the event loop lets queued work finish before it is destroyed too.
    delete first.document.data();
    delete second.document.data();
    runEventLoop(0);
}
