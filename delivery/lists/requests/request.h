// ProcessListRequest: the commands of a message to a list's request
// address, answered by a Journal queued in the request directory.
#pragma once
#include "delivery/local/listseam.h"
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>

// Runs the commands of the context's message, sent to the request address
// of the list `listKeyName`; the context's sender and recipient change
// (the caller restores them). Deferred when nothing could be queued yet.
ListHandOff ProcessListRequest(DeliveryContext* context, const std::string& listKeyName, int recipientIndex,
                               std::stop_token stop);
