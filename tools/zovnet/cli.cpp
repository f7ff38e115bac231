// zovnet's shared command-line helpers: messages, checks, standard input.
#include "tools/zovnet/cli.h"

#include <cstdio>
#include <iostream>

#include "platform/base/errortext.h"

namespace {

// Adjacent literals join into one string. UsageError prints it through %s, so a percent sign here
// would be plain text.
const char kUsage[] =
    "usage: zovnet [--domain NAME] COMMAND ...\n"
    "  user add NAME [--full-name S] [--home DIR] [--comment S]   password: first line of standard input\n"
    "  user del NAME | user info NAME | user list | user passwd NAME   (passwd reads standard input)\n"
    "  group add NAME [--comment S] | group del NAME | group list | group members NAME\n"
    "  group addmember GROUP USER | group delmember GROUP USER\n"
    "  right grant RIGHT ACCOUNT | right revoke RIGHT ACCOUNT | right list ACCOUNT\n"
    "  logon NAME                     batch logon check, password from standard input\n"
    "  domain add NAME --dc DC | domain del NAME | domain list\n"
    "  hashcost [OPSLIMIT MEMLIMIT]   cost of new password hashes (memlimit in bytes)\n";

} // namespace

// Returning the exit code lets a command handler report and leave in one statement.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "zovnet: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

int Failed(DWORD code)
{
    const char* text = SystemMessageText(code);
    std::string t = text ? text : "";
    // System texts may end in a line break: "Denied.\r\n" loses both characters here, and the
    // formats below add the one newline.
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) {
        t.pop_back();
    }
    // A null text and one made only of line ends both arrive here empty, so the number stands
    // alone.
    if (t.empty()) {
        std::fprintf(stderr, "zovnet: error %u.\n", static_cast<unsigned>(code));
    } else {
        std::fprintf(stderr, "zovnet: error %u: %s\n", static_cast<unsigned>(code), t.c_str());
    }
    return kExitFailed;
}

bool Expect(const Cli& cli, size_t words, std::initializer_list<const char*> allowed)
{
    // Options are checked before the word count, so a command wrong in both reports the option.
    // main has already taken --domain out of the map.
    for (const auto& [name, value] : cli.opts) {
        bool ok = false;
        for (const char* a : allowed) {
            ok = ok || name == a;
        }
        if (!ok) {
            UsageError("option " + name + " does not apply to this command");
            return false;
        }
    }
    if (cli.words.size() < words) {
        UsageError("missing argument");
        return false;
    }
    // The first surplus word is named: with one word allowed and "a b" given, index 1 is "b".
    if (cli.words.size() > words) {
        UsageError("unexpected argument \"" + cli.words[words] + "\"");
        return false;
    }
    return true;
}

bool ReadPassword(std::string* password)
{
    std::string line;
    // An empty first line still reads successfully and gives an empty password; only input that
    // ends before any character fails.
    if (!std::getline(std::cin, line)) {
        UsageError("no password on standard input");
        return false;
    }
    // getline drops just the "\n", so after CRLF input the "\r" would become part of the password.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    *password = line;
    return true;
}

// The pointer refers to the string held in cli.opts and lasts only as long as that entry. An
// option given as "--home=" yields "", not nullptr.
const char* Option(const Cli& cli, const char* name)
{
    auto it = cli.opts.find(name);
    return it == cli.opts.end() ? nullptr : it->second.c_str();
}
