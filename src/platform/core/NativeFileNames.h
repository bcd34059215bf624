#pragma once

#include <QByteArray>
#include <QString>

// File names as the system's bytes, losslessly. A name on Linux is any bytes
// but '/' and NUL; Qt's own pair (QFile::decodeName/encodeName) turns bytes
// that are not UTF-8 into U+FFFD, so such a file can be neither named nor
// opened again. Here a name that is UTF-8 reads as QFile::decodeName reads it,
// and every byte that is not part of a UTF-8 character becomes a lone low
// surrogate (U+DC80 to U+DCFF, which no UTF-8 text gives) that encode() turns
// back into that byte. Such a name survives QString, QUrl and QFileInfo's
// path arithmetic; it reaches the system through encode().
namespace NativeFileNames {

QString decode(const QByteArray& name);
QByteArray encode(const QString& name);

} // namespace NativeFileNames
