/*
 * Looks up the effective user in the password database and hands back the login name, cut to 254
 * bytes.
 */
#include "video/LogonName.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

bool CurrentLogonName(std::string* name) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no size; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return false;
    *name = std::string(found->pw_name).substr(0, kLogonNameBuffer - 1);
    return true;
}
