// Draws the starter library's frame pictures. With --preview <folder> it also
// writes sample frames around a neutral picture, for judging them by eye.
#include "BundleResources.h"
#include "FrameArt.h"
#include "ObjectStore.h"
#include "StarterLibrary.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

// A plain stand-in photo: a soft landscape-like gradient.
void drawStandIn(QPainter& p, const QRect& r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(150, 180, 205));
    g.setColorAt(0.6, QColor(205, 200, 180));
    g.setColorAt(1, QColor(110, 120, 90));
    p.fillRect(r, g);
}

// A mitred moulding around the inner rectangle, sides tiled at thickness t
// (widget coordinates, y down).
void drawMoulding(QPainter& p, const FrameArt::Moulding& m, const QRect& inner, int t)
{
    const QRect R = inner.adjusted(-t, -t, t, t);
    const QPointF tl = R.topLeft(), tr(R.right() + 1, R.top()), bl(R.left(), R.bottom() + 1),
                  br(R.right() + 1, R.bottom() + 1);
    auto clipped = [&](std::initializer_list<QPointF> pts, auto draw) {
        p.save();
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(pts)));
        p.setClipPath(path);
        draw();
        p.restore();
    };
    const QImage& left = m.sides[0];
    const QImage& top = m.sides[1];
    const QImage& right = m.sides[2];
    const QImage& bottom = m.sides[3];
    const int vlen = left.height() * t / left.width();
    const int hlen = top.width() * t / top.height();
    clipped({tl, bl, bl + QPointF(t, -t), tl + QPointF(t, t)}, [&] {
        for (int y = R.top(); y < R.bottom(); y += vlen)
            p.drawImage(QRect(R.left(), y, t, vlen), left);
    });
    clipped({tl, tr, tr + QPointF(-t, t), tl + QPointF(t, t)}, [&] {
        for (int x = R.left(); x < R.right(); x += hlen)
            p.drawImage(QRect(x, R.top(), hlen, t), top);
    });
    clipped({tr, br, br + QPointF(-t, -t), tr + QPointF(-t, t)}, [&] {
        for (int y = R.top(); y < R.bottom(); y += vlen)
            p.drawImage(QRect(R.right() + 1 - t, y, t, vlen), right);
    });
    clipped({bl, br, br + QPointF(-t, -t), bl + QPointF(t, -t)}, [&] {
        for (int x = R.left(); x < R.right(); x += hlen)
            p.drawImage(QRect(x, R.bottom() + 1 - t, hlen, t), bottom);
    });
}

void drawCornerFrame(QPainter& p, const FrameArt::CornerFrame& f, const QRect& inner, int t)
{
    const QRect R = inner.adjusted(-t, -t, t, t);
    const FrameArt::Moulding& m = f.sides;
    p.drawImage(QRect(R.left(), R.top() + t, t, R.height() - 2 * t), m.sides[0]);
    p.drawImage(QRect(R.left() + t, R.top(), R.width() - 2 * t, t), m.sides[1]);
    p.drawImage(QRect(R.right() + 1 - t, R.top() + t, t, R.height() - 2 * t), m.sides[2]);
    p.drawImage(QRect(R.left() + t, R.bottom() + 1 - t, R.width() - 2 * t, t), m.sides[3]);
    p.drawImage(QRect(R.left(), R.top(), t, t), f.corners[0]);
    p.drawImage(QRect(R.right() + 1 - t, R.top(), t, t), f.corners[1]);
    p.drawImage(QRect(R.left(), R.bottom() + 1 - t, t, t), f.corners[2]);
    p.drawImage(QRect(R.right() + 1 - t, R.bottom() + 1 - t, t, t), f.corners[3]);
}

QImage sample(const std::function<void(QPainter&, const QRect&)>& frame, int t)
{
    QImage out(900 + 2 * t + 40, 600 + 2 * t + 40, QImage::Format_ARGB32_Premultiplied);
    out.fill(QColor(214, 214, 214));
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect inner(20 + t, 20 + t, 900, 600);
    drawStandIn(p, inner);
    frame(p, inner);
    return out;
}

