// ReturnMail: the delivery-failure report to the sender of a message, and
// its copy to the postmaster, queued as new entries beside the failed one
// ("-E" and "-EP" with a three-digit number), so the queue pass delivers
// them like any other mail. A report that fails itself goes to dead/.
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>

class DeliveryOps;

// Reports the context's current recipient with its reply text. The
// context is only read. The sender's next hop and try number come from
// `ops`. True when the failure is taken care of (a report queued, none due,
// or the failed report kept in dead/); false when a file could not be
// written, so the caller handles the entry again.
bool ReturnMail(DeliveryOps& ops, const std::string& nameServers, const DeliveryContext& context,
                int recipientIndex, std::stop_token stop);
