// DeliveryOps: the operations a queue scan hands its recipients to (the
// retry store, the next-hop lookup, local delivery, the SMTP client, the
// failure reports, the delivery log) and the retry passes and cleanups the
// pass thread and the queue recovery call. The engine knows only this
// interface; the program links the implementation it is built with
// (LiveOps in zovds, JournalOps in zovds_journal, the seams of
// delivery/ops/seam.h in tests and benchmarks).
#pragma once
#include "delivery/queue/queuepass.h"
#include "delivery/spool/deliverycontext.h"
#include "delivery/spool/deliverylogs.h"

#include <stop_token>
#include <string>

// GetSMTPServer's result when the MX lookup reached no name server: an
// outage, not the domain's fault, so the recipient is deferred.
inline constexpr int kNextHopOutage = 4;

class DeliveryOps {
public:
    virtual ~DeliveryOps() = default;

    // The try number of the recipient group of `domain` for the entry of
    // `messagePath` (plus one and bounded by the message age when
    // `increment`); `errorCode`, when given, gets the stored error code.
    // 0 and 0 without a retry record.
    virtual unsigned GetTryServer(const std::string& domain, const std::string& messagePath, int* errorCode,
                                  int increment) = 0;
    // -1 when the message of `messagePath` has expired, else 1.
    virtual int RetryDomain(const std::string& messagePath) = 0;
    // Moves the current recipient group (the entry's result lists) into the
    // retry store. True when the store has taken it (also when it was
    // already there); false leaves the entry to be handled again.
    virtual bool SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop) = 0;

    // Fills context->nextHop and context->port for `domain`; sets
    // *lookupDone and *hopChosen. 0 when no next hop was found;
    // kNextHopOutage when no name server answered (nothing chosen).
    virtual int GetSMTPServer(const std::string& nameServers, const std::string& domain,
                              const std::string& messagePath, DeliveryContext* context, int* lookupDone,
                              int* hopChosen, std::stop_token stop) = 0;

    // 1 for a local domain.
    virtual int IsLocalDomain(const std::string& domain) = 0;
    // Nonzero when `recipient` is a local account or a list accepting
    // `sender`; *isList and *noReply are set; a refusal leaves its text in
    // *replyText.
    virtual int CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* replyText,
                                    int* isList, int* noReply) = 0;
    // The same for the current recipient of the entry in hand, whose
    // message a list may hand on (a post held for the moderator).
    virtual int CheckLocalRecipient(const DeliveryContext& context, std::string* replyText, int* isList, int* noReply)
    {
        return CheckLocalRecipient(context.sender, context.recipient, replyText, isList, noReply);
    }
    // Delivers the current recipient locally; true when taken.
    virtual bool SendLocalMail(const std::string& nameServers, DeliveryContext* context,
                               const std::string& entryFileName, int recipientIndex, std::stop_token stop) = 0;

    // One SMTP dialogue for the current recipient and every following
    // recipient line of its domain, read from context->rcpFile. On return
    // the current recipient is the first line not handled (or, at the end
    // of the file, the last one handled with lastRead empty). 1 when the
    // whole batch was delivered, else the last reply code (0: no
    // connection).
    virtual int SendGlbalMail(DeliveryContext* context, std::stop_token stop) = 0;
    // Nonzero when the failure `code` is to be retried.
    virtual int SendGlobalMailStatus(const std::string& domain, const std::string& messagePath, int code) = 0;

    // Queues a failure report for the current recipient with the reply
    // text; true when taken.
    virtual bool ReturnMail(const std::string& nameServers, DeliveryContext* context, int recipientIndex,
                            std::stop_token stop) = 0;

    // One delivery log line for the dialogue just ended.
    virtual void outlog(DeliveryContext* context, std::stop_token stop) { ::outlog(context, stop); }

    // The list and domain retry passes (each skipped while one of its kind
    // runs); 1.
    virtual int SMTPDLVLists(const QueuePassArgs& args, std::stop_token stop) = 0;
    virtual int SMTPDLVDomains(const QueuePassArgs& args, std::stop_token stop) = 0;
    // Cleanups of the retry store: the lock files and claims of every
    // directory of <spool>`kind` ("domains" or "lists"), and the holding
    // copies no retry directory refers to.
    virtual void ClearRetryLocks(const std::string& kind, std::stop_token stop) = 0;
    virtual void PurgeHoldingFiles(const std::string& spoolDir, std::stop_token stop) = 0;
};
