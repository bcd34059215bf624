#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// The colour filters the frame pictures use, known by their names and input
// keys:
//   "CIColorControls"   inputSaturation 1, inputBrightness 0, inputContrast 1
//   "CIExposureAdjust"  inputEV 0
//   "CIColorMonochrome" inputColor (0.6, 0.45, 0.3), inputIntensity 1
// They work per pixel on unpremultiplied colour values from 0 to 1 (the
// formulas are beside the code); alpha is never changed.
class ColorFilter {
public:
    // A filter with its default inputs, or an empty pointer for an unknown name.
    static std::shared_ptr<ColorFilter> filterWithName(const QString& name);

    QString name() const;
    QStringList inputKeys() const;
    QVariant value(const QString& key) const; // invalid for a key the filter lacks
    // Numbers for the numeric inputs, a QColor for "inputColor". Answers false
    // (and changes nothing) for a key the filter lacks or a value of the wrong kind.
    bool setValue(const QVariant& value, const QString& key);
    void setDefaults();
    // An independent copy, so a render can work on a snapshot of the inputs.
    std::shared_ptr<ColorFilter> clone() const;

    // Filters a premultiplied ARGB image in place (other formats are converted
    // to Format_ARGB32_Premultiplied first).
    void apply(QImage& image) const;
    // The chain in array order, in one pass over the pixels; empty entries are skipped.
    static void applyChain(QImage& image, const std::vector<std::shared_ptr<ColorFilter>>& chain);

private:
    enum class Kind { ColorControls, ExposureAdjust, ColorMonochrome };
    explicit ColorFilter(Kind kind);

    Kind m_kind;
    double m_saturation = 1;
    double m_brightness = 0;
    double m_contrast = 1;
    double m_ev = 0;
    QColor m_color;
    double m_intensity = 1;

    friend struct ColorFilterPipeline;
};
