#pragma once

#include <QList>

#include <algorithm>

// Moves the element at `from` to `to`; the elements between shift one place
// toward from's old position, keeping their order (neighbours simply swap).
// Nothing happens when either index is out of range or they are equal. The
// range between the two is rewritten in one step. Answers whether the list
// changed.
template <typename T>
bool moveIndex(QList<T>& list, qsizetype from, qsizetype to)
{
    if (from < 0 || to < 0 || from >= list.size() || to >= list.size() || from == to)
        return false;
    auto begin = list.begin();
    if (from < to)
        std::rotate(begin + from, begin + from + 1, begin + to + 1);
    else
        std::rotate(begin + to, begin + from, begin + from + 1);
    return true;
}
