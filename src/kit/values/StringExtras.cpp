/*
 * Turns sizes and names into short display text; the functions keep no state.
 */
#include "StringExtras.h"

#include "Rounding.h"

#include <QTextDocument>

QString stringFromFileSize(quint64 bytes)
{
    if (bytes <= 1022)
        return QStringLiteral("%1 bytes").arg(bytes);
    const double k = double(bytes) / 1024.0;
    // 1023 bytes are 0.999 KB and print as "1 KB"; from 1023 KB on the next unit takes over.
    if (k < 1023)
        return QStringLiteral("%1 KB").arg(FormatFixed(k, 0));
    const double m = k / 1024.0;
    if (m < 1023)
        return QStringLiteral("%1 MB").arg(FormatFixed(m, 1));
    return QStringLiteral("%1 GB").arg(FormatFixed(m / 1024.0, 1));
}

QString qm_truncateToLength(const QString& string, qsizetype length)
{
    if (string.size() <= length)
        return string;
    if (length <= 0)
        return QString();
    qsizetype keep = length - 1;
    // Dropping the lone first half leaves the result one character shorter than allowed.
    if (keep > 0 && string.at(keep - 1).isHighSurrogate())
        --keep;
    return string.left(keep) + QChar(0x2026);
}

QString qm_plainTextToolTip(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}
