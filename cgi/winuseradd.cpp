// AddWinUser: a new MailUser account on the local machine, its full name
// and its group joins, taken back when a join fails.
#include <cstdio>

#include "cgi/accountops.h"
#include "cgi/cgiaccounts.h"
#include "platform/accounts/accounts.h"

unsigned long AddWinUser(const std::string& fullName, const std::string& user, const std::string& password,
                         const std::string& groups, std::string& out)
{
    std::string name = user;
    std::string pass = password;
    std::string empty;
    USER_INFO_1 info{};
    info.usri1_name = name.data();
    info.usri1_password = pass.data();
    info.usri1_password_age = 0;
    info.usri1_priv = USER_PRIV_USER;
    // No home directory: the store gives the account its own below the root.
    info.usri1_home_dir = empty.data();
    info.usri1_comment = empty.data();
    info.usri1_script_path = empty.data();
    info.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
    DWORD parmErr = 0;
    NET_API_STATUS status = NetUserAdd(nullptr, 1, reinterpret_cast<const BYTE*>(&info), &parmErr);
    if (status == ERROR_INVALID_PARAMETER) {
        char line[96];
        std::snprintf(line, sizeof line, "Invalid Parameter Error adding user: Parameter Index = %lu<BR>\n",
                      static_cast<unsigned long>(parmErr));
        out += line;
        return status;
    }
    if (status == NERR_UserExists) {
        return status;
    }
    if (status != 0) {
        char line[64];
        std::snprintf(line, sizeof line, "Error adding user: %lu<BR>\n", static_cast<unsigned long>(status));
        out += line;
        return status;
    }
    std::string full = fullName;
    USER_INFO_1011 fullInfo{full.data()};
    NetUserSetInfo(nullptr, name.c_str(), 1011, reinterpret_cast<const BYTE*>(&fullInfo), nullptr);
    for (const std::string& group : SplitNames(groups)) {
        LOCALGROUP_MEMBERS_INFO_3 member{name.data()};
        NET_API_STATUS joined = NetLocalGroupAddMembers(nullptr, group.c_str(), 3,
                                                        reinterpret_cast<const BYTE*>(&member), 1);
        if (joined != 0) {
            // A half-made account would be a user no service serves, holding
            // the name; take it back.
            DeleteWinUser(name);
            return joined;
        }
    }
    return 0;
}
