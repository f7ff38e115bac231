// zovnet group ...: local groups and their members.
#include <cstdio>

#include "platform/accounts/accounts.h"
#include "tools/zovnet/cli.h"

namespace {

// The Net calls take a null server name as the local machine. Otherwise the pointer borrows from
// cli.server, which must stay unchanged during the call.
const char* Server(const Cli& cli)
{
    return cli.server.empty() ? nullptr : cli.server.c_str();
}

int GroupList(Cli& cli)
{
    // The resume handle starts at zero and carries the position from one call to the next, so it
    // is declared outside the loop; resetting it would list the first page again.
    DWORD_PTR resume = 0;
    NET_API_STATUS st;
    do {
        LPBYTE buf = nullptr;
        DWORD read = 0, total = 0;
        st = NetLocalGroupEnum(Server(cli), 1, &buf, 4096, &read, &total, &resume);
        // ERROR_MORE_DATA still delivers a page: its entries are printed and the loop asks for the
        // next.
        if (st != 0 && st != ERROR_MORE_DATA) {
            return Failed(st);
        }
        auto* g = reinterpret_cast<LOCALGROUP_INFO_1*>(buf);
        for (DWORD i = 0; i < read; ++i) {
            std::printf("%s\t%s\n", g[i].lgrpi1_name, g[i].lgrpi1_comment);
        }
        // Every round gets its own buffer, and the printed strings lie inside it, so it is freed
        // after the loop over the entries.
        NetApiBufferFree(buf);
    } while (st == ERROR_MORE_DATA);
    return kExitOk;
}

// Pages like GroupList. If a later page fails, the names already printed stay on standard output
// and the exit code is 1.
int GroupMembers(Cli& cli)
{
    DWORD_PTR resume = 0;
    NET_API_STATUS st;
    do {
        LPBYTE buf = nullptr;
        DWORD read = 0, total = 0;
        st = NetLocalGroupGetMembers(Server(cli), cli.words[0].c_str(), 1, &buf, 4096, &read, &total, &resume);
        if (st != 0 && st != ERROR_MORE_DATA) {
            return Failed(st);
        }
        auto* m = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_1*>(buf);
        for (DWORD i = 0; i < read; ++i) {
            std::printf("%s\n", m[i].lgrmi1_name);
        }
        NetApiBufferFree(buf);
    } while (st == ERROR_MORE_DATA);
    return kExitOk;
}

} // namespace

int GroupCommand(const std::string& verb, Cli& cli)
{
    NET_API_STATUS st = 0;
    if (verb == "add") {
        if (!Expect(cli, 1, {"--comment"})) {
            return kExitUsage;
        }
        const char* comment = Option(cli, "--comment");
        // The structure wants non-const pointers, hence data() and the cast. Without --comment the
        // group gets an empty comment rather than a null pointer.
        LOCALGROUP_INFO_1 gi{cli.words[0].data(), const_cast<char*>(comment ? comment : "")};
        st = NetLocalGroupAdd(Server(cli), 1, reinterpret_cast<BYTE*>(&gi), nullptr);
    } else if (verb == "del") {
        if (!Expect(cli, 1, {})) {
            return kExitUsage;
        }
        st = NetLocalGroupDel(Server(cli), cli.words[0].c_str());
    } else if (verb == "list") {
        // Listing verbs return directly because their helpers report their own failures; the other
        // verbs leave a status for the last line.
        return Expect(cli, 0, {}) ? GroupList(cli) : kExitUsage;
    } else if (verb == "members") {
        return Expect(cli, 1, {}) ? GroupMembers(cli) : kExitUsage;
    } else if (verb == "addmember" || verb == "delmember") {
        if (!Expect(cli, 2, {})) {
            return kExitUsage;
        }
        // Level 3 identifies a member by account name. For "group addmember staff anna", words[0]
        // is the group "staff" and words[1] the member "anna"; the final 1 in the calls is the
        // number of entries.
        LOCALGROUP_MEMBERS_INFO_3 mi{cli.words[1].data()};
        st = verb == "addmember"
                 ? NetLocalGroupAddMembers(Server(cli), cli.words[0].c_str(), 3, reinterpret_cast<BYTE*>(&mi), 1)
                 : NetLocalGroupDelMembers(Server(cli), cli.words[0].c_str(), 3, reinterpret_cast<BYTE*>(&mi), 1);
    } else {
        return UsageError("unknown group command \"" + verb + "\"");
    }
    return st == 0 ? kExitOk : Failed(st);
}
