#pragma once

#include <QString>

// GUIDs of library records become file names and URL paths. Only a stem of at
// most 64 letters, digits and hyphens, optionally followed by "." and an
// extension of 1 to 10 letters and digits, may do so; everything else ("../x",
// "a/b", "", ".hidden", text with NUL) is refused.
bool IsSafeGUID(const QString& guid);
