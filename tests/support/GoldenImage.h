#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <gtest/gtest.h>

// The one way tests compare rendered pictures: an actual picture against an
// expected one (drawn another way, or stored under tests/), with a tolerance
// per channel and a budget of pixels allowed past it.
//
// Pixels are compared as stored when both pictures share a 32-bit format
// (premultiplied against premultiplied), otherwise both as straight ARGB32.
//
// On a mismatch the actual and expected pictures, a map of the differences
// and the three side by side are written into a folder under the build tree
// named in the failure message (it outlives the test's sandbox).
// GILDMARK_REGENERATE_GOLDEN=1 rewrites stored expected pictures from the
// actual ones instead of comparing (look at them before committing).
namespace GoldenImage {

struct Tolerance {
    int channel = 0;            // largest difference allowed in red, green, blue or alpha of a pixel
    qint64 failingPixels = 0;   // pixels allowed to differ by more than that
};

struct Difference {
    bool sameSize = true;
    int largest = 0;            // the largest channel difference of any pixel
    QPoint worst;               // the first pixel that differs by that much
    qint64 failingPixels = 0;   // pixels differing by more than the tolerance
    double meanColour = 0;      // mean absolute difference of red, green and blue
};

// Measures the difference inside the area (the whole picture when empty).
Difference measure(const QImage& actual, const QImage& expected, int channelTolerance = 0, QRect area = {});

// Whether the actual picture matches the expected one; the name labels the
// files written on a mismatch.
testing::AssertionResult matches(const QImage& actual, const QImage& expected, const QString& name,
                                 Tolerance tolerance = {});

// Whether the actual picture matches the one stored at the path (a PNG in
// the source tree); rewrites it under GILDMARK_REGENERATE_GOLDEN=1.
testing::AssertionResult matchesStored(const QImage& actual, const QString& storedPath, Tolerance tolerance = {});

// The folder mismatches of the running test are written into.
QString failureFolder();

} // namespace GoldenImage
