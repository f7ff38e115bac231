// ProcessListRequest: the commands of a message to a list's request
// address, answered by a Journal queued in the request directory.
#pragma once
#include "delivery/local/listseam.h"
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>

// Runs the commands of the context's message, sent to the request address
// of the list `listKeyName`; the context's sender and recipient change
// (the caller restores them). Deferred when nothing could be run yet (no
// message file, no request directory); Failed for a request address or
// log tag that is not one file name.
ListHandOff ProcessListRequest(DeliveryContext* context, const std::string& listKeyName, int recipientIndex,
                               std::stop_token stop);
