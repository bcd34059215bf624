#pragma once

#include <QString>

// Orders two version texts by their numbers, part by part ("3.10" is newer
// than "3.9"; "3.1" and "3.1.0" are the same). Within a part the leading
// digits count as a number and any rest ("b2") is compared as text, a part
// with a rest coming before the plain number. Answers <0, 0 or >0 as a is
// older than, the same as or newer than b.
int CompareVersionStrings(const QString& a, const QString& b);
