// The IMAP4 dispatcher: the command name picks its handler from the table,
// the handler leaves the tagged reply, the dispatcher sends it.
#include <string>
#include <string_view>

#include "access/imap4/connection.h"
#include "access/imap4/imap4.h"
#include "access/imap4/mailbox.h"
#include "access/imap4/messages.h"
#include "platform/base/asciicase.h"

namespace {

struct Imap4Command {
    const char* name;
    bool needsArgs; // found only when the line has arguments
    Imap4Handler handler;
    const Imap4LiteralRule* literal; // null: the default bounds
};

// In the order the names are compared.
constexpr Imap4Command kCommands[] = {
    {"CAPABILITY", false, Imap4CmdCapability, nullptr},
    {"NOOP", false, Imap4CmdNoop, nullptr},
    {"LOGOUT", false, Imap4CmdLogout, nullptr},
    {"AUTHENTICATE", true, Imap4CmdAuthenticate, nullptr},
    {"LOGIN", true, Imap4CmdLogin, nullptr},
    {"SELECT", true, Imap4CmdSelect, nullptr},
    {"EXAMINE", true, Imap4CmdExamine, nullptr},
    {"CREATE", true, Imap4CmdCreate, nullptr},
    {"DELETE", true, Imap4CmdDelete, nullptr},
    {"RENAME", true, Imap4CmdRename, nullptr},
    {"SUBSCRIBE", true, Imap4CmdSubscribe, nullptr},
    {"UNSUBSCRIBE", true, Imap4CmdUnsubscribe, nullptr},
    {"LIST", true, Imap4CmdList, nullptr},
    {"LSUB", true, Imap4CmdLsub, nullptr},
    {"STATUS", true, Imap4CmdStatus, nullptr},
    {"APPEND", true, Imap4CmdAppend, &kAppendLiteralRule},
    {"NAMESPACE", false, Imap4CmdNamespace, nullptr},
    {"CHECK", false, Imap4CmdCheck, nullptr},
    {"CLOSE", false, Imap4CmdClose, nullptr},
    {"EXPUNGE", false, Imap4CmdExpunge, nullptr},
    {"SEARCH", true, Imap4CmdSearch, nullptr},
    {"FETCH", true, Imap4CmdFetch, nullptr},
    {"STORE", true, Imap4CmdStore, nullptr},
    {"COPY", true, Imap4CmdCopy, nullptr},
    {"UID", true, Imap4CmdUid, nullptr},
};

// The commands UID may carry.
struct Imap4UidCommand {
    const char* name;
    Imap4Handler handler;
};

constexpr Imap4UidCommand kUidCommands[] = {
    {"COPY", Imap4CmdCopy},
    {"FETCH", Imap4CmdFetch},
    {"STORE", Imap4CmdStore},
    {"SEARCH", Imap4CmdSearch},
};

const Imap4Command* FindCommand(std::string_view name)
{
    for (const Imap4Command& c : kCommands) {
        if (EqualsNoCase(name, c.name)) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

Imap4Handler FindImap4UidHandler(std::string_view word)
{
    for (const Imap4UidCommand& c : kUidCommands) {
        if (c.name && EqualsNoCase(word, c.name)) {
            return c.handler;
        }
    }
    return nullptr;
}

const Imap4LiteralRule* FindImap4LiteralRule(std::string_view command)
{
    const Imap4Command* c = FindCommand(command);
    return c ? c->literal : nullptr;
}

int DispatchImap4Command(IMAP4_SESSION* s, const std::string& command)
{
    size_t first = command.find(' ');
    // The tag and name lie on the first line: a literal's line break
    // behind a lone tag must not split the tagged reply.
    size_t lineEnd = command.find("\r\n");
    bool hasCommand = first != std::string::npos && first < lineEnd;
    s->szTag = command.substr(0, hasCommand ? first : lineEnd);
    s->szCommand.clear();
    s->szArgs.clear();
    s->bHasArgs = false;
    if (hasCommand) {
        size_t second = command.find(' ', first + 1);
        s->szCommand = command.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos) {
            s->szArgs = command.substr(second + 1);
            s->bHasArgs = true;
        }
    }
    if (hasCommand && !EqualsNoCase(s->szCommand, "LOGIN") && !EqualsNoCase(s->szCommand, "AUTHENTICATE")) {
        Imap4Log(s, "");
    }
    s->bUidMode = false;
    s->szReply.clear();
    const Imap4Command* entry = hasCommand ? FindCommand(s->szCommand) : nullptr;
    if (entry && entry->needsArgs && !s->bHasArgs) {
        entry = nullptr;
    }
    int result = entry ? entry->handler(s) : Imap4CmdUnknown(s);
    if (!s->szReply.empty()) {
        PutReply(s, s->szReply, true, true);
    }
    return result;
}

int DispatchImap4Client(CLIENT_CONTEXT* client, const char*, size_t)
{
    IMAP4_CONNECTION* connection = Imap4Connection(client);
    int result = DispatchImap4Command(&connection->Session, connection->Command);
    if (result == 0) {
        connection->bLoggedOut = true;
    }
    return result;
}
