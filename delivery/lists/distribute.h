// The list distribution behind RestorMLRCPFile: a message to a list is
// written, with the list headers, as chunk entries into the list's
// directory, each naming a share of the members; a message to the list's
// request address goes to the request processor instead.
#pragma once
#include "delivery/local/listseam.h"
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>

// The installed ListDistributor. Distributed when the chunks are queued in
// the list directory (or were already, or the request processor took the
// message); Failed for a list without members or whose name cannot name a
// directory; Deferred when a file or the registry failed. The context's
// sender and recipient change (the caller restores them).
ListHandOff DistributeToList(DeliveryContext* context, const std::string& listKeyName, int recipientIndex,
                             std::stop_token stop);

// The entry name of chunk `number` of the message `base` for the
// recipient of number `recipientIndex`: the chunk number, from 1, in the
// five low hex digits, and the recipient's number less one in the three
// high ones, so the chunks of one message to two lists never share a name.
std::string ListChunkName(const std::string& base, int recipientIndex, unsigned number);
