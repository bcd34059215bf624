/*
 * Compares version strings part by part as numbers, so 3.9 comes before 3.10 and missing parts
 * count as zero.
 */
#include "VersionNumbers.h"

#include <gtest/gtest.h>

TEST(VersionNumbers, ComparesPartByPartAsNumbers)
{
    struct Case { const char* a; const char* b; int expected; };
    // The parts of 20 digits exceed 64 bits, so they cannot be compared as built-in integers.
    const Case cases[] = {
        {"3.9", "3.10", -1},   {"3.10", "3.9", 1},     {"3.1", "3.1.1", -1}, {"3.1.1", "3.1", 1},
        {"3.1", "3.1.0", 0},   {"3.1", "3.1", 0},      {"10.0", "9.9.9", 1}, {"3.01", "3.1", 0},
        {"3.1b2", "3.1", -1},  {"3.1b2", "3.1b3", -1}, {"", "0", 0},        {"3", "3.0.0.1", -1},
        {"99999999999999999999.1", "99999999999999999998.2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int result = CompareVersionStrings(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // Only the sign of the result counts, so it is reduced to -1, 0 or 1.
        EXPECT_EQ(result < 0 ? -1 : result > 0 ? 1 : 0, c.expected);
    }
}
