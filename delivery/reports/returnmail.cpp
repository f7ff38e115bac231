// ReturnMail (see returnmail.h): works out who gets the report and whether
// the sender can be reached, writes the report text once and queues it
// for the sender and, when LocalFailuresToPostmaster is set, the
// postmaster.
#include "delivery/reports/reporttext.h"
#include "delivery/reports/returnmail.h"

#include "delivery/local/aliases.h"
#include "delivery/queue/deliveryops.h"
#include "delivery/spool/agentevent.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/copyqueuefile.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/movefile.h"
#include "delivery/spool/settings.h"
#include "delivery/spool/spooltree.h"

#include "common/dates/rfc822date.h"
#include "platform/base/lasterror.h"
#include "platform/eventlog/eventlog.h"
#include "platform/files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace {

// Cuts after the last "/": "q/B1.MSG" gives "B1.MSG". A path without a slash comes back whole.
std::string LeafOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A dot counts only after the last slash, so "q/B1.MSG" gives "q/B1" while "a.b/c" comes back
// unchanged. The directory stays in the result, which is why names built on it land beside the
// failed message.
std::string WithoutSuffix(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return path;
    }
    return path.substr(0, dot);
}

// Takes off one pair of brackets. "<>" becomes the empty string, which ReturnMail treats as a
// sender who gets no report. The size test comes first because front() and back() need a non-empty
// string.
std::string StripBrackets(std::string text)
{
    if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

// A single space or newline counts as no domain too; ReturnMail then skips the next-hop look-up.
bool BlankDomain(const std::string& domain) { return domain.empty() || domain == " " || domain == "\n"; }

std::string PostmasterAddress(const std::string& ehloName)
{
    const std::string& postMaster = AgentSettings().PostMaster;
    return postMaster.find('@') == std::string::npos ? postMaster + "@" + ehloName : postMaster;
}

// The failed message's text; nullopt when it is missing. Waits while it
// cannot be opened for a passing reason; false on stop.
bool ReadFailedMessage(const std::string& path, std::optional<std::string>* text, std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::string data;
        if (ReadWholeFile(path.c_str(), &data)) {
            *text = std::move(data);
            return true;
        }
        DWORD error = GetLastError();
        // A missing file or directory is a final answer, so it succeeds with no text and the
        // report goes out without a quote. Other errors lead to another try.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            text->reset();
            return true;
        }
        YieldBriefly();
    }
    return false;
}

// A report entry being written: its message file is created exclusively
// under the next free number, so an earlier report of that name stays.
struct ReportEntry {
    // Path without suffix, shared by the message file and the claim file.
    std::string base;
    // The two flags record which files this call has created, so that Discard deletes nothing that
    // belongs to another entry.
    bool hasMessage = false;
    bool hasClaim = false;

    // Removes the claim before the message, so no claim is left pointing at a deleted message. On
    // an entry that was never started it does nothing.
    void Discard() const
    {
        if (hasClaim) {
            DeleteFile((base + kClaimedSuffix).c_str());
        }
        if (hasMessage) {
            DeleteFile((base + kMessageSuffix).c_str());
        }
    }
};

// Tries up to 1000 numbers from `index` on. With index 1, an existing -E001.MSG and an existing
// -E002.RCP, the report becomes -E003.
bool CreateReportMessage(const std::string& stem, const char* tag, int index, const std::string& text,
                         ReportEntry* entry)
{
    for (int n = index; n < index + 1000; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", n);
        const std::string base = stem + tag + number;
        const std::string dir = base.substr(0, base.rfind('/') + 1);
        const std::string name = LeafOf(base);
        // A number is also taken when only a recipient file uses it. The exclusive create below
        // looks at the message name alone and would pair the new message with that other recipient
        // file.
        if (EntryFileExists(dir, name, kWaitingSuffix) || EntryFileExists(dir, name, kClaimedSuffix) ||
            EntryFileExists(dir, name, kWritingSuffix)) {
            continue;
        }
        const std::string path = base + kMessageSuffix;
        ConsoleTrace("fopen(%s, \"wt\");\n", path.c_str());
        // O_EXCL makes the check for an existing file and the creation one step. If another writer
        // takes the name first, the loop moves on to the next number.
        int fd = OpenFileNoFollow(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, kMailboxFileMode);
        if (fd < 0) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) {
                continue;
            }
            return false;
        }
        std::size_t done = 0;
        bool ok = true;
        while (done < text.size()) {
            // write() may accept only part of the text, so the loop goes on from `done` until
            // everything is written.
            ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            if (w <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(w);
        }
        // The text is flushed to disk before a claim for it is written, so a queued entry does not
        // refer to a message that a crash could still lose.
        ok = ok && ::fsync(fd) == 0;
        ::close(fd);
        // Recorded even when writing failed, so that the caller's Discard removes the partial
        // file.
        entry->base = base;
        entry->hasMessage = true;
        return ok;
    }
    // All 1000 numbers were taken. The error is set here because skipping a number on account of a
    // recipient file sets none.
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

