// The IMAP4 commands that work on messages: APPEND, CHECK, CLOSE, EXPUNGE,
// COPY, STORE, FETCH and SEARCH, with their workers. Handlers follow the
// contract of session.h; each acts on the messages by the UIDs the session
// last told the client, so another session's changes shift nothing.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "access/imap4/fetchcache.h"
#include "access/imap4/mime/fetchatt.h"
#include "access/imap4/session.h"
#include "access/imap4/store/store.h"

// ---- Handlers -----------------------------------------------------------------

int Imap4CmdAppend(IMAP4_SESSION* session);
int Imap4CmdCheck(IMAP4_SESSION* session);
int Imap4CmdClose(IMAP4_SESSION* session);
int Imap4CmdExpunge(IMAP4_SESSION* session);
int Imap4CmdCopy(IMAP4_SESSION* session);
int Imap4CmdStore(IMAP4_SESSION* session);
int Imap4CmdFetch(IMAP4_SESSION* session);
int Imap4CmdSearch(IMAP4_SESSION* session);

// ---- APPEND -------------------------------------------------------------------------

// APPEND's message literal: the reader takes up to this many octets for it
// and asks CheckAppendTarget before the prompt (the rule of its table row).
constexpr size_t kImap4MaxAppendOctets = 64 * 1024 * 1024;
struct Imap4LiteralRule;
extern const Imap4LiteralRule kAppendLiteralRule;

// What APPEND's arguments say before its message: the mailbox, the flags
// and the date-time (0 when none or not valid: the message gets now).
struct AppendRequest {
    std::string mailbox;
    FolderFlags flags = kNewMessageFlags;
    std::time_t date = 0;
};

// Reads "mailbox [flag-list] [date-time] " up to the literal; `*literalAt`
// gets the offset of the literal's "{". False when malformed.
bool ParseAppendArguments(std::string_view args, AppendRequest* request, size_t* literalAt);

// The check the reader makes when APPEND's line ends in "{n}", before it
// sends "+ Ready for literal data": empty when the message may come, else
// the tagged refusal (missing folder, no right, bad name, no octets).
// `args` is the argument text up to and including the literal's "{n}".
std::string CheckAppendTarget(IMAP4_SESSION* session, std::string_view args);

// Stores `data` (the literal alone) as a new message of `folder` with
// `flags`; `date` (0: now) becomes its write time. True with `*uid` set.
bool WriteAppendedMessage(IMAP4_SESSION* session, const std::string& folder, std::string_view data,
                          const FolderFlags& flags, std::time_t date, std::uint32_t* uid);

// "dd-Mon-yyyy hh:mm:ss +zzzz" (day with a leading blank or digit): the
// moment it names. False when it is no valid date-time.
bool ParseAppendDate(std::string_view text, std::time_t* out);

// ---- EXPUNGE, COPY, STORE -------------------------------------------------------------

// Deletes the messages the session knows whose Deleted flag is set on
// disk; with `report` sends "* n EXPUNGE" for each (n counted after the
// messages removed before it). Read-only: nothing.
void ExpungeMessages(IMAP4_SESSION* session, bool report);

// How a COPY ended.
enum class CopyResult { kDone, kNoRight, kNoTarget, kFailed };

// Copies the messages `numbers` (message numbers of the session's map) of
// the selected folder into `target`, each with its six flags and its write
// time, under new UIDs. On a failure the copies made are removed.
CopyResult CopyMessages(IMAP4_SESSION* session, const std::vector<std::uint32_t>& numbers,
                        const FolderPath& target);

// One STORE request: "+FLAGS", "-FLAGS" or "FLAGS", ".SILENT", and
// the flag names given.
struct StoreRequest {
    enum Mode { kAdd, kRemove, kReplace } mode = kReplace;
    bool silent = false;
    FolderFlags named; // the flags the list names
};

// Reads "[+-]FLAGS[.SILENT] SP (flag-list / flag *(SP flag))". Flag names
// match by their leading characters in any case; other names count for
// nothing. False when malformed.
bool ParseStoreRequest(std::string_view text, StoreRequest* request);

// The flags after `request` applied to `current`: FLAGS replaces the five
// and changes Recent only when named.
FolderFlags ApplyStoreRequest(const FolderFlags& current, const StoreRequest& request);

