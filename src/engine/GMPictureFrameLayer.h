#pragma once

#include "GMFrameLayer.h"

#include <QColor>
#include <QList>

// The base of the frame kinds drawn from the library's pictures (full frames
// and mouldings): the tone, tint, opacity and quarter turns the user sets,
// each setter applying its filter to every picture of the layer at once.
class GMPictureFrameLayer : public GMFrameLayer {
public:
    bool colorize() const { return m_colorize; }
    void setColorize(bool value);
    QColor colorizationColor() const { return m_colorizationColor; }
    void setColorizationColor(const QColor& color);
    double saturationShift() const { return m_saturationShift; }
    void setSaturationShift(double value);
    double lightnessShift() const { return m_lightnessShift; }
    void setLightnessShift(double value);
    double opacity() const { return m_opacity; }
    void setOpacity(double value);
    unsigned rotation() const { return m_rotation; }
    void setRotation(unsigned quarterTurns);

    // The inspectors' validation: clamps the keys this layer ranges, passes others.
    QVariant validateValue(const QVariant& value, const QString& keyPath) const;

    // Writes the six settings after the base's keys.
    void encodeWithCoder(ArchiveEncoder& coder) const override;

protected:
    GMPictureFrameLayer();
    GMPictureFrameLayer(const GMPictureFrameLayer& other) = default;
    // Reads the six settings, clamped into their ranges.
    void initWithCoder(ArchiveDecoder& coder) override;

    // Every picture the settings act on.
    virtual QList<std::shared_ptr<QMImage>> settingsPictures() const = 0;
    // Takes over tint, tone and opacity (not the quarter turns).
    void applyPictureSettingsFrom(const GMPictureFrameLayer& other);

private:
    bool m_colorize = false;
    QColor m_colorizationColor;
    double m_saturationShift = 1.0;
    double m_lightnessShift = 0.0;
    double m_opacity = 1.0;
    unsigned m_rotation = 0;
};
