/*
 * Compares two pictures pixel by pixel and turns the result into a GoogleTest assertion.
 * matchesStored loads the expected picture, or rewrites it on request, and passes it to matches;
 * matches calls measure and, only if the tolerance is exceeded, writes the pictures into the
 * failure folder. Rows are read directly as QRgb values, so the pictures are brought to a 32-bit
 * format before their pixels are touched.
 */
#include "GoldenImage.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace GoldenImage {

namespace {

bool comparedAsStored(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// Both pictures in one 32-bit format, as the comparison reads them.
std::pair<QImage, QImage> comparable(const QImage& actual, const QImage& expected)
{
    // The formats must also be equal: premultiplied and straight values of the same colour differ
    // wherever alpha is partial.
    if (actual.format() == expected.format() && comparedAsStored(actual.format()))
        return {actual, expected};
    return {actual.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32)};
}

// The largest of the four differences, not their sum: (10, 20, 30, 255) against (12, 20, 25, 255)
// gives 5.
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b)),
                     std::abs(qAlpha(a) - qAlpha(b))});
}

// Keeps letters, digits, '-', '_' and '.', so a slash cannot start a subfolder: "a/b c" becomes
// "a_b_c".
QString fileSafe(QString name)
{
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_') && c != QLatin1Char('.'))
            c = QLatin1Char('_');
    return name;
}

// Black where the pictures agree, grey rising with the difference, red past the tolerance.
QImage differenceMap(const QImage& actual, const QImage& expected, int channelTolerance)
{
    // Both pictures must have the same size and 32-bit pixels, since the loops take their bounds
    // from the actual one and read both.
    QImage map(actual.size(), QImage::Format_RGB32);
    map.fill(Qt::black);
    for (int y = 0; y < map.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(map.scanLine(y));
        for (int x = 0; x < map.width(); ++x) {
            const int d = channelDifference(a[x], e[x]);
            // Grey starts well above black so that small differences can be seen: a difference of
            // 1 gives 72, and from 24 on it stays at 255.
            if (d > channelTolerance)
                out[x] = qRgb(255, 0, 0);
            else if (d > 0)
                out[x] = qRgb(std::min(255, 64 + 8 * d), std::min(255, 64 + 8 * d), std::min(255, 64 + 8 * d));
        }
    }
    return map;
}

QString writeMismatch(const QImage& actual, const QImage& expected, const QString& name, int channelTolerance)
{
    const QString folder = failureFolder();
    QDir().mkpath(folder);
    const QString base = folder + QLatin1Char('/') + fileSafe(name);
    actual.save(base + QStringLiteral("-actual.png"));
    expected.save(base + QStringLiteral("-expected.png"));
    const QImage a = actual.convertToFormat(QImage::Format_ARGB32);
    const QImage e = expected.convertToFormat(QImage::Format_ARGB32);
    const int gap = 8;
    const int height = std::max(a.height(), e.height());
    // The third column exists only when the sizes agree. Two pictures 100 wide give 316 (three
    // columns and two gaps); widths 100 and 80 give 188.
    QImage both(a.width() + e.width() + (a.size() == e.size() ? a.width() + 2 * gap : gap), height,
                QImage::Format_ARGB32);
    both.fill(Qt::transparent);
    QPainter p(&both);
    p.drawImage(0, 0, a);
    p.drawImage(a.width() + gap, 0, e);
    if (a.size() == e.size()) {
        const QImage map = differenceMap(a, e, channelTolerance);
        map.save(base + QStringLiteral("-difference.png"));
        p.drawImage(2 * (a.width() + gap), 0, map);
    }
    p.end();
    const QString sideBySide = base + QStringLiteral("-actual-expected-difference.png");
    both.save(sideBySide);
    return sideBySide;
}

} // namespace

