// SeamOps: the base of the test and benchmark seams. Every operation has
// its "not taken" answer (no retry record, never expired, no next hop,
// nothing local, no connection, no hand-off taken, nothing written), so a
// seam overrides only what it scripts and an entry it does not script is
// walked to its first hand-off and goes back to waiting.
#pragma once
#include "delivery/queue/deliveryops.h"

class SeamOps : public DeliveryOps {
public:
    // Try number 0 and error code 0.
    unsigned GetTryServer(const std::string& domain, const std::string& messagePath, int* errorCode,
                          int increment) override;
    int RetryDomain(const std::string& messagePath) override; // 1: never expired
    bool SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop) override;
    // No next hop.
    int GetSMTPServer(const std::string& nameServers, const std::string& domain, const std::string& messagePath,
                      DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token stop) override;
    int IsLocalDomain(const std::string& domain) override; // nothing is local
    int CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* replyText,
                            int* isList, int* noReply) override;
    bool SendLocalMail(const std::string& nameServers, DeliveryContext* context, const std::string& entryFileName,
                       int recipientIndex, std::stop_token stop) override;
    // No connection (0), and the failure is to be retried.
    int SendGlbalMail(DeliveryContext* context, std::stop_token stop) override;
    int SendGlobalMailStatus(const std::string& domain, const std::string& messagePath, int code) override;
    bool ReturnMail(const std::string& nameServers, DeliveryContext* context, int recipientIndex,
                    std::stop_token stop) override;
    void outlog(DeliveryContext* context, std::stop_token stop) override;
    // Retry passes idle, cleanups leave the spool as it is.
    int SMTPDLVLists(const QueuePassArgs& args, std::stop_token stop) override;
    int SMTPDLVDomains(const QueuePassArgs& args, std::stop_token stop) override;
    void ClearRetryLocks(const std::string& kind, std::stop_token stop) override;
    void PurgeHoldingFiles(const std::string& spoolDir, std::stop_token stop) override;
};
