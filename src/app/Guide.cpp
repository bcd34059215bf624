/*
 * Turns a property list into a checked Guide, giving up on the whole guide at the first thing
 * wrong with it. fromFile reads the list and passes its root to fromPropertyList, which tests the
 * type of a value before converting it and collects the steps in their listed order. The strings
 * of a step go through readString, and messages reach the caller's *error through fail. A caller
 * that gets nullopt gets no partly filled guide.
 */
#include "Guide.h"

#include "PropertyList.h"

namespace {

// A guide is a short walk through a window, not a book.
constexpr qsizetype kMaximumSteps = 200;
constexpr qsizetype kMaximumTextLength = 4000;

// Returns false in every case, so readString can store its message and leave in one statement; a
// null error drops the message.
bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// Leaves *out as it was when an optional key is absent, so the caller's default stands. The step
// counts from zero but is reported from one: step 0 is named "step 1".
bool readString(const QVariantMap& map, const QString& key, bool required, QString* out, QString* error,
                qsizetype step)
{
    if (!map.contains(key)) {
        if (required)
            return fail(error, QStringLiteral("step %1 has no %2").arg(step + 1).arg(key));
        return true;
    }
    const QVariant value = map.value(key);
    // The type is compared because toString() would also convert a number, turning 5 into "5".
    if (value.typeId() != QMetaType::QString)
        return fail(error, QStringLiteral("%1 of step %2 is not a string").arg(key).arg(step + 1));
    if (value.toString().size() > kMaximumTextLength)
        return fail(error, QStringLiteral("%1 of step %2 is too long").arg(key).arg(step + 1));
    *out = value.toString();
    return true;
}

} // namespace

// Ignores case and outer spaces, so " Right " gives Right. An empty name means Automatic, which is
// how a step without a Placement key gets past fromPropertyList.
std::optional<Guide::Placement> Guide::placementNamed(const QString& name)
{
    const QString n = name.trimmed().toLower();
    if (n.isEmpty() || n == QLatin1String("auto") || n == QLatin1String("automatic"))
        return Placement::Automatic;
    if (n == QLatin1String("above"))
        return Placement::Above;
    if (n == QLatin1String("below"))
        return Placement::Below;
    if (n == QLatin1String("left"))
        return Placement::Left;
    if (n == QLatin1String("right"))
        return Placement::Right;
    return std::nullopt;
}

std::optional<Guide> Guide::fromFile(const QString& path, QString* error)
{
    QString readError;
    const auto root = PropertyList::fromFile(path, &readError);
    if (!root) {
        fail(error, QStringLiteral("cannot read %1: %2").arg(path, readError));
        return std::nullopt;
    }
    return fromPropertyList(*root, error);
}

std::optional<Guide> Guide::fromPropertyList(const QVariant& root, QString* error)
{
    if (root.typeId() != QMetaType::QVariantMap) {
        fail(error, QStringLiteral("the guide is not a dictionary"));
        return std::nullopt;
    }
    const QVariantMap map = root.toMap();
    Guide guide;
    if (map.contains(QStringLiteral("Title"))) {
        if (map.value(QStringLiteral("Title")).typeId() != QMetaType::QString) {
            fail(error, QStringLiteral("the guide's Title is not a string"));
            return std::nullopt;
        }
        guide.title = map.value(QStringLiteral("Title")).toString();
    }
    const QVariant steps = map.value(QStringLiteral("Steps"));
    // A missing key yields an invalid variant, so absent, mistyped and empty lists all end here,
    // and a returned guide has at least one step.
    if (steps.typeId() != QMetaType::QVariantList || steps.toList().isEmpty()) {
        fail(error, QStringLiteral("the guide has no list of Steps"));
        return std::nullopt;
    }
    const QVariantList list = steps.toList();
    if (list.size() > kMaximumSteps) {
        fail(error, QStringLiteral("the guide has more than %1 steps").arg(kMaximumSteps));
        return std::nullopt;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].typeId() != QMetaType::QVariantMap) {
            fail(error, QStringLiteral("step %1 is not a dictionary").arg(i + 1));
            return std::nullopt;
        }
        const QVariantMap entry = list[i].toMap();
        Step step;
        QString placement;
        if (!readString(entry, QStringLiteral("Target"), false, &step.target, error, i)
            || !readString(entry, QStringLiteral("Title"), true, &step.title, error, i)
            || !readString(entry, QStringLiteral("Text"), true, &step.text, error, i)
            || !readString(entry, QStringLiteral("Placement"), false, &placement, error, i))
            return std::nullopt;
        const auto where = placementNamed(placement);
        if (!where) {
            fail(error, QStringLiteral("step %1 has an unknown Placement \"%2\"").arg(i + 1).arg(placement));
            return std::nullopt;
        }
        step.placement = *where;
        guide.steps.append(step);
    }
    return guide;
}
