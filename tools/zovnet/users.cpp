// zovnet user ... and zovnet logon: accounts and the batch logon check.
#include <cstdio>

#include "platform/accounts/accounts.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"
#include "tools/zovnet/cli.h"

namespace {

// A null server means the local machine in the Net calls, so an empty name is turned into null and
// not passed on as "".
const char* Server(const Cli& cli)
{
    return cli.server.empty() ? nullptr : cli.server.c_str();
}

int UserAdd(Cli& cli)
{
    if (!Expect(cli, 1, {"--full-name", "--home", "--comment"})) {
        return kExitUsage;
    }
    std::string password;
    // The password is read after the arguments are checked and before anything is created, so a
    // bad command line or missing input leaves the store as it was.
    if (!ReadPassword(&password)) {
        return kExitUsage;
    }
    const char* home = Option(cli, "--home");
    const char* comment = Option(cli, "--comment");
    // ui only borrows its strings from cli and password, which therefore must outlive the call.
    // home and comment stay null when the option is absent.
    USER_INFO_1 ui{};
    ui.usri1_name = cli.words[0].data();
    ui.usri1_password = password.data();
    ui.usri1_priv = USER_PRIV_USER;
    ui.usri1_home_dir = const_cast<char*>(home);
    ui.usri1_comment = const_cast<char*>(comment);
    ui.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
    NET_API_STATUS st = NetUserAdd(Server(cli), 1, reinterpret_cast<BYTE*>(&ui), nullptr);
    if (st != 0) {
        return Failed(st);
    }
    // USER_INFO_1 has no field for the full name, so a second call at level 1011 sets it. The
    // account already exists by then, and stays if this step fails.
    if (const char* full = Option(cli, "--full-name")) {
        USER_INFO_1011 fi{const_cast<char*>(full)};
        st = NetUserSetInfo(Server(cli), cli.words[0].c_str(), 1011, reinterpret_cast<BYTE*>(&fi), nullptr);
        if (st != 0) {
            return Failed(st);
        }
    }
    return kExitOk;
}

int UserInfo(Cli& cli)
{
    if (!Expect(cli, 1, {})) {
        return kExitUsage;
    }
    LPBYTE buf = nullptr;
    NET_API_STATUS st = NetUserGetInfo(Server(cli), cli.words[0].c_str(), 11, &buf);
    if (st != 0) {
        return Failed(st);
    }
    auto* u = reinterpret_cast<USER_INFO_11*>(buf);
    std::printf("name\t%s\nfull_name\t%s\ncomment\t%s\nhome\t%s\n", u->usri11_name, u->usri11_full_name,
                u->usri11_comment, u->usri11_home_dir);
    // The Net calls allocate the result buffers and the caller frees them. The strings in u point
    // into this one, so it is freed only after printing.
    NetApiBufferFree(buf);
    LPBYTE groups = nullptr;
    DWORD read = 0, total = 0;
    // LG_INCLUDE_INDIRECT also asks for local groups that the user belongs to through another
    // group.
    st = NetUserGetLocalGroups(Server(cli), cli.words[0].c_str(), 0, LG_INCLUDE_INDIRECT, &groups,
                               MAX_PREFERRED_LENGTH, &read, &total);
    if (st != 0) {
        return Failed(st);
    }
    std::printf("groups\t");
    auto* g = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(groups);
    for (DWORD i = 0; i < read; ++i) {
        // The comma goes before each name but the first, so two groups print as "a,b" and none
        // leaves the field empty.
        std::printf("%s%s", i ? "," : "", g[i].lgrui0_name);
    }
    std::printf("\n");
    NetApiBufferFree(groups);
    return kExitOk;
}

int UserList(Cli& cli)
{
    if (!Expect(cli, 0, {})) {
        return kExitUsage;
    }
    // resume carries the position from one NetUserEnum call to the next, so it has to live outside
    // the loop; reset to 0, it would start the list over.
    DWORD resume = 0;
    NET_API_STATUS st;
    do {
        LPBYTE buf = nullptr;
        DWORD read = 0, total = 0;
        st = NetUserEnum(Server(cli), 0, FILTER_NORMAL_ACCOUNT, &buf, 4096, &read, &total, &resume);
        // ERROR_MORE_DATA is not a failure here: the buffer holds a valid part of the list, which
        // is printed and freed before the next part is fetched.
        if (st != 0 && st != ERROR_MORE_DATA) {
            return Failed(st);
        }
        auto* u = reinterpret_cast<USER_INFO_0*>(buf);
        for (DWORD i = 0; i < read; ++i) {
            std::printf("%s\n", u[i].usri0_name);
        }
        NetApiBufferFree(buf);
    } while (st == ERROR_MORE_DATA);
    return kExitOk;
}

int UserPasswd(Cli& cli)
{
    if (!Expect(cli, 1, {})) {
        return kExitUsage;
    }
    std::string password;
    if (!ReadPassword(&password)) {
        return kExitUsage;
    }
    // Level 1003 changes the password alone and leaves the other fields of the account as they
    // are. The old password is not asked for.
    USER_INFO_1003 pi{password.data()};
    NET_API_STATUS st = NetUserSetInfo(Server(cli), cli.words[0].c_str(), 1003, reinterpret_cast<BYTE*>(&pi), nullptr);
    return st == 0 ? kExitOk : Failed(st);
}

} // namespace

int UserCommand(const std::string& verb, Cli& cli)
{
    if (verb == "add") {
        return UserAdd(cli);
    }
    if (verb == "del") {
        if (!Expect(cli, 1, {})) {
            return kExitUsage;
        }
        NET_API_STATUS st = NetUserDel(Server(cli), cli.words[0].c_str());
        return st == 0 ? kExitOk : Failed(st);
    }
    if (verb == "info") {
        return UserInfo(cli);
    }
    if (verb == "list") {
        return UserList(cli);
    }
    if (verb == "passwd") {
        return UserPasswd(cli);
    }
    return UsageError("unknown user command \"" + verb + "\"");
}

// Prints the result code on standard output, 0 for success, so that a script can read it without
// parsing the error text. Usage errors return earlier and print no code.
int LogonCommand(Cli& cli)
{
    if (!Expect(cli, 1, {})) {
        return kExitUsage;
    }
    std::string password;
    if (!ReadPassword(&password)) {
        return kExitUsage;
    }
    HANDLE token = nullptr;
    DWORD code = 0;
    // This call takes the domain name where the other commands pass a server. The batch logon type
    // makes the account's SeBatchLogonRight count as well as its password: 1385 if the right is
    // missing, 1326 if the name or password is wrong.
    if (LogonUser(cli.words[0].c_str(), cli.domain.empty() ? nullptr : cli.domain.c_str(), password.c_str(),
                  LOGON32_LOGON_BATCH, LOGON32_PROVIDER_DEFAULT, &token)) {
        // Only the outcome matters, so the token is closed at once and never used.
        CloseHandle(token);
    } else {
        code = GetLastError();
    }
    std::printf("%u\n", static_cast<unsigned>(code));
    return code == 0 ? kExitOk : Failed(code);
}
