// Reply helpers of the mailbox commands.
#include "access/imap4/mailbox_replies.h"

#include "access/imap4/args.h"
#include "access/imap4/imap4.h"

void LeaveTagged(IMAP4_SESSION* session, const char* status, const char* text)
{
    session->szReply = Imap4Format("%s %s %s %s\r\n", session->szTag.c_str(), status, session->szCommand.c_str(), text);
}

void LeaveFailed(IMAP4_SESSION* session) { LeaveTagged(session, "NO", "failed"); }

bool MailboxStateAllowed(IMAP4_SESSION* session)
{
    if (session->nState == kImap4Authorization || session->nState == kImap4MailboxSelected) {
        return true;
    }
    Imap4ReplyUnrecognized(session);
    return false;
}

std::optional<std::string> OneMailboxName(const IMAP4_SESSION* session)
{
    Imap4Args args(session->szArgs);
    std::optional<std::string> name = args.AString();
    if (!name || !args.AtEnd()) {
        return std::nullopt;
    }
    return name;
}

std::string EscapeQuoted(const std::string& name)
{
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string AtomOrQuoted(const std::string& name)
{
    bool atom = !name.empty();
    for (unsigned char c : name) {
        if (!Imap4Args::IsAStringChar(c)) {
            atom = false;
            break;
        }
    }
    return atom ? name : "\"" + EscapeQuoted(name) + "\"";
}

bool EchoableName(const std::string& name)
{
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::uint32_t PredictedUidNext(std::uint32_t fromFile, const std::vector<FolderEntry>& entries)
{
    if (!entries.empty()) {
        std::uint32_t highest = entries.back().uid;
        if (highest >= fromFile && highest != UINT32_MAX) {
            return highest + 1;
        }
    }
    return fromFile;
}
