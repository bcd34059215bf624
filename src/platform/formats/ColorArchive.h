#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <array>
#include <optional>

// Colour values of library record files: the old platform's non-keyed archive
// ("typedstream", little-endian "streamtyped" flavour) of one colour object.
// Only that shape is read: the stream header, the root object of class
// "NSColor" (superclass "NSObject", no further classes), a colour-space code
// and its float components, the end-of-object mark, and nothing after it.
// Anything else is refused with a message; the reader never reads past the
// data and never accepts more than kMaxArchiveSize bytes.
//
// Layout (all integers in the stream's compact form, see ColorArchive.cpp):
//   04 0b "streamtyped" 81 e8 03          header: version 4, system 1000
//   84 01 "@"                             type of the root value
//   84 84 84 07 "NSColor" <version>       new object, new class, its name
//   84 84 08 "NSObject" <version> 85      superclass, end of class chain
//   84 01 "c" <space>                     colour-space code
//   84 04 "ffff" <r> <g> <b> <a>          (or 84 02 "ff" <white> <alpha>)
//   86                                    end of object

struct ArchivedColor {
    // The colour-space codes the archive uses for the component colours.
    enum class Space : quint8 {
        CalibratedRGB = 1,
        DeviceRGB = 2,
        CalibratedWhite = 3,
        DeviceWhite = 4,
    };

    Space space = Space::CalibratedRGB;
    // Red, green, blue, alpha; or white, alpha (the last two unused).
    std::array<float, 4> components{0.f, 0.f, 0.f, 1.f};

    bool isWhite() const { return space == Space::CalibratedWhite || space == Space::DeviceWhite; }
    // The colour in Qt's sRGB terms; components are clamped to 0..1.
    QColor toColor() const;
    // A calibrated RGB colour from a Qt colour (converted to RGB first).
    static ArchivedColor fromColor(const QColor& color);

    bool operator==(const ArchivedColor&) const = default;
};

namespace ColorArchive {

inline constexpr qsizetype kMaxArchiveSize = 512;

QByteArray encode(const ArchivedColor& color);
// Archives the colour as a calibrated RGB colour with alpha. An invalid colour
// is archived as opaque black.
QByteArray encode(const QColor& color);

std::optional<ArchivedColor> decodeArchived(const QByteArray& data, QString* error = nullptr);
std::optional<QColor> decode(const QByteArray& data, QString* error = nullptr);

} // namespace ColorArchive
