// The retry store of the delivery agent: recipients that cannot be
// delivered now wait in <spool>domains/<domain>-<group>/ (their recipient
// file and the record "Domain.mri") with the message copy in
// <spool>holding/<group>.MSG. Each queue pass moves them back into the
// queue (the domain retry pass) and asks the try number; list
// distribution chunks come back from <spool>lists/ the same way. One store
// lock serialises every writer of the store (SetRetry, the move back and
// the cleanups), so no recipient file is claimed, merged or deleted twice.
#pragma once
#include "delivery/queue/queuepass.h"
#include "delivery/spool/deliverycontext.h"

#include <mutex>
#include <stop_token>
#include <string>

class DeliveryOps;

// The lock every writer of the store holds.
std::mutex& RetryStoreLock();

// The retry-count flag: set at the end of each domain retry pass, cleared
// by every try-number look-up with increment; while set, a domain retry
// pass counts no tries. Cleared at start.
void SetRetryCountFlag(bool value);
bool RetryCountFlag();

// Moves the entry's result lists (.$OK, .$NG) into the retry directory of
// the group (index `recipientIndex`) and writes its record with
// `errorCode`. The domain is that of the listed recipients (the context's
// recipient domain when the lists are empty). True when the store holds the
// recipients afterwards (also when they were listed already, or there were
// none); false when the holding copy or the recipient file could not be
// written, which leaves the lists in place.
bool SetRetry(DeliveryContext* context, int errorCode, int recipientIndex, std::stop_token stop);

// The try number of the group of `domain` for the message of
// `messagePath` (see DeliveryOps::GetTryServer).
unsigned GetTryServer(const std::string& domain, const std::string& messagePath, int* errorCode, int increment);
// -1 when the message's last write is more than SendOtherTime hours ago,
// else 1 (also when it cannot be read).
int RetryDomain(const std::string& messagePath);
// Counts one try in the record of `retryDir` (none while the retry-count
// flag is set); nothing without a record.
void Inc_MRI_TryCount(const std::string& retryDir);

// Moves every group of `retryDir` whose message is in `messageDir` back
// into `queueDir`. A group whose message is lost is reported through
// `reports` (ReturnMail) and then removed; one whose twin is being
// delivered, or whose message name is taken in the queue, stays for a
// later pass. The number of groups moved.
int GetRetryRCPFile(const std::string& retryDir, const std::string& messageDir, const std::string& queueDir,
                    const std::string& nameServers, DeliveryOps& reports, std::stop_token stop);
// One retry pass over <spool>`kind` ("domains" or "lists"), with the
// cleanups when `cleanUp`. 1.
int RetryStart(const std::string& nameServers, const std::string& queueDir, const std::string& kind, int cleanUp,
               DeliveryOps& reports, std::stop_token stop);
// The list and domain retry passes; a pass of a kind that already runs is
// skipped at once. 1. The list distribution runs a list pass of its own
// after each distribution with `cleanUp` 0, under the same running flag.
int SMTPDLVLists(const QueuePassArgs& args, DeliveryOps& reports, std::stop_token stop, int cleanUp = 1);
int SMTPDLVDomains(const QueuePassArgs& args, DeliveryOps& reports, std::stop_token stop);

// Cleanups.
void RemoveFinishedRetryDirs(const std::string& kind, std::stop_token stop);
void PurgeOrphanFiles(const std::string& kind, std::stop_token stop);
void ClearRetryLocks(const std::string& kind, std::stop_token stop);
void PurgeHoldingFiles(const std::string& spoolDir, std::stop_token stop);
