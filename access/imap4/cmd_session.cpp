// CAPABILITY, NOOP, LOGOUT, the UID prefix and the unknown command.
#include <string>

#include "access/imap4/imap4.h"
#include "platform/base/asciicase.h"

namespace {

// Upper case, cut where a literal's line break would let the echo end the
// reply line early.
std::string Upper(std::string text)
{
    text = text.substr(0, text.find_first_of(std::string("\r\n\0", 3)));
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

} // namespace

int Imap4CmdCapability(IMAP4_SESSION* s)
{
    PutReply(s, "* CAPABILITY IMAP4 IMAP4rev1 NAMESPACE AUTH=CRAM-MD5 AUTH=LOGIN\r\n", true, true);
    Imap4ReplyCompleted(s);
    return 1;
}

int Imap4CmdNoop(IMAP4_SESSION* s)
{
    if (s->nState == kImap4MailboxSelected && kImap4NoopReport) {
        kImap4NoopReport(s);
    }
    Imap4ReplyCompleted(s);
    return 1;
}

int Imap4CmdLogout(IMAP4_SESSION* s)
{
    PutReply(s, Imap4Format("* BYE %s terminating connection\r\n", "ZOV IMAP4rev1 Server"), true, true);
    Imap4ReplyCompleted(s);
    s->nState = kImap4Connected;
    return 0;
}

int Imap4CmdUid(IMAP4_SESSION* s)
{
    if (s->nState != kImap4MailboxSelected) {
        Imap4ReplyUnrecognized(s);
        return 1;
    }
    s->bUidMode = true;
    std::string args = s->szArgs;
    size_t blank = args.find(' ');
    s->szCommand = args.substr(0, blank);
    s->bHasArgs = blank != std::string::npos;
    s->szArgs = s->bHasArgs ? args.substr(blank + 1) : std::string();
    Imap4Handler handler = s->bHasArgs ? FindImap4UidHandler(s->szCommand) : nullptr;
    if (handler) {
        return handler(s);
    }
    s->szReply = Imap4Format("%s %s illegal argument.(%s)\r\n", s->szTag.c_str(), "BAD",
                             s->szCommand.empty() ? "NULL" : Upper(s->szCommand).c_str());
    return 1;
}

int Imap4CmdUnknown(IMAP4_SESSION* s)
{
    s->szCommand = Upper(s->szCommand);
    const char* name = s->szCommand.empty() ? "NULL" : s->szCommand.c_str();
    if (s->bHasArgs) {
        s->szReply = Imap4Format("%s %s unkown command.(%s)\r\n", s->szTag.c_str(), "BAD", name);
    } else {
        s->szReply = Imap4Format("%s %s illegal argument.(%s)\r\n", s->szTag.c_str(), "BAD", name);
    }
    return 1;
}