// The starter library, the mask badge and the start-up photo, written into
// the resource folder (which must already hold "FrameTypes").
int buildResources(const QString& output)
{
    BundleResources::setDirectoryOverride(output);
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString tree = work.filePath(QStringLiteral("UpdateTree"));
    const QString graphics = work.filePath(QStringLiteral("Frames_trial"));
    const QString store = work.filePath(QStringLiteral("GMLibrary_trial.db"));
    // The badge first: the icons of mask frames carry it.
    if (!FrameArt::maskBadge().save(QDir(output).filePath(QStringLiteral("mask.png")))) {
        std::fprintf(stderr, "starter library: cannot write mask.png\n");
        return 1;
    }
    QString error = StarterLibrary::writeUpdateTree(StarterLibrary::catalogue(), tree, graphics);
    if (error.isEmpty())
        error = StarterLibrary::buildLibraryStore(tree, graphics, store);
    // The bundle's store is copied alone and may be read where nothing can be written.
    if (GMError storeError; error.isEmpty() && !ObjectStore::writeAsSingleFile(store, &storeError))
        error = storeError.localizedDescription + QStringLiteral(": ") + storeError.localizedRecoverySuggestion;
    if (error.isEmpty())
        error = StarterLibrary::writeStartupImage(work.filePath(QStringLiteral("Startup_image.jpg")));
    if (!error.isEmpty()) {
        std::fprintf(stderr, "starter library: %s\n", qPrintable(error));
        return 1;
    }
    // Into place: the old copies go only once the new ones are complete.
    const QDir out(output);
    QDir(out.filePath(QStringLiteral("Frames_trial"))).removeRecursively();
    for (const QString& name : {QStringLiteral("GMLibrary_trial.db"), QStringLiteral("Startup_image.jpg")})
        QFile::remove(out.filePath(name));
    bool moved = QDir().rename(graphics, out.filePath(QStringLiteral("Frames_trial")));
    for (const QString& name : {QStringLiteral("GMLibrary_trial.db"), QStringLiteral("Startup_image.jpg")})
        moved = moved && QFile::copy(work.filePath(name), out.filePath(name));
    if (!moved) {
        std::fprintf(stderr, "starter library: cannot install into %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("preview"), QStringLiteral("Write sample frames into <folder>."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("output"),
                      QStringLiteral("Write the starter library and bundle pictures into the resource <folder>."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("samples"),
                      QStringLiteral("Frame the start-up photo with starter frames from <resources> into the preview folder."),
                      QStringLiteral("resources")});
    parser.process(app);

    if (parser.isSet(QStringLiteral("samples"))) {
        const QString error = StarterLibrary::writeSamples(parser.value(QStringLiteral("samples")),
                                                           parser.value(QStringLiteral("preview")));
        if (!error.isEmpty())
            std::fprintf(stderr, "samples: %s\n", qPrintable(error));
        return error.isEmpty() ? 0 : 1;
    }
    const QString output = parser.value(QStringLiteral("output"));
    if (!output.isEmpty())
        return buildResources(output);
    const QString preview = parser.value(QStringLiteral("preview"));
    if (preview.isEmpty())
        parser.showHelp(1);
    QDir().mkpath(preview);
    using namespace FrameArt;
    auto saveMoulding = [&](const QString& name, const Moulding& m) {
        sample([&](QPainter& p, const QRect& r) { drawMoulding(p, m, r, 110); }, 110)
            .save(preview + "/" + name + ".png");
        std::printf("%s\n", qPrintable(name));
    };
    saveMoulding("oak", woodMoulding(Wood::Oak, 11));
    saveMoulding("walnut", woodMoulding(Wood::Walnut, 12));
    saveMoulding("cherry", woodMoulding(Wood::Cherry, 13));
    saveMoulding("ebony", woodMoulding(Wood::Ebony, 14));
    saveMoulding("barnwood", woodMoulding(Wood::BarnWood, 15));
    saveMoulding("maplelip", mapleLip(16));
    saveMoulding("goldbead", goldBead(Metal::Gold, 21));
    saveMoulding("goldrope", goldRope(22));
    saveMoulding("gildedscoop", gildedScoop(Metal::AntiqueGold, 23));
    saveMoulding("silver", brushedSilver(24));
    saveMoulding("bronze", antiqueBronze(25));
    saveMoulding("flatblack", flatPaint(true, 31));
    saveMoulding("flatwhite", flatPaint(false, 32));
    saveMoulding("floater", floater(true, 33));
    auto saveCorner = [&](const QString& name, const CornerFrame& f) {
        sample([&](QPainter& p, const QRect& r) { drawCornerFrame(p, f, r, 120); }, 120)
            .save(preview + "/" + name + ".png");
        f.corners[0].save(preview + "/" + name + "_corner.png");
        std::printf("%s\n", qPrintable(name));
    };
    saveCorner("ornategold", ornateCorners(Metal::Gold, 41));
    saveCorner("oakblocks", cornerBlocks(Wood::Oak, 42));
    auto saveFull = [&](const QString& name, const FullFrame& f) {
        QImage out(f.landscape.width() / 2 + f.portrait.width() / 2 + 60, f.portrait.height() / 2 + 40,
                   QImage::Format_ARGB32_Premultiplied);
        out.fill(QColor(214, 214, 214));
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRect a(20, 20, f.landscape.width() / 2, f.landscape.height() / 2);
        const QRect b(40 + a.width(), 20, f.portrait.width() / 2, f.portrait.height() / 2);
        drawStandIn(p, a);
        drawStandIn(p, b);
        p.drawImage(a, f.landscape);
        p.drawImage(b, f.portrait);
        out.save(preview + "/" + name + ".png");
        std::printf("%s\n", qPrintable(name));
    };
    saveFull("oval", ovalPanel(51));
    saveFull("instant", instantPhoto(52));
    saveFull("deckled", deckledPaper(53));
    saveFull("vignette", softVignette(54));
    return 0;
}
