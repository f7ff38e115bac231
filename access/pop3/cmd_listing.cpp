// STAT, LIST, UIDL and LAST: counts and listings of the maildrop read at
// logon, deleted messages left out.
#include <cstdio>
#include <string>

#include "access/pop3/engine.h"
#include "access/pop3/pop3.h"
#include "access/server/io.h"

namespace {

// Answers the counting and listing commands from the MAIL_DIRECTORY held in the session, without
// reading the maildrop again. Single-line answers are formatted into the session's reply buffer,
// while full listings are built in the directory's own buffer and pszReply is pointed there. A
// null pDirectory in the transaction state is answered as an empty maildrop, except where a
// message number is asked for, which TakeMessageNumber refuses.
constexpr size_t kUniqueIdMax = 70;

// The file name as a unique id may show it: 0x21-0x7E only. Any other byte,
// and "%" itself so that no two names meet in one id, becomes "%XX"; the
// form depends on the name alone, so the id is the same in every session.
std::string UniqueId(const MESSAGE_ENTRY& m)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string id;
    for (char ch : m.pszFileName) {
        unsigned char c = static_cast<unsigned char>(ch);
        // For example, "a b%.MSG" becomes "a%20b%25.MSG". The cast to unsigned char above keeps
        // bytes from 0x80 up from being negative, so c >> 4 stays within 0 to 15 as an index.
        if (c < 0x21 || c > 0x7E || c == '%') {
            id += '%';
            id += kHex[c >> 4];
            id += kHex[c & 0x0F];
        } else {
            id += ch;
        }
        // One byte can add three characters, so a 69-character id may reach 72 before the loop
        // stops; the resize below brings it back to 70.
        if (id.size() >= kUniqueIdMax) {
            break;
        }
    }
    id.resize(id.size() < kUniqueIdMax ? id.size() : kUniqueIdMax);
    return id;
}

// snprintf returns the length the whole text would need, not what it stored, so a longer line is
// appended as the 159 characters that fit.
void AppendLine(std::string* out, const char* format, auto... args)
{
    char line[160];
    int n = std::snprintf(line, sizeof line, format, args...);
    if (n > 0) {
        out->append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    }
}

// LIST and UIDL without a number: the listing goes out from the record's
// buffer.
void SendListing(POP3_SESSION& s, bool uidl)
{
    MAIL_DIRECTORY* dir = s.pDirectory;
    ServerTrace("List %d\n", static_cast<int>(dir->nMessages));
    std::string& out = dir->pszBuffer;
    out.clear();
    if (uidl) {
        out = "+OK unique-id listing follows\r\n";
    } else {
        AppendLine(&out, "+OK %u messages (%llu octets)\r\n", dir->nLiveMessages,
                   static_cast<unsigned long long>(dir->nLiveOctets));
    }
    // Numbers come from the position in Messages and do not close up: with message 2 of 3 deleted,
    // the listing shows 1 and 3.
    for (uint32_t i = 0; i < dir->nMessages; ++i) {
        const MESSAGE_ENTRY& m = dir->Messages[i];
        if (m.flags & kMessageDeleted) {
            continue;
        }
        if (uidl) {
            out += std::to_string(i + 1) + " " + UniqueId(m) + "\r\n";
        } else {
            AppendLine(&out, "%u %llu\r\n", i + 1, static_cast<unsigned long long>(m.octets));
        }
    }
    out += ".\r\n";
    // The dispatcher sends this after the handler returns, so the buffer must not be changed or
    // freed before then.
    s.pszReply = out.c_str();
}

} // namespace

int Pop3CmdStat(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (HasArgument(s)) {
        return RefuseArguments(s);
    }
    if (s.nState < kStateTransaction) {
        return RefuseInState(s, true);
    }
    const MAIL_DIRECTORY* dir = s.pDirectory;
    SetReplyf(s, "+OK %u %llu\r\n", dir ? dir->nLiveMessages : 0u,
              static_cast<unsigned long long>(dir ? dir->nLiveOctets : 0));
    return Logged(s, kLogAccepted);
}

int Pop3CmdLast(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (HasArgument(s)) {
        return RefuseArguments(s);
    }
    if (s.nState < kStateTransaction) {
        return RefuseInState(s, true);
    }
    SetReplyf(s, "+OK %u\r\n", s.pDirectory ? s.pDirectory->nHighestRetrieved : 0u);
    return Logged(s, kLogAccepted);
}

int Pop3CmdList(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState < kStateTransaction) {
        return RefuseInState(s, true);
    }
    // "LIST" and "LIST " have 4 and 5 characters and ask for the full listing; "LIST 2" has 6, and
    // its number is read from offset 5.
    if (CommandLength(s) < 6) {
        if (!s.pDirectory) {
            SetReply(s, "+OK 0 messages (0 octets)\r\n.\r\n");
        } else {
            SendListing(s, false);
        }
        return Logged(s, kLogAccepted);
    }
    uint32_t n = 0;
    if (!TakeMessageNumber(s, &n)) {
        return Logged(s, kLogRefused);
    }
    SetReplyf(s, "+OK %u %llu\r\n", n, static_cast<unsigned long long>(s.pDirectory->Messages[n - 1].octets));
    return Logged(s, kLogAccepted);
}

int Pop3CmdUidl(CLIENT_CONTEXT* client)
{
    POP3_SESSION& s = client->Pop3();
    if (s.nState < kStateTransaction) {
        return RefuseInState(s, false);
    }
    if (CommandLength(s) < 6) {
        if (!s.pDirectory) {
            SetReply(s, "+OK unique-id listing follows\r\n.\r\n");
        } else {
            SendListing(s, true);
        }
        return Logged(s, kLogAccepted);
    }
    uint32_t n = 0;
    if (!TakeMessageNumber(s, &n)) {
        return Logged(s, kLogRefused);
    }
    // The temporary id lives until the end of this statement, by which time SetReplyf has copied
    // it.
    SetReplyf(s, "+OK %u %s\r\n", n, UniqueId(s.pDirectory->Messages[n - 1]).c_str());
    return Logged(s, kLogAccepted);
}