Difference measure(const QImage& actualImage, const QImage& expectedImage, int channelTolerance, QRect area)
{
    Difference result;
    // With different sizes nothing is measured: the other fields keep their defaults, so a caller
    // must look at sameSize before trusting the zero counts.
    if (actualImage.size() != expectedImage.size()) {
        result.sameSize = false;
        return result;
    }
    const auto [actual, expected] = comparable(actualImage, expectedImage);
    // Clipping to the picture keeps the row and column indexes in range. An area wholly outside
    // becomes empty, so the loops do not run and the mean is 0.
    area = area.isEmpty() ? actual.rect() : area.intersected(actual.rect());
    double colourTotal = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int d = channelDifference(a[x], e[x]);
            // Strictly greater, so a later pixel with the same difference does not replace the
            // first one in row order.
            if (d > result.largest) {
                result.largest = d;
                result.worst = QPoint(x, y);
            }
            if (d > channelTolerance)
                ++result.failingPixels;
            colourTotal += std::abs(qRed(a[x]) - qRed(e[x])) + std::abs(qGreen(a[x]) - qGreen(e[x])) +
                           std::abs(qBlue(a[x]) - qBlue(e[x]));
        }
    }
    // Three colour channels per pixel; alpha counts for the largest difference but not for the
    // mean. In a picture of 2 by 1, a single red difference of 6 gives 6 / 6 = 1.
    const qint64 count = qint64(area.width()) * area.height() * 3;
    result.meanColour = count > 0 ? colourTotal / double(count) : 0;
    return result;
}

testing::AssertionResult matches(const QImage& actual, const QImage& expected, const QString& name,
                                 Tolerance tolerance)
{
    // Two null pictures have equal sizes and no pixels, so without these checks they would count
    // as a match.
    if (actual.isNull())
        return testing::AssertionFailure() << name.toStdString() << ": no actual picture";
    if (expected.isNull())
        return testing::AssertionFailure() << name.toStdString() << ": no expected picture";
    const Difference d = measure(actual, expected, tolerance.channel);
    if (d.sameSize && d.failingPixels <= tolerance.failingPixels)
        return testing::AssertionSuccess();
    const QString written = writeMismatch(actual, expected, name, tolerance.channel);
    auto failure = testing::AssertionFailure() << name.toStdString() << ": ";
    if (!d.sameSize)
        failure << "actual " << actual.width() << "x" << actual.height() << ", expected " << expected.width() << "x"
                << expected.height();
    else
        failure << d.failingPixels << " pixels differ by more than " << tolerance.channel << " (allowed "
                << tolerance.failingPixels << "); the largest difference is " << d.largest << ", first at "
                << d.worst.x() << "," << d.worst.y();
    return failure << "; actual, expected and difference side by side in " << written.toStdString();
}

testing::AssertionResult matchesStored(const QImage& actual, const QString& storedPath, Tolerance tolerance)
{
    const QString name = QFileInfo(storedPath).completeBaseName();
    // Runs before the stored picture is loaded, so a picture that does not exist yet can be
    // created this way.
    if (qEnvironmentVariableIntValue("GILDMARK_REGENERATE_GOLDEN") == 1) {
        if (!actual.convertToFormat(QImage::Format_ARGB32).save(storedPath))
            return testing::AssertionFailure() << "could not rewrite " << storedPath.toStdString();
        return testing::AssertionSuccess() << "rewrote " << storedPath.toStdString();
    }
    const QImage expected(storedPath);
    if (expected.isNull())
        return testing::AssertionFailure() << "missing stored picture " << storedPath.toStdString()
                                           << " (GILDMARK_REGENERATE_GOLDEN=1 writes it)";
    return matches(actual, expected, name, tolerance);
}

QString failureFolder()
{
    // GoogleTest has no current test outside a test body and its fixture, hence the fallback.
    // Slashes in parameterised names become underscores: "Sizes/Foo.Bar/0" gives the folder
    // "Sizes_Foo.Bar_0".
    QString test = QStringLiteral("outside-a-test");
    if (const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info())
        test = QString::fromUtf8(info->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(info->name());
    return QStringLiteral(GILDMARK_BINARY_DIR "/test-failures/") + fileSafe(test);
}

} // namespace GoldenImage
