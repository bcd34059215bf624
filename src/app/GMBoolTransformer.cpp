/*
 * Turns a value into true or false by looking for it in a fixed list given at construction,
 * stopping at the first match.
 */
#include "GMBoolTransformer.h"

namespace {

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

} // namespace

GMBoolTransformer::GMBoolTransformer(QVariantList yesValues) : m_yesValues(std::move(yesValues)) {}

QVariant GMBoolTransformer::transformedValue(const QVariant& value) const
{
    // Tested before the list, so a null value is false even if the list holds one.
    if (!value.isValid() || value.isNull())
        return false;
    for (const QVariant& yes : m_yesValues) {
        if (isNumber(yes) && isNumber(value)) {
            if (yes.toDouble() == value.toDouble())
                return true;
        } else if (yes == value) {
            return true;
        }
    }
    return false;
}
