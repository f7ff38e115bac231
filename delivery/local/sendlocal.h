// SendLocalMail: the delivery of one accepted local recipient, either to
// a mailing list (the list hand-off) or into the user's mailbox directory
// after the actions of the user's control file.
#pragma once
#include "delivery/local/localconfig.h"
#include "delivery/queue/deliveryops.h"
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>

enum class LocalOutcome {
    Delivered, // stored in the mailbox (or there already), or distributed to the list
    Deferred,  // handed to the retry store (SetRetry)
    Failed,    // answered with a failure report (ReturnMail)
};

struct LocalResult {
    LocalOutcome outcome = LocalOutcome::Delivered;
    bool taken = true; // false when SetRetry or ReturnMail did not take the recipient
};

// `entryFileName` names the entry (its base name, or its recipient file);
// `recipientIndex` is the running number of the recipient line. SetRetry,
// ReturnMail and the list retry pass go through `ops`. The context's
// sender, recipient, message path and recipient stream are as before on
// return.
LocalResult SendLocalMail(const std::string& nameServers, DeliveryContext* context,
                          const std::string& entryFileName, int recipientIndex, DeliveryOps& ops,
                          const LocalConfig& config, std::stop_token stop);

// Whether a mailbox write error fails the recipient (a failure report)
// rather than deferring it: errors that a retry will not mend.
bool IsPermanentStoreError(int error);
// " Your message could not be stored in the mailbox of local user.\n> ..."
std::string StoreFailureText(const std::string& address, int error);
