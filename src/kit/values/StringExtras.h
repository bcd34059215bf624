#pragma once

#include <QString>
#include <QtGlobal>

// A byte count as text: "1022 bytes", "1 KB", "1.0 MB", "1.0 GB" (kilo = 1024),
// numbers rounded as C's printf rounds them.
QString stringFromFileSize(quint64 bytes);

// A string of at most `length` characters: a longer one becomes its first
// length - 1 characters and "…" (U+2026). A length of 0 or less gives an empty
// string for a non-empty one; a surrogate pair is never cut in half.
QString qm_truncateToLength(const QString& string, qsizetype length);

// Outside text (a record's name, a file's name) as a tooltip. Qt shows a
// tooltip as rich text whenever it looks like markup; this one shows exactly
// the characters of the text, its line breaks kept. Empty for empty text.
QString qm_plainTextToolTip(const QString& text);
