/*
 * Keeps the picture list in a function's static variable, created on first use, so global pictures
 * can register before main in any order.
 */
#include "WindowPicture.h"

namespace {
std::vector<std::pair<QString, WindowPicture::Draw>>& registry()
{
    static std::vector<std::pair<QString, WindowPicture::Draw>> pictures;
    return pictures;
}
} // namespace

WindowPicture::WindowPicture(const char* fileName, Draw draw)
{
    registry().emplace_back(QString::fromUtf8(fileName), std::move(draw));
}

const std::vector<std::pair<QString, WindowPicture::Draw>>& WindowPicture::all()
{
    return registry();
}