// The recipient of a report after the alias look-up of its local part.
std::string MappedRecipient(const std::string& address, const std::string& tag)
{
    std::string local = address.substr(0, address.find('@'));
    std::size_t at = address.find('@');
    std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
    if (GetAliases(kAliasesKey, &local, at == std::string::npos ? nullptr : domain.c_str())) {
        SenderLogf("[%s] GetRCPFile:GetAliases(%s -> %s)\n", tag.c_str(), address.c_str(), local.c_str());
        return local;
    }
    SenderLogf("[%s] GetRCPFile:GetAliases(%s -> isn't alias.)\n", tag.c_str(), address.c_str());
    return address;
}

// Writes the entry under the claimed suffix, not the waiting one, so ReturnMail can still withdraw
// it until Commit renames it. hasClaim is set only once the file is in place.
bool WriteReportClaim(ReportEntry* entry, const std::string& messageId, const std::string& returnPath,
                      const std::string& recipient)
{
    std::string text = "Message-ID: <" + messageId + ">\n";
    text += "Return-path: " + returnPath + "\n";
    text += "Recipient: " + recipient + "\n";
    if (!PublishFile((entry->base + kClaimedSuffix).c_str(), text)) {
        return false;
    }
    entry->hasClaim = true;
    return true;
}

// The rename from claimed to waiting is what queues the entry. On failure the claimed file is left
// for the caller to discard or keep.
bool Commit(const ReportEntry& entry, std::stop_token stop)
{
    const std::string claimed = entry.base + kClaimedSuffix;
    const std::string waiting = entry.base + kWaitingSuffix;
    if (X_MoveFile(claimed.c_str(), waiting.c_str(), stop) != 0) {
        return false;
    }
    // The directory is synced after the rename, so that the new name itself reaches the disk.
    SyncDirectory(entry.base.substr(0, entry.base.rfind('/') + 1).c_str());
    return true;
}

// A report that fails itself is kept in dead/, never answered, with an
// error event as every dead entry has. False when the copy could not be
// written for a passing reason (the entry is handled again).
bool KeepFailedReport(const std::string& messagePath, const std::string& reportRecipient, std::stop_token stop)
{
    const std::string deadDir = AgentSpoolDir() + kDeadDir;
    const std::string target = deadDir + LeafOf(messagePath);
    const std::string why = "The failure report to " + reportRecipient + " could not be delivered";
    CreateDirectoryTree(deadDir.c_str(), kSpoolDirMode);
    if (CopyQueueFile(messagePath, target, 1, stop)) {
        AgentEvent(EVENTLOG_ERROR_TYPE, why + ", moved to the dead letters: " + messagePath + " -> " + target);
        return true;
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    AgentEvent(EVENTLOG_ERROR_TYPE, why + ", could not be moved to the dead letters: " + messagePath);
    return true;
}

} // namespace

