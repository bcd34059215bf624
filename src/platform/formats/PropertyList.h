#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

// Property lists (XML and binary) through libplist, as QVariant trees:
// dictionary <-> QVariantMap, array <-> QVariantList, string <-> QString,
// integer <-> qint64, real <-> double, boolean <-> bool, date <-> QDateTime (UTC),
// data <-> QByteArray. Reading never throws; anything unreadable answers nullopt
// with a message in *error.
namespace PropertyList {

std::optional<QVariant> fromData(const QByteArray& data, QString* error = nullptr);
std::optional<QVariant> fromFile(const QString& path, QString* error = nullptr);

enum class Format { Xml, Binary };
// Answers nullopt when the value holds something a property list cannot
// (an invalid QVariant, a null, an unsupported type).
std::optional<QByteArray> toData(const QVariant& value, Format format, QString* error = nullptr);
// Writes atomically (QSaveFile).
bool toFile(const QVariant& value, const QString& path, Format format, QString* error = nullptr);

} // namespace PropertyList
