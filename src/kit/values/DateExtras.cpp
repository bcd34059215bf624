/*
 * Splits a moment into UTC calendar fields and joins them into a fixed-width stamp.
 */
#include "DateExtras.h"

#include <QTimeZone>

DateComponents dateComponentsInUTC(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const QDateTime utc = date.toTimeZone(QTimeZone::utc());
    const QDate day = utc.date();
    const QTime time = utc.time();
    return DateComponents{day.year(), day.month(), day.day(), time.hour(), time.minute(), time.second()};
}

QString stringInUTCWithTime(const QDateTime& date)
{
    const DateComponents c = dateComponentsInUTC(date);
    auto two = [](long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // One arg() call with all six strings replaces the markers together, so inserted digits cannot
    // merge with a neighbouring marker.
    return QStringLiteral("%1%2%3-%4%5%6")
        .arg(QStringLiteral("%1").arg(c.year, 4, 10, QLatin1Char('0')), two(c.month), two(c.day), two(c.hour),
             two(c.minute), two(c.second));
}
