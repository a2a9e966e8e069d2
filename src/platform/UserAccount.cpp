/*
 * Finds a display name for the account behind the process's real user id. PasswdUserAccount reads
 * the password database and hands the raw fields to fullNameFrom(), which picks the name.
 */
#include "platform/UserAccount.h"

#include "platform/Shared.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace lumaret {

UserAccount& UserAccount::shared()
{
    if (auto* a = SharedSlot<UserAccount>::get())
        return *a;
    static PasswdUserAccount system;
    return system;
}

UserAccount* UserAccount::setShared(UserAccount* account)
{
    return SharedSlot<UserAccount>::set(account);
}

QString UserAccount::fullNameFrom(const char* gecos, const char* login)
{
    // The comment field may carry office and phone after the name, separated by commas.
    const QString name = gecos ? QString::fromLocal8Bit(gecos).section(QLatin1Char(','), 0, 0) : QString();
    // A field such as ",Room 5" has an empty first section and falls through to the login name.
    if (!name.isEmpty())
        return name;
    return login ? QString::fromLocal8Bit(login) : QString();
}

QString PasswdUserAccount::fullName() const
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when it has no limit to give, hence the fallback size. The entry's
    // strings point into this buffer, so it must live until fullNameFrom() has copied them.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // For an unknown user id getpwuid_r() can return 0 and leave `found` null, so both are tested.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return {};
    return fullNameFrom(found->pw_gecos, found->pw_name);
}

} // namespace lumaret
