// Per-user control file NQT.CTL and the automatic actions of a local
// delivery: the add-in module, the trimmed copy, the forward, the automatic
// reply and its notice, and the reply record files REPLIED.TXT and
// NOREPLY.TXT. Called by the local delivery (SendLocalMail) for every mail
// user whose control file is active.
//
// Per-user files are found in the mailbox directory without regard to case
// and opened relative to it without following a symlink; a file created
// here gets the spelling given below. Forwards, replies and notices leave
// as new queue entries beside the message file (normally `incoming`): the
// .MSG is complete and durable before the .RCP appears by a no-replace
// rename, so no pass ever claims half an entry.
#pragma once
#include "delivery/spool/deliverycontext.h"
#include "platform/base/wintypes.h"

#include <chrono>
#include <stop_token>
#include <string>

// The per-user file names, as created.
constexpr const char* kUserControlFile = "NQT.CTL";
constexpr const char* kAutoReplyText = "AUTORPLY.TXT";
constexpr const char* kNoticeText = "RPLYUSER.TXT";
constexpr const char* kRepliedFile = "REPLIED.TXT";
constexpr const char* kNoReplyFile = "NOREPLY.TXT";

// UserControl::mode.
constexpr DWORD kControlNone = 0;
constexpr DWORD kControlForward = 1;
constexpr DWORD kControlReply = 2;

// The settings read from NQT.CTL. Texts keep the record's field sizes as
// limits: 255 characters, forwardTo 2047.
struct UserControl {
    DWORD mode = kControlNone;   // headers: 0 none, 1 forward, 2 reply
    std::string subject;         // subject: subject of the automatic reply
    std::string forwardSubject;  // forwardsubject: subject of the reply notice
    std::string recordForward;   // recordforward: gets a notice of each reply
    std::string replyFrom;       // replyfrom: From (and return path) of the reply
    std::string replyTo;         // replyto: where the reply goes
    std::string forwardFrom;     // forwardfrom: "*" sender, " " empty, "" PostMaster, else this
    std::string forwardTo;       // forwardto: an address, or "file:" and a file name
    DWORD keepCopy = 1;          // discard: 0 when "yes"
    DWORD recordReplies = 0;     // recordreplies
    DWORD recordDate = 0;        // recorddate
    DWORD copyReplies = 0;       // copyreplies
    DWORD echoSubject = 0;       // echosubject
    DWORD echoMessage = 0;       // echomessage
    DWORD deleteHeader = 0;      // deleteheader
    DWORD dataDiscard = 0;       // datadiscard
    DWORD dataSizeGiven = 0;     // 1 when a datasize line was read
    int dataSize = 0;            // datasize, 0..INT_MAX
    DWORD addIn = 0;             // "[autoprocess]"
    std::string module;          // module: a bare module name, a blank, arguments
    std::string charset;         // charset; also set by the module's "CharSet:" answer

    // Active: sets a mode or the add-in. "[Delivery]" alone is inactive.
    bool Active() const { return mode != kControlNone || addIn != 0; }
};

// ---- The control file -----------------------------------------------------

// Sets the defaults of every field; returns `control`.
UserControl* InitUserControl(UserControl* control);

// Reads the control file at `path` (opened without following a symlink)
// into `control` (InitUserControl first). 1 when it is active, 0 when it is
// not or does not open. Lines over 255 characters are ignored with a log
// line, a trailing CR is dropped, a `datasize` that is not a number is
// ignored with a log line and one out of range is clamped to 0..INT_MAX.
int ReadUserControl(UserControl* control, const std::string& path);

// NQT.CTL of `mailboxDir` (found without regard to case); the record is
// the defaults when the file is missing. Test the result with Active().
UserControl ReadUserControlIn(const std::string& mailboxDir);

// ---- Add-in module --------------------------------------------------------

// How long one module call may run before its child is killed.
constexpr std::chrono::milliseconds kAddInTimeLimit{60000};

// Runs the module of `control->module` on `messagePath` with the arguments
// of the control line, in a child process limited to `timeLimit`: the module
// is a bare name of a file in <root>usr/lib/zov/modules/ (the directory and
// the file not group- or world-writable, the file regular and not a
// symlink). A path ("/", "\"), a leading "." or double quote, or an unknown
// name loads nothing (log line, event-log warning). When the module leaves
// "CharSet:" (any case) in its argument buffer, the rest becomes
// control->charset. Returns the module's result; 0 when there is no module
// or it could not be loaded. A crash, a time-out or a stop counts as a
// failed module: 0, logged, *failed set when given.
int CallAddInModule(UserControl* control, const std::string& directory, const std::string& messagePath,
                    std::stop_token stop, std::chrono::milliseconds timeLimit = kAddInTimeLimit,
                    bool* failed = nullptr);

