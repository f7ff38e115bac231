// The reply forms the IMAP4 handlers share and the command-log line.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "access/imap4/args.h"
#include "access/imap4/imap4.h"
#include "access/server/io.h"
#include "platform/base/asciicase.h"

std::string Imap4Format(const char* format, ...)
{
    char line[kImap4ReplySize + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) {
        return {};
    }
    return std::string(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}

void Imap4ReplyCompleted(IMAP4_SESSION* s)
{
    s->szReply = Imap4Format("%s %s %s completed\r\n", s->szTag.c_str(), "OK", s->szCommand.c_str());
}

void Imap4ReplyUnrecognized(IMAP4_SESSION* s)
{
    s->szReply = Imap4Format("%s %s Command unrecognized: %s\r\n", s->szTag.c_str(), "NO", s->szCommand.c_str());
}

void Imap4ReplyIllegalArgument(IMAP4_SESSION* s)
{
    s->szReply = Imap4Format("%s %s %s illegal argument\r\n", s->szTag.c_str(), "BAD", s->szCommand.c_str());
}

void Imap4Log(IMAP4_SESSION* s, const char* result)
{
    if (!s->pClient) {
        return;
    }
    std::string args = s->bHasArgs ? s->szArgs : std::string();
    if (EqualsNoCase(s->szCommand, "LOGIN") && !args.empty()) {
        // The user name alone, as the reader takes it.
        Imap4Args reader(args);
        std::optional<std::string> user = reader.AString();
        std::string shown = user ? *user : args.substr(0, args.find(' '));
        args = shown + " ****";
    } else if (EqualsNoCase(s->szCommand, "AUTHENTICATE")) {
        args = args.substr(0, args.find(' '));
    }
    WriteImap4Log(s->pClient, s->szUser.c_str(), s->szCommand.c_str(), args.c_str(), result);
}
