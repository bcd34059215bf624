#pragma once

#include <QDateTime>
#include <QString>

// A moment's calendar fields in UTC (Gregorian calendar).
struct DateComponents {
    long year = 0;
    long month = 0;
    long day = 0;
    long hour = 0;
    long minute = 0;
    long second = 0;
    bool operator==(const DateComponents&) const = default;
};

// The fields of the moment in UTC, whatever its own time zone; all zero for an
// invalid date.
DateComponents dateComponentsInUTC(const QDateTime& date);
// "YYYYMMDD-HHMMSS" in UTC, 15 characters (the library's time stamps);
// "00000000-000000" for an invalid date.
QString stringInUTCWithTime(const QDateTime& date);