// The private copy a module works on for one recipient: the queue's message
// path without its last four characters, "-A%08lu" with the recipient index
// and ".MSG".
std::string AddInCopyPath(const std::string& queueMessagePath, int recipientIndex);

// Step "[autoprocess]" of a local delivery: copies the queue's message
// file `context->messagePath` to its AddInCopyPath and runs the module on
// that copy, never on the shared queue file. When the module ran
// (whatever its result), context->messagePath names the copy and true is
// returned: the caller uses it for this recipient's actions and mailbox
// copy, then deletes it (RemoveAddInCopy). When the copy cannot be made or
// the module is refused, crashes or times out, the copy is removed, the
// context keeps the queue's path and false is returned.
bool RunAddInOnCopy(UserControl* control, const std::string& mailboxDir, DeliveryContext* context,
                    int recipientIndex, std::stop_token stop, std::chrono::milliseconds timeLimit = kAddInTimeLimit);

// Deletes the private copy and gives context->messagePath back the queue's
// message path.
void RemoveAddInCopy(DeliveryContext* context, const std::string& queueMessagePath);

// ---- Trimmed copy and forward --------------------------------------------

// The header and the first MIME part of `source` (the body of a single-part
// message), cut to `datasize` counted bytes when datadiscard and datasize
// are set, ending with a "." line, written to `destination` (created
// exclusively). The boundary is taken from the top header only. 0 only
// when the destination cannot be created; a missing source gives 1 and
// writes nothing.
int MakeTrimmedCopy(const UserControl& control, const std::string& source, const std::string& destination);

// The trimmed copy's name: `messagePath` without its last four characters,
// "-C%08lu" and ".MSG".
std::string TrimmedCopyPath(const std::string& messagePath, int recipientIndex);

// Forwards context->messagePath as the entry <path minus 4>-T%03lu.{MSG,RCP}
// to control.forwardTo (aliases applied; "file:NAME" reads one address a
// line from the regular file NAME of `mailboxDir`; an address holding CR,
// LF, a control character or a blank is dropped with a log line). The
// context's sender takes the forward's return path (the caller restores
// it). True when the forward's .RCP is published now or was before (a
// restart); false when nothing was forwarded.
bool AutoTransfar(DeliveryContext* context, const UserControl& control, const std::string& mailboxDir,
                  int recipientIndex, std::stop_token stop);

// Forward mode of a local delivery, whole: with datadiscard the trimmed
// copy is made from context->messagePath and forwarded instead, then
// deleted; nothing without forwardTo. context->messagePath and
// context->sender are the same on return. True when a forward was
// published: only then may a `discard` drop the user's own copy.
bool RunForwardMode(DeliveryContext* context, const UserControl& control, const std::string& mailboxDir,
                    int recipientIndex, std::stop_token stop);

// ---- Reply, notice and the record files -----------------------------------

// Writes the automatic reply (notice 0, text file AUTORPLY.TXT, entry
// -Y%03lu) or its notice to control.recordForward (notice 1, RPLYUSER.TXT,
// entry -YN%03lu) for the current message of `context`. `textPath` is the
// text file (missing: no text). No reply or notice goes to an empty or
// PostMaster sender or answers a message whose Auto-Submitted is other than
// "no" or whose Precedence is bulk, junk or list. The context's recipient
// and sender change while it works (the caller restores them; the message
// path and the sender are restored here). True when the entry's .RCP is
// published now or was before a restart.
bool AutoReply(DeliveryContext* context, const UserControl& control, const std::string& textPath, int notice,
               int recipientIndex, std::stop_token stop);

// Appends "%s %s\r\n" (address and the RFC 822 date) or "%s\r\n" to the file
// `name` of `mailboxDir` (found without regard to case, created 0600 with
// this spelling when missing), in one write. A file that cannot be opened,
// or an address with CR, LF or NUL, is skipped.
void AppendAddressFile(const std::string& address, const std::string& mailboxDir, const std::string& name,
                       int withDate);

// 1 when `sender` equals a line (cut at CR or LF, at most 255 characters
// read) of the file `name` of `mailboxDir` without regard to case, one pair
// of angle brackets ignored on either side; 0 at its end or when it does
// not open.
int IsAddressInFile(const std::string& sender, const std::string& mailboxDir, const std::string& name);

// Reply mode of a local delivery, whole, in this order under an exclusive
// flock on NOREPLY.TXT (so two messages of one sender on two threads get one
// reply): REPLIED.TXT gets the sender when recordreplies; when the sender is
// not in NOREPLY.TXT the reply (AUTORPLY.TXT) goes out, and the notice
// (RPLYUSER.TXT) when recordforward is set; NOREPLY.TXT gets the sender when
// copyreplies, whether or not a reply went out. The context is as before on
// return (sender, recipient, message path).
void RunReplyMode(DeliveryContext* context, const UserControl& control, const std::string& mailboxDir,
                  int recipientIndex, std::stop_token stop);
