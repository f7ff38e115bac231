// The hand-off of a list recipient to the list distribution. The list
// processor installs its distributor; until it does, every list recipient
// is deferred (nothing is lost: the recipient goes to the retry store).
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>

enum class ListHandOff {
    Distributed, // the distribution entries are queued
    Failed,      // the list could not be taken out: a failure report
    Deferred,    // not now: the recipient is retried later
};

using ListDistributor = ListHandOff (*)(DeliveryContext* context, const std::string& listKeyName,
                                        int recipientIndex, std::stop_token stop);
void SetListDistributor(ListDistributor distributor);

// Distributes the current message to the list `listKeyName` through the
// installed distributor; Deferred, with a log line, while none is installed.
ListHandOff RestorMLRCPFile(DeliveryContext* context, const std::string& listKeyName, int recipientIndex,
                            std::stop_token stop);
