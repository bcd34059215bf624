/*
 * Cuts both texts at the dots and compares the parts pairwise from the left, where the first
 * difference decides. Digits stay text throughout, so a number of any length cannot overflow.
 */
#include "VersionNumbers.h"

#include <QStringList>

namespace {

struct Part {
    QString digits; // leading zeros removed; empty counts as 0
    QString rest;
};

Part splitPart(const QString& text)
{
    qsizetype i = 0;
    // isDigit() also accepts digits of other scripts; those are left to the rest.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    QString digits = text.left(i);
    // "007" becomes "7", while "0" and "000" end up empty, equal to a part without digits.
    while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    if (digits == QLatin1String("0"))
        digits.clear();
    return {digits, text.mid(i)};
}

// Numbers of any length compare by length first, then digit by digit.
int compareNumbers(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

int CompareVersionStrings(const QString& a, const QString& b)
{
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Past the end of the shorter list value() gives an empty text, which counts as 0, so
        // "3.1" equals "3.1.0".
        const Part x = splitPart(left.value(i));
        const Part y = splitPart(right.value(i));
        if (const int c = compareNumbers(x.digits, y.digits); c != 0)
            return c < 0 ? -1 : 1;
        if (x.rest != y.rest) {
            if (x.rest.isEmpty())
                return 1; // "3.1" is newer than "3.1b2"
            if (y.rest.isEmpty())
                return -1;
            return x.rest < y.rest ? -1 : 1;
        }
    }
    return 0;
}
