// Pending list requests: JOIN and LEAVE requests that wait for a
// confirmation mailed with a random token. One key per token below
// SOFTWARE\KAVRO\NQT\ListConfirm (the software hive, which list editors
// cannot write), values Kind, Command, List, Address, Requester, Created.
#pragma once
#include "platform/base/wintypes.h"

#include <string>
#include <string_view>

constexpr const char kListConfirmKey[] = "SOFTWARE\\KAVRO\\NQT\\ListConfirm";

// Kind: the moderator's approval comes first, then the address's own
// confirmation; a confirmation runs the command.
constexpr const char kKindModeration[] = "moderation";
constexpr const char kKindConfirmation[] = "confirmation";

struct PendingRequest {
    std::string kind;
    std::string command; // "JOIN" or "LEAVE"
    std::string list;    // the list key name acted on
    std::string address;
    std::string requester;
    DWORD created = 0;   // seconds since 1970
};

// Hours a pending request waits: ListConfirmHours of the delivery agent's
// key, 168 when unset or 0.
DWORD ListConfirmHours();

// 32 lower-case hex digits: a token as this store writes them.
bool IsConfirmTokenForm(std::string_view token);

// Finds a pending request equal to `wanted` (kind and command exactly,
// list and address without case) that has not expired at `now`, or stores
// `wanted` under a new token. *token gets the entry's token either way;
// returns true when the entry is new. Expired entries met are deleted.
// False in *stored with an empty token when the store cannot be written.
bool FindOrStorePending(const PendingRequest& wanted, DWORD now, std::string* token, bool* stored);

// Takes the pending request of `token` out of the store; false when none
// waits under it or it has expired at `now` (an expired one is deleted).
// Of two callers with one token only one gets it.
bool TakePending(const std::string& token, DWORD now, PendingRequest* out);

// Deletes the entry of `token` (a confirmation that could not be mailed).
void DeletePending(const std::string& token);
