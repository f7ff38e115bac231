// The tagged replies and the argument steps the message commands share.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "access/imap4/imap4.h"
#include "access/imap4/messages.h"
#include "access/server/client.h"
#include "access/server/io.h"

namespace {

// Builds "tag status middle-text-tail" with CR LF in place of any earlier reply: tag "a1" and
// command "COPY" give "a1 OK COPY completed". No view passed in may point into szReply, which is
// overwritten first.
void Leave(IMAP4_SESSION* s, const char* status, std::string_view middle, std::string_view text,
           std::string_view tail)
{
    s->szReply.assign(s->szTag);
    s->szReply.append(" ").append(status).append(" ");
    s->szReply.append(middle).append(text).append(tail).append("\r\n");
}

} // namespace

void LeaveCompleted(IMAP4_SESSION* s) { Leave(s, "OK", "", s->szCommand, " completed"); }
void LeaveUnrecognized(IMAP4_SESSION* s) { Leave(s, "NO", "Command unrecognized: ", s->szCommand, ""); }
void LeaveIllegal(IMAP4_SESSION* s) { Leave(s, "BAD", "", s->szCommand, " illegal argument"); }
void LeaveNoRight(IMAP4_SESSION* s) { Leave(s, "NO", "", s->szCommand, " doesn't have right"); }
void LeaveCommandFailed(IMAP4_SESSION* s) { Leave(s, "NO", "", s->szCommand, " failed"); }
void LeaveTryCreate(IMAP4_SESSION* s, std::string_view mailbox) { Leave(s, "NO", "[TRYCREATE] ", mailbox, " failed"); }
void LeaveComplex(IMAP4_SESSION* s) { Leave(s, "NO", "Excessively complex ", s->szCommand, " attribute list"); }

// A shared folder needs both a selection that isn't read-only and the session's shared write
// access; an own folder needs only the first.
bool FolderWritable(const IMAP4_SESSION* s) { return !s->bReadOnly && (!s->bFolderShared || s->bSharedWrite); }

bool TakeSequenceSet(IMAP4_SESSION* s, std::string_view args, std::vector<std::uint32_t>* numbers,
                     std::string_view* rest)
{
    // The first blank ends the set: "2:4 Trash" gives "2:4" and "Trash". A blank at 0 would mean
    // an empty set and is turned down. `*rest` is a view into `args`, so that text has to outlive
    // it.
    size_t blank = args.find(' ');
    if (blank == std::string_view::npos || blank == 0) {
        return false;
    }
    *rest = args.substr(blank + 1);
    return ParseSequenceSet(args.substr(0, blank), s, s->bUidMode, numbers);
}

void ReportAddedMessages(IMAP4_SESSION* s, const std::string& folder)
{
    // Only an addition to the selected folder changes what the client has been told, so other
    // targets are passed over. The hook may be unset and is tested before the call.
    if (s->nState == kImap4MailboxSelected && folder == s->szFolder && kImap4NoopReport) {
        kImap4NoopReport(s);
    }
}

void MessageTrace(const IMAP4_SESSION* s, const char* format, ...)
{
    // Longer text is cut to 1023 characters and its terminator. The arguments must match `format`,
    // as with printf.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ServerTrace("[%08x] %s", s->pClient ? s->pClient->nClientId : 0, text);
}
