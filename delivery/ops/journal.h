// JournalOps: the operations of the test-only program zovds_journal. Every
// recipient is local and delivered by writing two lines to a journal, one
// when its hand-off begins and one when it ends, with an optional delay in
// between that a stop request cuts short (the hand-off is then not taken).
// Settings come from <root>/etc/zov/journal.conf, one "name=value" a line:
//   journal=<path>   the journal file (default <root>/var/log/zov/journal.log)
//   delay_ms=<n>     the delay of each hand-off (default 0)
// A journal line is "<monotonic ns> <pid> <tid> <entry> <i> begin|end\n",
// appended with one write on an O_APPEND descriptor.
#pragma once
#include "delivery/ops/seam.h"

#include <chrono>
#include <string>

class JournalOps : public SeamOps {
public:
    // Reads the settings file.
    JournalOps();
    ~JournalOps() override;
    JournalOps(const JournalOps&) = delete;
    JournalOps& operator=(const JournalOps&) = delete;

    const std::string& JournalPath() const { return journalPath_; }
    std::chrono::milliseconds Delay() const { return delay_; }

    // A next hop for every domain, every domain local, every recipient
    // accepted; nothing else is taken.
    int GetSMTPServer(const std::string& nameServers, const std::string& domain, const std::string& messagePath,
                      DeliveryContext* context, int* lookupDone, int* hopChosen, std::stop_token stop) override;
    int IsLocalDomain(const std::string& domain) override;
    int CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* replyText,
                            int* isList, int* noReply) override;
    // The journalled hand-off.
    bool SendLocalMail(const std::string& nameServers, DeliveryContext* context, const std::string& entryFileName,
                       int recipientIndex, std::stop_token stop) override;
    void ClearRetryLocks(const std::string& kind, std::stop_token stop) override;

private:
    void Journal(const std::string& entry, int index, const char* what);

    std::string journalPath_;
    std::chrono::milliseconds delay_{0};
    int fd_ = -1;
};
