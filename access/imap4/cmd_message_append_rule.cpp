// APPEND's rule for the reader: the message literal's bound, and the
// check of the target before the prompt.
#include "access/imap4/connection.h"
#include "access/imap4/imap4.h"
#include "access/imap4/messages.h"

namespace {

// The reader asks before the command is dispatched: the refusal names the
// tag and command of the line being read, the first two words of it.
std::string CheckAppendLiteral(IMAP4_SESSION* s, std::string_view args)
{
    const std::string& command = Imap4Connection(s)->Command;
    size_t first = command.find(' ');
    size_t second = first == std::string::npos ? std::string::npos : command.find(' ', first + 1);
    s->szTag = command.substr(0, first);
    s->szCommand = first == std::string::npos ? std::string() : command.substr(first + 1, second - first - 1);
    return CheckAppendTarget(s, args);
}

} // namespace

const Imap4LiteralRule kAppendLiteralRule = {kImap4MaxAppendOctets, CheckAppendLiteral};
