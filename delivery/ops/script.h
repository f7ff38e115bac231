// ScriptOps: a test seam whose answers are scripted per domain, recipient
// or code and which records every call it gets, in order, as one text
// line each ("SendLocalMail(a@b,1)"). Safe to share between scan threads.
#pragma once
#include "delivery/ops/seam.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class ScriptOps : public SeamOps {
public:
    struct Try {
        unsigned n = 0;
        int code = 0;
    };
    struct Hop {
        int result = 1;      // 0: nothing found
        int lookupDone = 1;
        int hopChosen = 1;
        std::string host;    // empty: "mx." + domain
    };
    struct LocalAnswer {
        int accepted = 1;
        int isList = 0;
        int noReply = 0;
        std::string refusal; // reply text of a refusal
    };

    // The script; fill before the scan starts.
    std::map<std::string, Try> tries;           // by domain; default 0, 0
    int retryDomain = 1;                        // -1: every message has expired
    std::map<std::string, Hop> hops;            // by domain; default found
    std::set<std::string> localDomains;         // IsLocalDomain 1
    std::map<std::string, LocalAnswer> locals;  // by recipient; default accepted
    std::map<std::string, int> smtpResults;     // by domain; default 1
    std::set<int> retriedCodes{0, 421, 450, 451, 452}; // SendGlobalMailStatus 1 for these
    bool setRetryTaken = true;
    bool localTaken = true;
    bool returnTaken = true;

    // The calls so far.
    std::vector<std::string> Calls() const;
    void ClearCalls();

    unsigned GetTryServer(const std::string& domain, const std::string& messagePath, int* errorCode,
                          int increment) override;
    int RetryDomain(const std::string& messagePath) override;
    // Records the entry's result lists ("SetRetry(code,i,[list])") and
    // consumes them, as the retry store does.
    bool SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop) override;
    int GetSMTPServer(const std::string& nameServers, const std::string& domain, const std::string& messagePath,
                      DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token stop) override;
    int IsLocalDomain(const std::string& domain) override;
    int CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* replyText,
                            int* isList, int* noReply) override;
    bool SendLocalMail(const std::string& nameServers, DeliveryContext* context, const std::string& entryFileName,
                       int recipientIndex, std::stop_token stop) override;
    // Takes the domain batch; on a result other than 1 the batch stands in
    // the .$NG list as refused, else it is accepted.
    int SendGlbalMail(DeliveryContext* context, std::stop_token stop) override;
    int SendGlobalMailStatus(const std::string& domain, const std::string& messagePath, int code) override;
    bool ReturnMail(const std::string& nameServers, DeliveryContext* context, int recipientIndex,
                    std::stop_token stop) override;
    void outlog(DeliveryContext* context, std::stop_token stop) override;
    int SMTPDLVLists(const QueuePassArgs& args, std::stop_token stop) override;
    int SMTPDLVDomains(const QueuePassArgs& args, std::stop_token stop) override;
    void ClearRetryLocks(const std::string& kind, std::stop_token stop) override;
    void PurgeHoldingFiles(const std::string& spoolDir, std::stop_token stop) override;

private:
    void Record(std::string call);

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};
