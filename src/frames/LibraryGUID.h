#pragma once

#include <QString>

// A new globally unique string for a library record or frame-image file name:
// upper-case hexadecimal groups joined by hyphens, safe as a file-name stem.
QString NewLibraryGUID();
