// zovnet: users, local groups, rights, domains and the logon test of the
// account store, for administrators and scripts. Usage errors exit 2,
// failed operations 1 with the status code and its text.
#include <cstring>

#include "platform/accounts/accounts.h"
#include "tools/zovnet/cli.h"

namespace {

const char* const kValueOptions[] = {"--domain", "--full-name", "--home", "--comment", "--dc"};

bool IsValueOption(const std::string& name)
{
    for (const char* o : kValueOptions) {
        if (name == o) {
            return true;
        }
    }
    return false;
}

// Splits argv into words and options ("--opt VALUE" or "--opt=VALUE"; "--"
// ends the options, so names may start with a dash). Returns 0 or an exit
// code after a usage message.
int Parse(int argc, char** argv, std::vector<std::string>* words, Cli* cli)
{
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (optionsDone || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            words->push_back(a);
            continue;
        }
        if (a == "--") {
            optionsDone = true;
            continue;
        }
        std::string name = a, value;
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
        }
        if (!IsValueOption(name)) {
            return UsageError("unknown option " + name);
        }
        if (eq == std::string::npos) {
            if (i + 1 >= argc) {
                return UsageError("option " + name + " needs a value");
            }
            value = argv[++i];
        }
        if (cli->opts.count(name)) {
            return UsageError("option " + name + " given twice");
        }
        cli->opts[name] = value;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words;
    Cli cli;
    if (int rc = Parse(argc, argv, &words, &cli)) {
        return rc;
    }
    if (words.empty()) {
        return UsageError("missing command");
    }
    auto domainIt = cli.opts.find("--domain");
    if (domainIt != cli.opts.end()) {
        cli.domain = domainIt->second;
        cli.opts.erase(domainIt);
        if (cli.domain.empty()) {
            return UsageError("--domain needs a name");
        }
    }
    std::string group = words[0];
    bool hasVerb = group == "user" || group == "group" || group == "right" || group == "domain";
    if (hasVerb && words.size() < 2) {
        return UsageError("missing " + group + " command");
    }
    std::string verb = hasVerb ? words[1] : "";
    cli.words.assign(words.begin() + (hasVerb ? 2 : 1), words.end());

    if (group == "domain" || group == "hashcost") {
        if (!cli.domain.empty()) {
            return UsageError("--domain does not apply to this command");
        }
        return group == "domain" ? DomainCommand(verb, cli) : HashCostCommand(cli);
    }
    if (group != "user" && group != "group" && group != "right" && group != "logon") {
        return UsageError("unknown command \"" + group + "\"");
    }
    // Commands on a domain act on its controller (logon names the domain).
    if (!cli.domain.empty() && group != "logon") {
        LPBYTE dc = nullptr;
        NET_API_STATUS st = NetGetAnyDCName(nullptr, cli.domain.c_str(), &dc);
        if (st != 0) {
            return Failed(st);
        }
        cli.server = reinterpret_cast<char*>(dc);
        NetApiBufferFree(dc);
    }
    if (group == "user") {
        return UserCommand(verb, cli);
    }
    if (group == "group") {
        return GroupCommand(verb, cli);
    }
    if (group == "right") {
        return RightCommand(verb, cli);
    }
    return LogonCommand(cli);
}
