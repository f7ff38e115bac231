// The moderator's copy of a post refused under WhoCanSend 3: the message,
// unchanged, queued in the list directory as <base>-T%04d for the list's
// Moderator, with the list's request address as its return path, so the
// list pass sends it on as it does the chunks.
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <string>

// The installed ModerationHandler. `listAddress` is the list address as
// the list test matched it; `message` the entry in hand (null: nothing to
// forward, logged).
void ForwardToModerator(const std::string& sender, const std::string& listAddress, const DeliveryContext* message);
