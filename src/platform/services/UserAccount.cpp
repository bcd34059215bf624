/*
 * Looks up the account of the real user id in the system's account database.
 */
#include "UserAccount.h"

#include <pwd.h>
#include <unistd.h>

namespace UserAccount {

QString fullName()
{
    // A field of "Full Name,Room 1,123" gives "Full Name".
    if (const passwd* account = getpwuid(getuid()))
        return QString::fromLocal8Bit(account->pw_gecos ? account->pw_gecos : "")
            .section(QLatin1Char(','), 0, 0)
            .trimmed();
    return {};
}

QString loginName()
{
    if (const passwd* account = getpwuid(getuid()); account && account->pw_name)
        return QString::fromLocal8Bit(account->pw_name);
    // Reached when the database has no entry for this user id.
    return qEnvironmentVariable("USER");
}

} // namespace UserAccount