// One function in steps rather than split: every step reads the copies
// taken first, and the two report entries are written side by side so
// that a failure discards both.
bool ReturnMail(DeliveryOps& ops, const std::string& nameServers, const DeliveryContext& context,
                int recipientIndex, std::stop_token stop)
{
    const DeliveryAgentSettings& settings = AgentSettings();
    // The function's own copy of what it uses of the record: the caller's
    // context moves on while reports are queued.
    const std::string messagePath = context.messagePath;
    const std::string tag = context.logTag;
    const std::string ehloName = context.ehloName;
    const std::string messageId = context.messageId;
    const std::string failedRecipient = context.recipient;
    const std::string errorText = context.replyText;
    const std::string sender = StripBrackets(context.sender);

    // A failed report: answering it could loop between two agents.
    const std::string messageName = LeafOf(messagePath);
    if (messageName.find("-E") != std::string::npos) {
        return KeepFailedReport(messagePath, failedRecipient, stop);
    }

    // Who sends and who gets the report: a list's refusal comes from the
    // list's request address, which never answers another request address.
    SenderLogf("%s-%03d:ReturnMail Start:RCPT To=%s\n", tag.c_str(), recipientIndex, sender.c_str());
    const bool listRefusal = IsListRefusal(errorText);
    std::string returnPath = listRefusal ? LocalPartOf(failedRecipient) + "-request@" + ehloName
                                         : PostmasterAddress(ehloName);
    std::string reportRecipient = sender;
    const std::string domain = DomainOf(reportRecipient);
    if (returnPath.find("-request@") != std::string::npos &&
        reportRecipient.find("-request@") != std::string::npos) {
        reportRecipient = PostmasterAddress(ehloName);
    }

    // Whether the sender can be reached at all: a domain found by no
    // lookup and past max passes would only fail the report too.
    bool reachable = true;
    if (!BlankDomain(domain)) {
        DeliveryContext probe;
        probe.ehloName = ehloName;
        probe.messageId = messageId;
        probe.logTag = tag;
        probe.sender = context.sender;
        probe.recipient = reportRecipient;
        probe.recipientDomain = domain;
        probe.messagePath = messagePath;
        probe.rcpPath = context.rcpPath;
        probe.port = context.port;
        int lookupDone = 0;
        int hopChosen = 0;
        ops.GetSMTPServer(nameServers, domain, messagePath, &probe, &lookupDone, &hopChosen, stop);
        if (probe.nextHop.empty()) {
            probe.nextHop = domain;
        }
        unsigned tries = ops.GetTryServer(domain, messagePath, nullptr, 1);
        reachable = lookupDone == 1 || tries < settings.MaxPasses;
        if (reachable) {
            ConsoleTrace("domain:[%s] smtp server:[%s]\n", domain.c_str(), probe.nextHop.c_str());
        }
    }

    const bool toSender = reachable && !reportRecipient.empty();
    const bool toPostmaster = settings.LocalFailuresToPostmaster != 0;
    if (!toSender && !toPostmaster) {
        SenderLogf("%s-%03d:ReturnMail Completed.\n", tag.c_str(), recipientIndex);
        return true;
    }

    // The text, written once for both entries; a missing message gives a
    // report without the quote.
    std::optional<std::string> message;
    if (!ReadFailedMessage(messagePath, &message, stop)) {
        return false;
    }
    ReportFields fields;
    fields.sender = sender;
    fields.failedRecipient = failedRecipient;
    fields.ehloName = ehloName;
    fields.messageId = messageId;
    fields.errorText = errorText;
    SYSTEMTIME now{};
    char date[kRfc822DateSize] = {};
    FormatRfc822Date(&now, date);
    fields.date = date;
    const std::string text = FormatFailureReport(fields, message ? &*message : nullptr);

    // Both entries are written claimed and only then made waiting, so a
    // scan never takes half a report.
    const std::string stem = WithoutSuffix(messagePath);
    ReportEntry report;
    ReportEntry copy;
    auto fail = [&]() {
        report.Discard();
        copy.Discard();
        return false;
    };
    if (toSender) {
        if (!CreateReportMessage(stem, "-E", recipientIndex, text, &report) ||
            !WriteReportClaim(&report, messageId, returnPath, MappedRecipient(reportRecipient, tag))) {
            return fail();
        }
    }
    if (toPostmaster) {
        const std::string& postMaster = settings.PostMaster;
        if (!CreateReportMessage(stem, "-EP", recipientIndex, text, &copy) ||
            !WriteReportClaim(&copy, messageId, returnPath, MappedRecipient(postMaster, tag))) {
            return fail();
        }
    }
    if (toSender && !Commit(report, stop)) {
        return fail();
    }
    if (toPostmaster && !Commit(copy, stop)) {
        // The sender's report is queued already. On a stop the copy stays
        // claimed for the recovery of the next start; otherwise it goes.
        if (!stop.stop_requested()) {
            copy.Discard();
        }
        return true;
    }
    SenderLogf("%s-%03d:ReturnMail Completed.\n", tag.c_str(), recipientIndex);
    return true;
}
