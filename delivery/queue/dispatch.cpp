// The handling of one claimed queue entry: every recipient is checked,
// scheduled by its retry record, given a next hop and handed to local
// delivery, the SMTP client, the retry store or a failure report. The
// first hand-off that is not taken puts the whole entry back to waiting,
// so that no recipient is lost; a stop leaves it claimed for the recovery.
#include "delivery/queue/deliveryops.h"
#include "delivery/queue/dirfd.h"
#include "delivery/queue/engine.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/movefile.h"
#include "delivery/spool/queueentry.h"
#include "delivery/spool/settings.h"

#include "platform/files/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

bool AppendListLine(const std::string& path, const std::string& address)
{
    int fd = OpenFileNoFollow(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, kMailboxFileMode);
    if (fd < 0) {
        return false;
    }
    std::string line = address + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

bool BounceListedRecipients(const std::string& nameServers, DeliveryContext* context, int firstIndex,
                            DeliveryOps& ops, std::stop_token stop)
{
    std::string list;
    if (!ReadWholeFile(context->refusedPath.c_str(), &list)) {
        return true;
    }
    int index = firstIndex;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find('\n', pos);
        if (end == std::string::npos) {
            end = list.size();
        }
        context->recipient = list.substr(pos, end - pos);
        pos = end + 1;
        if (!ops.ReturnMail(nameServers, context, index, stop)) {
            return false;
        }
        if (context->refusedCount > 0) {
            --context->refusedCount;
        }
        ++index;
    }
    DeleteFile(context->refusedPath.c_str());
    return true;
}

namespace {

// The final deletes of the entries of all scans, one scan at a time: the
// queue directory's own lock serialises them anyway, and handing a user
// space lock on by spinning is cheaper than the kernel's sleeping waiters
// when eight threads finish entries at once.
std::mutex g_finishLock;

struct FinishLock {
    FinishLock()
    {
        for (int spin = 0; spin < 2000; ++spin) {
            if (g_finishLock.try_lock()) {
                return;
            }
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        g_finishLock.lock();
    }
    ~FinishLock() { g_finishLock.unlock(); }
    FinishLock(const FinishLock&) = delete;
    FinishLock& operator=(const FinishLock&) = delete;
};


int TryPointPosition(unsigned n)
{
    for (int k = 0; k < 16; ++k) {
        if (kTryPoints[k] == n) {
            return k;
        }
    }
    return -1;
}

const char* OrLocal(const std::string& text) { return text.empty() ? "Local" : text.c_str(); }

// The lines of the entry's .$OK list are appended to its .$NG list.
void MoveAcceptedToRefused(DeliveryContext* context)
{
    std::string list;
    if (!ReadWholeFile(context->acceptedPath.c_str(), &list)) {
        return;
    }
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find('\n', pos);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end > pos) {
            AppendListLine(context->refusedPath, list.substr(pos, end - pos));
        }
        pos = end + 1;
    }
    DeleteFile(context->acceptedPath.c_str());
}

// A hand-off was not taken: the result lists go, the claimed file waits
// again under its ".RCP" name and the entry is handled from its first
// recipient by a later scan.
EntryOutcome PutBack(const std::string& queueDir, const std::string& entryName, DeliveryContext* context,
                     std::stop_token stop)
{
    context->rcpFile.Close();
    if (stop.stop_requested()) {
        return EntryOutcome::Stopped;
    }
    DeleteFile(context->acceptedPath.c_str());
    DeleteFile(context->refusedPath.c_str());
    std::string waiting = queueDir + entryName + kWaitingSuffix;
    DWORD rc = X_MoveFile(context->rcpPath.c_str(), waiting.c_str(), stop);
    ConsoleTrace("Not taken, back to waiting. %s -> %s (%lu)\n", context->rcpPath.c_str(), waiting.c_str(),
                 static_cast<unsigned long>(rc));
    SenderLogf("[%s] GetRCPFile:Not taken, back to waiting. %s (%lu)\n", context->logTag.c_str(),
               waiting.c_str(), static_cast<unsigned long>(rc));
    return EntryOutcome::Returned;
}

void DeleteTraced(const QueueDirFd& dir, const std::string& name, const std::string& path, bool claimedFile)
{
    if (dir.Delete(name)) {
        ConsoleTrace("Delete File Success. type(%d) %s\n", 0, path.c_str());
    } else if (claimedFile) {
        ConsoleTrace("Delete File Failed.  type(%d) %s\n", 0, path.c_str());
    } else {
        ConsoleTrace("Delete File Failed. type(%d) %s\n", 0, path.c_str());
    }
}

// One recipient under way: what its steps read and fill.
struct RecipientStep {
    const std::string& nameServers;
    const std::string& entryName;
    DeliveryContext* context;
    DeliveryOps& ops;
    std::stop_token stop;
    const char* tag;
    int index;               // the recipient's number in the entry, from 1
    const std::string domain; // its own copy: a dialogue moves the context on
    int bGoodDomain;
    // Filled by RetryGate and ChooseNextHop.
    unsigned n = 0;          // the try number, or its try point's position
    int mode = 1;            // RetryDomain: -1 when the message has expired
    int lookupDone = 0;
    int hopChosen = 0;
    bool outage = false;
};

