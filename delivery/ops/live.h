// LiveOps: the operations zovds delivers with. Each area of the agent
// defines its own methods in its own file (live-local.cpp: local
// recipients and mailboxes; live-hop.cpp: the next hop; live-smtp.cpp:
// the SMTP client; live-retry.cpp: the retry store and failure reports).
// Areas call one another through the DeliveryOps interface (*this),
// never directly, so each can be tested with a seam in its place.
#pragma once
#include "delivery/queue/deliveryops.h"

class LiveOps : public DeliveryOps {
public:
    // live-retry.cpp
    unsigned GetTryServer(const std::string& domain, const std::string& messagePath, int* errorCode,
                          int increment) override;
    int RetryDomain(const std::string& messagePath) override;
    bool SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop) override;
    bool ReturnMail(const std::string& nameServers, DeliveryContext* context, int recipientIndex,
                    std::stop_token stop) override;
    int SMTPDLVLists(const QueuePassArgs& args, std::stop_token stop) override;
    int SMTPDLVDomains(const QueuePassArgs& args, std::stop_token stop) override;
    void ClearRetryLocks(const std::string& kind, std::stop_token stop) override;
    void PurgeHoldingFiles(const std::string& spoolDir, std::stop_token stop) override;

    // live-hop.cpp
    int GetSMTPServer(const std::string& nameServers, const std::string& domain, const std::string& messagePath,
                      DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token stop) override;

    // live-local.cpp
    int IsLocalDomain(const std::string& domain) override;
    int CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* replyText,
                            int* isList, int* noReply) override;
    int CheckLocalRecipient(const DeliveryContext& context, std::string* replyText, int* isList,
                            int* noReply) override;
    bool SendLocalMail(const std::string& nameServers, DeliveryContext* context, const std::string& entryFileName,
                       int recipientIndex, std::stop_token stop) override;

    // live-smtp.cpp
    int SendGlbalMail(DeliveryContext* context, std::stop_token stop) override;
    int SendGlobalMailStatus(const std::string& domain, const std::string& messagePath, int code) override;
};
