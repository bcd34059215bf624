#pragma once

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// A conversion between a stored value and what a control shows (enabled or
// not, a label...), registered under a name that is global to the process.
class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;

    virtual QVariant transformedValue(const QVariant& value) const = 0;
    // Whether a control may write its value back through this transformer.
    virtual bool allowsReverseTransformation() const { return false; }
    // The stored value for a control's value; nullopt when writing back is refused.
    virtual std::optional<QVariant> reverseTransformedValue(const QVariant& value) const
    {
        Q_UNUSED(value);
        return std::nullopt;
    }

    // A later registration under the same name replaces the earlier one; null removes it.
    static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString& name);
    static std::shared_ptr<ValueTransformer> valueTransformerForName(const QString& name);
};
