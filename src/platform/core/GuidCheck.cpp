/*
 * Matches the whole text against one pattern; \z, unlike $, refuses a trailing newline.
 */
#include "GuidCheck.h"

#include <QRegularExpression>

bool IsSafeGUID(const QString& guid)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Za-z0-9-]{1,64}(\\.[A-Za-z0-9]{1,10})?\\z"));
    return pattern.match(guid).hasMatch();
}
