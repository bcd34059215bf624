#pragma once

#include <QString>

// Case- and accent-insensitive text matching: both sides are decomposed (NFD),
// stripped of combining marks and case-folded, so "Ōak" matches "oa".
QString FoldedForMatching(const QString& text);
bool ContainsFolded(const QString& text, const QString& part);
bool EqualsFolded(const QString& a, const QString& b);
