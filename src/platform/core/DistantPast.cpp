/*
 * Builds the date in UTC, so the local time zone cannot shift it.
 */
#include "DistantPast.h"

#include <QTimeZone>

QDateTime DistantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}