// The retry schedule's word before any lookup: from the twentieth
// recipient a single-thread agent defers, and a domain whose retry record
// is not at one of its try points waits in the store. True when the
// recipient was deferred (*taken: whether the store took it).
bool RetryGate(RecipientStep& s, bool* taken)
{
    const DeliveryAgentSettings& settings = AgentSettings();
    if (settings.ThreadType == 0 && s.index >= 20) {
        AppendListLine(s.context->refusedPath, s.context->recipient);
        s.context->nextHop = s.domain;
        *taken = s.ops.SetRetry(s.context, 0, s.index, s.stop);
        return true;
    }
    int code = 0;
    s.n = s.ops.GetTryServer(s.domain, s.context->messagePath, &code, 1);
    SenderLogf("[%s] GetRCPFile:nMaxTry = %d, code= %d\n", s.tag, static_cast<int>(s.n), code);
    if (settings.RetryRule != 0 && ((code == 0 && s.n < 240) || (code != 0 && s.n < 11))) {
        int position = TryPointPosition(s.n);
        if (position < 0) {
            AppendListLine(s.context->refusedPath, s.context->recipient);
            *taken = s.ops.SetRetry(s.context, code, s.index, s.stop);
            SenderLogf("[%s] GetRCPFile:It is not the time of the retry. nMaxTry=%d\n", s.tag,
                       static_cast<int>(s.n));
            return true;
        }
        s.n = static_cast<unsigned>(position);
    }
    return false;
}

// The message's age and the next hop. With nothing found, an odd try
// position keeps the domain unresolved (reported), an even one below max
// passes tries the domain itself.
void ChooseNextHop(RecipientStep& s)
{
    DeliveryContext* context = s.context;
    s.mode = s.ops.RetryDomain(context->messagePath);
    s.lookupDone = 0;
    ConsoleTrace("GetSMTPServer(%s, %s)\n", s.nameServers.c_str(), s.domain.c_str());
    int found = s.ops.GetSMTPServer(s.nameServers, s.domain, context->messagePath, context, &s.lookupDone,
                                    &s.hopChosen, s.stop);
    s.outage = found == kNextHopOutage;
    if (s.outage) {
        found = 0;
    }
    if (found == 0 && (s.n % 2) == 1) {
        context->nextHop = s.domain;
    } else if (s.n < AgentSettings().MaxPasses && s.hopChosen == 0) {
        s.lookupDone = s.hopChosen = 1;
    }
    if (s.lookupDone == 1) {
        if (context->nextHop.empty()) {
            context->nextHop = s.domain;
        }
        ConsoleTrace("domain:[%s] smtp server:[%s]\n", OrLocal(s.domain), OrLocal(context->nextHop));
    }
}

// A recipient of a local domain: delivered, reported, or refused without
// a report; a list member in a list chunk goes on by SMTP (*remote).
bool DeliverLocal(RecipientStep& s, bool* remote)
{
    DeliveryContext* context = s.context;
    int isList = 0;
    int noReply = 0;
    if (!s.ops.CheckLocalRecipient(*context, &context->replyText, &isList, &noReply)) {
        return noReply ? true : s.ops.ReturnMail(s.nameServers, context, s.index, s.stop);
    }
    if (context->sender.find("-request@") != std::string::npos &&
        context->recipient.find("-request@") != std::string::npos) {
        context->recipient = AgentSettings().PostMaster;
        if (context->recipient.find('@') == std::string::npos) {
            context->recipient += "@" + context->ehloName;
        }
    }
    if (isList && IsListChunkName(s.entryName)) {
        *remote = true;
        return true;
    }
    return s.ops.SendLocalMail(s.nameServers, context, s.entryName, s.index, s.stop);
}

// One SMTP dialogue for the recipient and the following lines of its
// domain; a failed batch is deferred or reported as its code says. The
// dialogue has read ahead, so the next recipient is in lastRead already.
bool DeliverRemote(RecipientStep& s)
{
    DeliveryContext* context = s.context;
    context->savedRecipient = context->recipient;
    int result = s.ops.SendGlbalMail(context, s.stop);
    if (context->acceptedCount > 0) {
        s.ops.outlog(context, s.stop);
    }
    context->acceptedCount = 0;
    if (result == 1) {
        ConsoleTrace(" Messages %s send.\n", context->messagePath.c_str());
        return true;
    }
    // The group belongs to the dialogue's domain, not to the line read
    // ahead (taken up again from lastRead).
    context->recipientDomain = s.domain;
    bool taken;
    if (s.ops.SendGlobalMailStatus(s.domain, context->messagePath, result)) {
        taken = s.ops.SetRetry(context, result, s.index, s.stop);
    } else {
        // Accepted but unconfirmed recipients are reported too.
        MoveAcceptedToRefused(context);
        context->recipient = context->savedRecipient;
        taken = BounceListedRecipients(s.nameServers, context, s.index, s.ops, s.stop);
    }
    ConsoleTrace(" Messages %s not send.\n", context->messagePath.c_str());
    return taken;
}

