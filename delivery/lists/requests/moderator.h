// The request mailed for approval: to the moderator, or to the address a
// JOIN or LEAVE acts on, with the line that confirms it.
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <string>

// Where a message's approval requests go and the number of the next one
// ("<dir><tag>-T%04d").
struct RequestFiles {
    std::string dir; // the request directory, ending in "/"
    int next = 1;
};

// The message text of an approval request (in transmission form).
// `requestLine` is the command line as the Journal echoes it.
std::string ModeratorRequestText(const DeliveryContext& context, const std::string& requester,
                                 const std::string& recipient, const std::string& requestLine,
                                 const std::string& date, int leave, const std::string& token);

// Queues the approval request of `requester`'s command for `recipient`
// (the context's recipient is the request address) as the next free
// "-T%04d" entry of the request directory; false when it cannot be.
bool SendModeratorRequest(const DeliveryContext* context, const std::string& requester, const std::string& recipient,
                          const std::string& requestLine, const std::string& date, int leave,
                          const std::string& token, RequestFiles* files);
