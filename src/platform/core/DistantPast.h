#pragma once

#include <QDateTime>

// The one "distant past" of the program: 0001-01-01 00:00:00 UTC (stamp
// "00010101-000000"). Records that were never updated from the library server
// carry it.
QDateTime DistantPast();
