#pragma once

#include "ValueTransformer.h"

#include <QVariantList>

// True exactly when the value is one of the yes-values (numbers compare by
// value, so 2 and 2.0 are the same); false for anything else, also for no
// value. One way only.
class GMBoolTransformer : public ValueTransformer {
public:
    explicit GMBoolTransformer(QVariantList yesValues);

    QVariant transformedValue(const QVariant& value) const override;
    const QVariantList& yesValues() const { return m_yesValues; }

private:
    QVariantList m_yesValues;
};
