// zovnet domain ... and zovnet hashcost: settings of the store itself.
#include <cstdio>
#include <cstdlib>

#include "platform/accounts/accounts.h"
#include "tools/zovnet/cli.h"

namespace {

// Accepts digits only, since strtoull by itself would also take leading blanks and a sign. The
// limit of 19 digits rules out overflow: 9999999999999999999 is still below 2^64 - 1,
// 18446744073709551615. Leading zeros count towards the 19.
bool ParseNumber(const std::string& text, unsigned long long* value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19) {
        return false;
    }
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

} // namespace

int DomainCommand(const std::string& verb, Cli& cli)
{
    DWORD st = 0;
    if (verb == "add") {
        if (!Expect(cli, 1, {"--dc"})) {
            return kExitUsage;
        }
        const char* dc = Option(cli, "--dc");
        // Expect rejects options that are not allowed but does not demand those that are, so a
        // missing --dc is caught here.
        if (!dc) {
            return UsageError("domain add needs --dc DC");
        }
        st = AccountsAddDomain(cli.words[0].c_str(), dc);
    } else if (verb == "del") {
        if (!Expect(cli, 1, {})) {
            return kExitUsage;
        }
        st = AccountsDeleteDomain(cli.words[0].c_str());
    } else if (verb == "list") {
        if (!Expect(cli, 0, {})) {
            return kExitUsage;
        }
        ACCOUNTS_DOMAIN_INFO* list = nullptr;
        DWORD count = 0;
        st = AccountsEnumDomains(&list, &count);
        // Testing st in the loop condition makes a failed listing print no rows and still reach
        // the free and the shared exit below.
        for (DWORD i = 0; st == 0 && i < count; ++i) {
            std::printf("%s\t%s\n", list[i].name, list[i].dc);
        }
        NetApiBufferFree(list);
    } else {
        return UsageError("unknown domain command \"" + verb + "\"");
    }
    return st == 0 ? kExitOk : Failed(st);
}

int HashCostCommand(Cli& cli)
{
    // No words shows the current cost and two words set it. A single word falls through to the
    // second Expect, which reports a missing argument.
    if (cli.words.empty()) {
        if (!Expect(cli, 0, {})) {
            return kExitUsage;
        }
        unsigned long long ops = 0;
        size_t mem = 0;
        DWORD st = AccountsGetHashCost(&ops, &mem);
        if (st != 0) {
            return Failed(st);
        }
        std::printf("%llu %zu\n", ops, mem);
        return kExitOk;
    }
    if (!Expect(cli, 2, {})) {
        return kExitUsage;
    }
    unsigned long long ops = 0, mem = 0;
    // Both numbers are parsed before anything is stored, so a bad second one leaves the setting as
    // it was.
    if (!ParseNumber(cli.words[0], &ops) || !ParseNumber(cli.words[1], &mem)) {
        return UsageError("hashcost needs two decimal numbers");
    }
    DWORD st = AccountsSetHashCost(ops, static_cast<size_t>(mem));
    return st == 0 ? kExitOk : Failed(st);
}
