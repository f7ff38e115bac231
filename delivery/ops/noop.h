// NoopOps: every hand-off is taken at once and nothing is written; the
// SMTP client keeps its contract with the pass and takes the current
// recipient and every following line of its domain. For benchmarks and
// tests of the engine alone.
#pragma once
#include "delivery/ops/seam.h"

#include <atomic>

class NoopOps : public SeamOps {
public:
    bool SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop) override;
    // The domain itself is the next hop; nothing is local, so every
    // recipient goes by SMTP.
    int GetSMTPServer(const std::string& nameServers, const std::string& domain, const std::string& messagePath,
                      DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token stop) override;
    int CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* replyText,
                            int* isList, int* noReply) override;
    bool SendLocalMail(const std::string& nameServers, DeliveryContext* context, const std::string& entryFileName,
                       int recipientIndex, std::stop_token stop) override;
    int SendGlbalMail(DeliveryContext* context, std::stop_token stop) override;
    bool ReturnMail(const std::string& nameServers, DeliveryContext* context, int recipientIndex,
                    std::stop_token stop) override;

    // Recipients taken by the SMTP client, in all.
    std::atomic<long> delivered{0};
};
