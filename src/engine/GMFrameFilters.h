#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class QMImage;

// The tone and tint the picture-based frame kinds share, applied to a set of
// pictures as their filters: saturation ("CIColorControls"), exposure in EV
// ("CIExposureAdjust") and a monochrome tint ("CIColorMonochrome").
namespace GMFrameFilters {

inline const QString ColorControls = QStringLiteral("CIColorControls");
inline const QString ExposureAdjust = QStringLiteral("CIExposureAdjust");
inline const QString ColorMonochrome = QStringLiteral("CIColorMonochrome");

// Saturation 1.0 removes the filter; any other value sets it.
void applySaturation(const QList<std::shared_ptr<QMImage>>& pictures, double saturation);
// Exposure 0 removes the filter.
void applyLightness(const QList<std::shared_ptr<QMImage>>& pictures, double lightness);
// The tint's colour with alpha forced to 1; the colour's alpha is its strength.
void applyTint(const QList<std::shared_ptr<QMImage>>& pictures, const QColor& color);
void removeFilter(const QList<std::shared_ptr<QMImage>>& pictures, const QString& name);
void applyOpacity(const QList<std::shared_ptr<QMImage>>& pictures, double opacity);
void applyRotation(const QList<std::shared_ptr<QMImage>>& pictures, unsigned quarterTurns);

// The colour new frame layers tint with: calibrated RGB (1.0, 0.73, 0.613).
inline QColor defaultTint()
{
    return QColor::fromRgbF(1.0f, 0.73f, 0.613f, 1.0f);
}

} // namespace GMFrameFilters