// Applies `request` to the messages `numbers` and sends their FETCH lines
// unless silent. Read-only: nothing changes, the lines show the flags.
void StoreFlags(IMAP4_SESSION* session, const std::vector<std::uint32_t>& numbers, const StoreRequest& request);

// "FLAGS (...)" in FETCH's order (\Recent \Answered \Deleted \Flagged \Seen
// \Draft) and in STORE's (\Recent \Answered \Flagged \Deleted \Seen \Draft).
std::string FetchFlagsText(const FolderFlags& flags);
std::string StoreFlagsText(const FolderFlags& flags);

// ---- FETCH ------------------------------------------------------------------------------

// Puts the response "* n FETCH (...)\r\n" of one message: `entry` as
// scanned (its flags those now in effect), `text` the exact message or
// null when no section needs it, `texts` holding every ENVELOPE, BODY,
// BODYSTRUCTURE and RFC822.SIZE asked for. `flagsChanged`: the
// fetch set Seen, so FLAGS is added when not asked for. False when
// sending failed.
// With `batch` (no section among the items) the response is added to it
// instead, and the batch goes out once it holds kFetchBatchBytes.
bool FetchItems(IMAP4_SESSION* session, std::uint32_t number, const FolderEntry& entry, const std::string* text,
                const FetchTexts& texts, const std::vector<FetchItem>& items, bool flagsChanged,
                std::string* batch = nullptr);
// Puts and empties a batch; false when sending failed.
bool FlushFetchBatch(IMAP4_SESSION* session, std::string* batch);
// Responses of one FETCH go to the connection in blocks of this size, not
// one send buffer at a time.
constexpr size_t kFetchBatchBytes = 64 * 1024;

// Answers `items` for the messages `numbers` (message numbers of the
// session's map). One scan per command and at most one read per message
// (none when the text cache answers); a message gone before its response
// starts is left out.
void FetchMessages(IMAP4_SESSION* session, const std::vector<std::uint32_t>& numbers,
                   const std::vector<FetchItem>& items);

// The INTERNALDATE text "dd-Mon-yyyy hh:mm:ss +zzzz" of the moment `t` in
// local wall-clock time, with the offset in effect at that moment.
std::string FormatInternalDate(std::time_t t);

// ---- SEARCH --------------------------------------------------------------------------

// Hits of the query over the session's messages, as numbers (UIDs in UID
// mode), in folder order.
struct SearchQuery;
std::vector<std::uint32_t> SearchMessages(IMAP4_SESSION* session, const SearchQuery& query);

// ---- Shared by the handlers ------------------------------------------------------

// The tagged replies ("cmd" is the command name as written).
void LeaveCompleted(IMAP4_SESSION* session);    // "%s OK %s completed"
void LeaveUnrecognized(IMAP4_SESSION* session); // "%s NO Command unrecognized: %s"
void LeaveIllegal(IMAP4_SESSION* session);      // "%s BAD %s illegal argument"
void LeaveNoRight(IMAP4_SESSION* session);      // "%s NO %s doesn't have right"
void LeaveCommandFailed(IMAP4_SESSION* session);       // "%s NO %s failed"
void LeaveTryCreate(IMAP4_SESSION* session, std::string_view mailbox); // "%s NO [TRYCREATE] %s failed"
void LeaveComplex(IMAP4_SESSION* session);      // "%s NO Excessively complex %s attribute list"

// After a message was added to `folder`: when it is the selected folder,
// the client hears of it now (EXISTS, RECENT, as NOOP reports), so it can
// find the new message by its UID at once.
void ReportAddedMessages(IMAP4_SESSION* session, const std::string& folder);

// A console trace line of the connection: "[%08x] " and the text.
void MessageTrace(const IMAP4_SESSION* session, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Whether commands may change the selected folder: not under the read-only
// mark (EXAMINE), not a shared folder without write right.
bool FolderWritable(const IMAP4_SESSION* session);

// Splits "set SP rest": the sequence set read against the session's map
// (UIDs in UID mode) into message numbers, and the text after the blank.
// False when there is no blank or the set is no valid set.
bool TakeSequenceSet(IMAP4_SESSION* session, std::string_view args, std::vector<std::uint32_t>* numbers,
                     std::string_view* rest);