// The hand-off of one recipient: true when it was taken. *readNext
// becomes false when an SMTP dialogue has read the next line already.
bool HandleRecipient(RecipientStep& s, bool* readNext)
{
    bool taken = true;
    if (s.bGoodDomain) {
        if (RetryGate(s, &taken)) {
            return taken;
        }
        ChooseNextHop(s);
    }
    SenderLogf("[%s] GetRCPFile:Result mode=%d, bNotNS=%d, bNotMX=%d, bGoodDomain=%d, nMaxTry=%d\n", s.tag, s.mode,
               s.lookupDone, s.hopChosen, s.bGoodDomain, static_cast<int>(s.n));

    if (s.mode != -1 && s.lookupDone == 1 && s.hopChosen == 1 && s.bGoodDomain == 1) {
        bool remote = true;
        if (AgentSettings().MailForward == 0 && s.ops.IsLocalDomain(s.domain)) {
            remote = false;
            taken = DeliverLocal(s, &remote);
        }
        if (!remote) {
            return taken;
        }
        *readNext = false;
        return DeliverRemote(s);
    }
    if (s.outage && s.mode != -1 && s.bGoodDomain == 1) {
        // No name server answered: defer rather than report.
        AppendListLine(s.context->refusedPath, s.context->recipient);
        s.context->nextHop = s.domain;
        return s.ops.SetRetry(s.context, 0, s.index, s.stop);
    }
    s.context->replyText = "Unable to deliver to destination domain\n> Cannot resolve " + s.domain + "\n";
    return s.ops.ReturnMail(s.nameServers, s.context, s.index, s.stop);
}

// An entry without a single recipient: both files go to dead/.
EntryOutcome NoRecipients(const std::string& queueDir, const std::string& entryName, DeliveryContext* context)
{
    context->rcpFile.Close();
    DeleteFile(context->acceptedPath.c_str());
    DeleteFile(context->refusedPath.c_str());
    MoveToDead(queueDir, entryName + kClaimedSuffix, "The queue entry has no recipients");
    std::string messageName;
    if (EntryFileExists(queueDir, entryName, kMessageSuffix, &messageName)) {
        MoveToDead(queueDir, messageName, "The queue entry has no recipients");
    }
    return EntryOutcome::Dead;
}

// Every recipient handed off: the entry's files go.
EntryOutcome FinishEntry(const QueueDirFd& dir, const std::string& entryName, const std::string& messageName,
                         DeliveryContext* context, const char* tag)
{
    // Tested first: an unlink locks the directory even when the name is
    // missing, and most entries never had a refused list.
    if (dir.IsRegularFile(entryName + kRefusedSuffix)) {
        dir.Delete(entryName + kRefusedSuffix);
    }
    context->rcpFile.Close();
    SenderLogf("[%s] GetRCPFile:RCP fclose()\n", tag);
    {
        FinishLock lock;
        DeleteTraced(dir, entryName + kClaimedSuffix, context->rcpPath, true);
        DeleteTraced(dir, messageName, context->messagePath, false);
    }
    return EntryOutcome::Done;
}

} // namespace

EntryOutcome HandleEntry(const std::string& nameServers, const std::string& queueDir, const std::string& entryName,
                         const std::string& messageName, const QueueDirFd& dir, DeliveryContext* context,
                         DeliveryOps& ops, std::stop_token stop)
{
    SenderLogf("------------------------------------------\n");
    SenderLogf("[           ] %s:GetRCPFile:RCP fopen()\n", context->rcpPath.c_str());

    ReadEntryHeader(context);
    const std::string tagText = context->logTag;
    const char* tag = tagText.c_str();
    int i = 0;
    bool anyRecipient = false;
    ReadRecipientLine(context);

    while (context->lastRead.has_value()) {
        ++i;
        SenderLogf("[%s] GetRCPFile:while():To=%s\n", tag, context->lastRead->c_str());
        if (!TakeRecipient(context)) {
            break;
        }
        anyRecipient = true;
        SenderLogf("[%s] GetRCPFile:while():To=%s\n", tag, context->recipient.c_str());
        RecipientStep step{nameServers, entryName, context, ops, stop, tag, i, context->recipientDomain,
                           IsValidDomainName(context->recipientDomain)};
        bool readNext = true;
        if (!HandleRecipient(step, &readNext)) {
            return PutBack(queueDir, entryName, context, stop);
        }
        if (stop.stop_requested()) {
            context->rcpFile.Close();
            return EntryOutcome::Stopped;
        }
        if (readNext) {
            ReadRecipientLine(context);
        }
    }

    if (stop.stop_requested()) {
        context->rcpFile.Close();
        return EntryOutcome::Stopped;
    }
    if (!anyRecipient) {
        return NoRecipients(queueDir, entryName, context);
    }
    return FinishEntry(dir, entryName, messageName, context, tag);
}
