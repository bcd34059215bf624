#pragma once

#include <QString>

// What the machine knows about its user: the newsletter form starts from it.
struct UserCard {
    QString firstName;
    QString lastName;
    QString email;
};
