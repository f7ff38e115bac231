// What the commands of one request message share while they run: the
// request's addresses, its Journal and its approval-request files.
#pragma once
#include "delivery/lists/requests/commands.h"
#include "delivery/lists/requests/journal.h"
#include "delivery/lists/requests/moderator.h"

#include "platform/base/wintypes.h"

#include <string>

struct RequestSession {
    DeliveryContext* context = nullptr;
    std::string requestAddress; // as the message was addressed
    std::string requestDomain;  // its domain ("" without one)
    std::string requester;      // the sender without one pair of brackets
    std::string date;           // RFC 822 date of now
    DWORD now = 0;              // seconds since 1970
    Journal* journal = nullptr;
    RequestFiles files;
};

// JOIN or LEAVE of a command line (`line` as the Journal echoes it).
void RunMemberCommand(RequestSession* session, bool join, const RequestWords& words, int hasAddress,
                      const std::string& line);
// LIST of a command line.
void RunListCommand(RequestSession* session, const RequestWords& words);
// CONFIRM with its token.
void RunConfirmation(RequestSession* session, const std::string& token);
