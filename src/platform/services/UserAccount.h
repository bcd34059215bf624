#pragma once

#include <QString>

// The user's account on this machine.
namespace UserAccount {

// The full name from the account database (its first comma-separated field),
// empty when the account has none.
QString fullName();
// The login name.
QString loginName();

} // namespace UserAccount
