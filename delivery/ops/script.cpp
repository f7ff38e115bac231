// ScriptOps (see script.h).
#include "delivery/ops/script.h"

#include "delivery/queue/batch.h"
#include "delivery/queue/engine.h"

#include "platform/files/files.h"

namespace {
// Turns a one-address-per-line list into a single line for the call record: "a@x\nb@y\n" gives
// "a@x b@y", and an empty list gives an empty string.
std::string ListText(const std::string& path)
{
    std::string text;
    ReadWholeFile(path.c_str(), &text);
    std::string joined;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // A last line without a newline still counts; end + 1 then lies past the text and ends the
        // loop.
        if (end == std::string::npos) {
            end = text.size();
        }
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += text.substr(pos, end - pos);
        pos = end + 1;
    }
    return joined;
}
} // namespace

// Returns a copy made under the lock, so a test can walk it while scan threads go on recording.
std::vector<std::string> ScriptOps::Calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

void ScriptOps::ClearCalls()
{
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Callers build the text before the lock is taken, so it is held only for the append. The order of
// calls_ is the order in which threads get the lock.
void ScriptOps::Record(std::string call)
{
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

unsigned ScriptOps::GetTryServer(const std::string& domain, const std::string&, int* errorCode, int increment)
{
    Record("GetTryServer(" + domain + "," + std::to_string(increment) + ")");
    // A domain without a script entry keeps the defaults, try 0 and code 0.
    Try t;
    auto it = tries.find(domain);
    if (it != tries.end()) {
        t = it->second;
    }
    if (errorCode) {
        *errorCode = t.code;
    }
    return t.n;
}

int ScriptOps::RetryDomain(const std::string&)
{
    Record("RetryDomain");
    return retryDomain;
}

bool ScriptOps::SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token)
{
    // Both lists are read before the files can be deleted below. Accepted addresses come first,
    // then refused ones, with a space between only when neither list is empty.
    std::string lists = ListText(context->acceptedPath);
    std::string refused = ListText(context->refusedPath);
    if (!lists.empty() && !refused.empty()) {
        lists += ' ';
    }
    lists += refused;
    Record("SetRetry(" + std::to_string(errorCode) + "," + std::to_string(recipientIndex) + ",[" + lists + "]," +
           context->nextHop + ")");
    // A refused hand-off leaves the list files in place, so the recipients are still on record for
    // the entry.
    if (setRetryTaken) {
        DeleteFile(context->acceptedPath.c_str());
        DeleteFile(context->refusedPath.c_str());
    }
    return setRetryTaken;
}

int ScriptOps::GetSMTPServer(const std::string&, const std::string& domain, const std::string&,
                             DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token)
{
    // Recorded before lookupDone is overwritten, so the text shows the value the caller passed in:
    // "GetSMTPServer(r.test,0)".
    Record("GetSMTPServer(" + domain + "," + std::to_string(*lookupDone) + ")");
    Hop hop;
    auto it = hops.find(domain);
    if (it != hops.end()) {
        hop = it->second;
    }
    // Any nonzero result yields a hop: r.test without a scripted host becomes "mx.r.test". Result
    // 0 empties nextHop, so no hop from an earlier domain lingers.
    context->nextHop = hop.result ? (hop.host.empty() ? "mx." + domain : hop.host) : std::string();
    context->port = 25;
    *lookupDone = hop.lookupDone;
    *hopChosen = hop.hopChosen;
    return hop.result;
}

int ScriptOps::IsLocalDomain(const std::string& domain)
{
    Record("IsLocalDomain(" + domain + ")");
    return localDomains.count(domain) ? 1 : 0;
}

int ScriptOps::CheckLocalRecipient(const std::string&, const std::string& recipient, std::string* replyText,
                                   int* isList, int* noReply)
{
    Record("CheckLocalRecipient(" + recipient + ")");
    LocalAnswer answer;
    auto it = locals.find(recipient);
    if (it != locals.end()) {
        answer = it->second;
    }
    *isList = answer.isList;
    *noReply = answer.noReply;
    // replyText is written only on a refusal; after an acceptance it keeps whatever the caller had
    // in it.
    if (!answer.accepted) {
        *replyText = answer.refusal;
    }
    return answer.accepted;
}

bool ScriptOps::SendLocalMail(const std::string&, DeliveryContext* context, const std::string& entryFileName,
                              int recipientIndex, std::stop_token)
{
    Record("SendLocalMail(" + context->recipient + "," + std::to_string(recipientIndex) + "," + entryFileName + ")");
    return localTaken;
}

int ScriptOps::SendGlbalMail(DeliveryContext* context, std::stop_token)
{
    // Both values are copied first because TakeDomainBatch may move recipientDomain on to the next
    // domain, and the scripted result would then be looked up under the wrong one.
    const std::string domain = context->recipientDomain;
    const std::string hop = context->nextHop;
    std::vector<std::string> batch = TakeDomainBatch(context);
    int result = 1;
    auto it = smtpResults.find(domain);
    if (it != smtpResults.end()) {
        result = it->second;
    }
    std::string joined;
    for (const std::string& r : batch) {
        joined += (joined.empty() ? "" : " ") + r;
        // The script gives one result per domain, so a batch is accepted or refused as a whole.
        // Accepted addresses each get a trailing space, which outlog later records as it stands:
        // "a@x b@x ".
        if (result == 1) {
            context->acceptedList += r + " ";
        } else {
            AppendListLine(context->refusedPath, r);
        }
    }
    // Only the count for this outcome is set; the other keeps its earlier value.
    if (result == 1) {
        context->acceptedCount = static_cast<DWORD>(batch.size());
    } else {
        context->refusedCount = static_cast<DWORD>(batch.size());
    }
    Record("SendGlbalMail(" + joined + "," + hop + ")=" + std::to_string(result));
    return result;
}

int ScriptOps::SendGlobalMailStatus(const std::string& domain, const std::string&, int code)
{
    Record("SendGlobalMailStatus(" + domain + "," + std::to_string(code) + ")");
    // With the default set, 451 answers 1 and 550 answers 0.
    return retriedCodes.count(code) ? 1 : 0;
}

bool ScriptOps::ReturnMail(const std::string&, DeliveryContext* context, int recipientIndex, std::stop_token)
{
    // replyText goes in verbatim, line breaks included, so an expected call in a test must contain
    // them too.
    Record("ReturnMail(" + context->recipient + "," + std::to_string(recipientIndex) + "," + context->replyText +
           ")");
    return returnTaken;
}

void ScriptOps::outlog(DeliveryContext* context, std::stop_token)
{
    Record("outlog(" + context->acceptedList + ")");
    // Emptied after recording, because SendGlbalMail appends to the list and the next record would
    // otherwise repeat these recipients.
    context->acceptedList.clear();
}

int ScriptOps::SMTPDLVLists(const QueuePassArgs&, std::stop_token)
{
    Record("SMTPDLVLists");
    return 1;
}

int ScriptOps::SMTPDLVDomains(const QueuePassArgs&, std::stop_token)
{
    Record("SMTPDLVDomains");
    return 1;
}

void ScriptOps::ClearRetryLocks(const std::string& kind, std::stop_token)
{
    Record("ClearRetryLocks(" + kind + ")");
}

void ScriptOps::PurgeHoldingFiles(const std::string&, std::stop_token) { Record("PurgeHoldingFiles"); }
