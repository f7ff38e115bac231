// IMAP4_SESSION: the state of one IMAP4 connection, owned by the
// connection's thread. Every command handler works on it; the folder store
// reads and sets its folder fields. Unlike the POP3 record it is a C++
// object (constructed, not zero-filled), reached from CLIENT_CONTEXT.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CLIENT_CONTEXT;

// Session states.
constexpr int kImap4Connected = 0;
constexpr int kImap4Authorization = 1;
constexpr int kImap4MailboxSelected = 2;

// A reply line a handler builds holds at most this many characters.
constexpr size_t kImap4ReplySize = 8192;
// The user name and password given at logon hold at most 259 characters.
constexpr size_t kImap4MaxUser = 259;
constexpr size_t kImap4MaxPassword = 259;

struct IMAP4_SESSION {
    CLIENT_CONTEXT* pClient = nullptr;
    int nState = kImap4Connected;
    // The tagged reply the handler leaves; the dispatcher sends it.
    std::string szReply;

    // The current command: tag and name as the client wrote them (in UID
    // mode the name is the word after UID), the arguments as they came off
    // the wire after the name and its blank, literals inline
    // (access/imap4/args.h), without the final CR LF.
    std::string szTag;
    std::string szCommand;
    std::string szArgs;
    bool bHasArgs = false;
    bool bUidMode = false;

    // Counts of the folder last counted.
    std::uint32_t nExists = 0;
    std::uint32_t nRecent = 0;
    std::uint32_t nUnseen = 0;
    std::uint32_t nUidNext = 0;
    std::uint32_t nUidValidity = 0;
    // The UID of each message number (from 1) as this session last told the
    // client: commands act by UID, so another session's expunge shifts
    // nothing until this one is told.
    std::vector<std::uint32_t> Uids;

    std::string szUser;
    std::string szPassword;
    std::string szChallenge; // the last AUTHENTICATE prompt before Base64

    // The user's MailDirectory with its trailing "/" (set at logon), the
    // selected folder's path (szBaseDir when none) and the shared root
    // (with its trailing "/", empty for none).
    std::string szBaseDir;
    std::string szFolder;
    std::string szSharedRoot;
    bool bFolderShared = false;
    bool bSharedWrite = false;
    // EXAMINE, or a shared folder without write right: nothing that changes
    // the folder runs (STORE, EXPUNGE, CLOSE's expunge, FETCH's Seen).
    bool bReadOnly = false;

    std::uint32_t nSession = 0; // the logon's number
};

// Puts `text` into the connection's send buffer (sent when it would
// overflow, or now with `flush`) and writes it to the trace when `trace`.
// False when sending failed (the session then ends).
bool PutReply(IMAP4_SESSION* session, const std::string& text, bool flush, bool trace = true);

// The handler contract: the current command is in the session; untagged
// lines go out by PutReply, the tagged reply stays in szReply. Returns 1,
// or 0 to end the session (LOGOUT).
using Imap4Handler = int (*)(IMAP4_SESSION* session);
