/*
 * Turns record names into file names by replacing, trimming and shortening, then counts upwards
 * until the case-folded result is not among the names already taken.
 */
#include "SafeFileNames.h"

#include <QCoreApplication>

namespace {

// Well under the 255 bytes a file name may have, leaving room for a suffix.
constexpr qsizetype kMaximumNameBytes = 200;

} // namespace

SafeFileNames::SafeFileNames(const QStringList& reserved)
{
    for (const QString& name : reserved)
        m_taken.insert(name.toCaseFolded());
}

QString SafeFileNames::sanitized(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const bool control = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        safe += (c == QLatin1Char('/') || c == QLatin1Char('\\') || control) ? QLatin1Char('_') : c;
    }
    safe = safe.trimmed();
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    // The limit is in UTF-8 bytes while chop counts UTF-16 units: 101 letters "é" take 202 bytes,
    // so one is cut to reach 200.
    while (safe.toUtf8().size() > kMaximumNameBytes) {
        safe.chop(1);
        // A high surrogate left at the end would be half a character, so it goes too.
        if (!safe.isEmpty() && safe.back().isHighSurrogate())
            safe.chop(1);
    }
    safe = safe.trimmed();
    return safe.isEmpty() ? QCoreApplication::translate("SafeFileNames", "Untitled") : safe;
}

QString SafeFileNames::uniqueName(const QString& name, const QString& suffix)
{
    const QString base = sanitized(name);
    QString candidate = base + suffix;
    for (int n = 2; m_taken.contains(candidate.toCaseFolded()); ++n)
        candidate = QStringLiteral("%1 %2%3").arg(base).arg(n).arg(suffix);
    // Remembered, so asking for "Oak" twice gives "Oak" and then "Oak 2".
    m_taken.insert(candidate.toCaseFolded());
    return candidate;
}
