#pragma once

#include <QString>

// A new globally unique string, different on every call: an upper-case UUID
// ("8-4-4-4-12" hexadecimal digits and hyphens), safe as a file-name stem and
// in a URL path.
QString getGUID();
