// Mailing-list lookups of the delivery agent: whether a list key exists,
// whether an address is a list's address or its request address, list
// membership, and the list branch of the local recipient check that
// decides who may write to a list. Read afresh from the registry each time.
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <string>

// Key of the lists (one subkey per list, named by a local part, or by a
// local part, "@" and a domain), below HKEY_LOCAL_MACHINE.
constexpr const char kListsKey[] = "SOFTWARE\\KAVRO\\NQT\\Lists";
constexpr std::size_t kListTextSize = 260;

// 1 when a list key exists for `name` ("x-request" and "x-request@d" name
// the keys "x" and "x@d"). A name holding "\" names no list.
int IsMailingList(const std::string& listsKey, const std::string& name);
// 1 when `address` is a list's key name or its request address (compared
// without case); *isRequest is set to 1 for the latter.
int FindListAddress(const std::string& listsKey, const std::string& address, int* isRequest);
// 1 when `address` (or its local part) names a list or a list's request
// address; a request address is replaced by the list's key name.
int IsListRecipient(const std::string& listsKey, std::string* address);
// 1 when a member key of the list `listName` holds `address` (the text in
// angle brackets of a member named with a display name), without case.
int IsListMember(const std::string& listsKey, const std::string& address, const std::string& listName);

// The list test of the local recipient check. `localPart` and `domain`
// (null without one) are the recipient's; 1 admits, 0 refuses with the
// text in *errorText. *isList is set to 1 for a list address (never for a
// request address); *noReport (may be null) gets the list's NoReply.
// `message` (may be null) is the queue entry in hand, which a post refused
// under WhoCanSend 3 is handed on with.
int ListTest(const std::string& listsKey, const std::string& sender, const std::string& localPart,
             const char* domain, std::string* errorText, int* isList, int* noReport,
             const DeliveryContext* message = nullptr);

// The moderation hand-off of a message refused under WhoCanSend 3: the
// sender, the list address as it matched, and the entry whose message goes
// to the moderator (null when the check had none at hand). The list
// distribution installs it; without one the refusal is logged as not
// forwarded.
using ModerationHandler = void (*)(const std::string& sender, const std::string& listAddress,
                                   const DeliveryContext* message);
void SetModerationHandler(ModerationHandler handler);
