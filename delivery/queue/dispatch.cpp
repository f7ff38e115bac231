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

} // namespace

EntryOutcome HandleEntry(const std::string& nameServers, const std::string& queueDir, const std::string& entryName,
                         const std::string& messageName, const QueueDirFd& dir, DeliveryContext* context,
                         DeliveryOps& ops, std::stop_token stop)
{
    const DeliveryAgentSettings& settings = AgentSettings();
    SenderLogf("------------------------------------------\n");
    SenderLogf("[           ] %s:GetRCPFile:RCP fopen()\n", context->rcpPath.c_str());

    ReadEntryHeader(context);
    const std::string tagText = context->logTag;
    const char* tag = tagText.c_str();
    int i = 0;
    bool anyRecipient = false;
    bool readNext = true;
    ReadRecipientLine(context);

    while (context->lastRead.has_value()) {
        readNext = true;
        ++i;
        SenderLogf("[%s] GetRCPFile:while():To=%s\n", tag, context->lastRead->c_str());
        if (!TakeRecipient(context)) {
            break;
        }
        anyRecipient = true;
        SenderLogf("[%s] GetRCPFile:while():To=%s\n", tag, context->recipient.c_str());
        const std::string domain = context->recipientDomain;
        const int bGoodDomain = IsValidDomainName(domain);
        int mode = 1;
        int lookupDone = 0;
        int hopChosen = 0;
        unsigned n = 0;
        bool taken = true;
        bool outage = false;

        if (bGoodDomain && settings.ThreadType == 0 && i >= 20) {
            AppendListLine(context->refusedPath, context->recipient);
            context->nextHop = domain;
            taken = ops.SetRetry(context, 0, i, stop);
            goto next;
        }
        if (bGoodDomain) {
            int code = 0;
            n = ops.GetTryServer(domain, context->messagePath, &code, 1);
            SenderLogf("[%s] GetRCPFile:nMaxTry = %d, code= %d\n", tag, static_cast<int>(n), code);
            if (settings.RetryRule != 0 && ((code == 0 && n < 240) || (code != 0 && n < 11))) {
                int position = TryPointPosition(n);
                if (position < 0) {
                    AppendListLine(context->refusedPath, context->recipient);
                    taken = ops.SetRetry(context, code, i, stop);
                    SenderLogf("[%s] GetRCPFile:It is not the time of the retry. nMaxTry=%d\n", tag,
                               static_cast<int>(n));
                    goto next;
                }
                n = static_cast<unsigned>(position);
            }
            mode = ops.RetryDomain(context->messagePath);
            lookupDone = 0;
            ConsoleTrace("GetSMTPServer(%s, %s)\n", nameServers.c_str(), domain.c_str());
            int found = ops.GetSMTPServer(nameServers, domain, context->messagePath, context, &lookupDone,
                                          &hopChosen, stop);
            outage = found == kNextHopOutage;
            if (outage) {
                found = 0;
            }
            if (found == 0 && (n % 2) == 1) {
                context->nextHop = domain;
            } else if (n < settings.MaxPasses && hopChosen == 0) {
                lookupDone = hopChosen = 1;
            }
            if (lookupDone == 1) {
                if (context->nextHop.empty()) {
                    context->nextHop = domain;
                }
                ConsoleTrace("domain:[%s] smtp server:[%s]\n", OrLocal(domain), OrLocal(context->nextHop));
            }
        }
        SenderLogf("[%s] GetRCPFile:Result mode=%d, bNotNS=%d, bNotMX=%d, bGoodDomain=%d, nMaxTry=%d\n", tag, mode,
                   lookupDone, hopChosen, bGoodDomain, static_cast<int>(n));

        if (mode != -1 && lookupDone == 1 && hopChosen == 1 && bGoodDomain == 1) {
            bool remote = true;
            if (settings.MailForward == 0 && ops.IsLocalDomain(domain)) {
                remote = false;
                int isList = 0;
                int noReply = 0;
                if (ops.CheckLocalRecipient(context->sender, context->recipient, &context->replyText, &isList,
                                            &noReply)) {
                    if (context->sender.find("-request@") != std::string::npos &&
                        context->recipient.find("-request@") != std::string::npos) {
                        context->recipient = settings.PostMaster;
                        if (context->recipient.find('@') == std::string::npos) {
                            context->recipient += "@" + context->ehloName;
                        }
                    }
                    if (isList && IsListChunkName(entryName)) {
                        remote = true;
                    } else {
                        taken = ops.SendLocalMail(nameServers, context, entryName, i, stop);
                    }
                } else if (!noReply) {
                    taken = ops.ReturnMail(nameServers, context, i, stop);
                }
            }
            if (remote) {
                context->savedRecipient = context->recipient;
                int result = ops.SendGlbalMail(context, stop);
                if (context->acceptedCount > 0) {
                    ops.outlog(context, stop);
                }
                context->acceptedCount = 0;
                if (result == 1) {
                    ConsoleTrace(" Messages %s send.\n", context->messagePath.c_str());
                } else {
                    // The group belongs to the dialogue's domain, not to the
                    // line read ahead (taken up again from lastRead).
                    context->recipientDomain = domain;
                    if (ops.SendGlobalMailStatus(domain, context->messagePath, result)) {
                        taken = ops.SetRetry(context, result, i, stop);
                    } else {
                        // Accepted but unconfirmed recipients are reported too.
                        MoveAcceptedToRefused(context);
                        context->recipient = context->savedRecipient;
                        taken = BounceListedRecipients(nameServers, context, i, ops, stop);
                    }
                    ConsoleTrace(" Messages %s not send.\n", context->messagePath.c_str());
                }
                readNext = false;
            }
        } else if (outage && mode != -1 && bGoodDomain == 1) {
            // No name server answered: defer rather than report.
            AppendListLine(context->refusedPath, context->recipient);
            context->nextHop = domain;
            taken = ops.SetRetry(context, 0, i, stop);
        } else {
            context->replyText = "Unable to deliver to destination domain\n> Cannot resolve " + domain + "\n";
            taken = ops.ReturnMail(nameServers, context, i, stop);
        }

    next:
        if (!taken) {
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
