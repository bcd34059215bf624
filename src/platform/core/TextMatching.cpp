/*
 * Reduces both sides to a bare form on each call and compares the results, keeping nothing between
 * calls.
 */
#include "TextMatching.h"

QString FoldedForMatching(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        // NFD splits "é" into "e" and U+0301, a nonspacing mark, so only "e" is kept.
        const auto category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        stripped.append(c);
    }
    return stripped.toCaseFolded();
}

bool ContainsFolded(const QString& text, const QString& part)
{
    // A part that is empty or only marks folds to nothing, which every text contains.
    return FoldedForMatching(text).contains(FoldedForMatching(part));
}

bool EqualsFolded(const QString& a, const QString& b)
{
    return FoldedForMatching(a) == FoldedForMatching(b);
}
