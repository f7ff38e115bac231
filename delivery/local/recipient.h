// The local recipient check of the delivery agent: may the local part of
// an address in a local domain receive mail here, as a mail user of the
// account store or through a mailing list.
#pragma once
#include "delivery/local/localconfig.h"
#include "delivery/spool/deliverycontext.h"

#include <string>

// 1 when `recipient` (the full address) may receive here, 0 when refused
// with the failure-report text in *errorText. *isList is set to 1 for a
// list address; *noReport (may be null) gets the list's NoReply.
// `message` (may be null) is the entry in hand, for the list test.
int CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* errorText,
                        int* isList, int* noReport, const LocalConfig& config,
                        const DeliveryContext* message = nullptr);

// Whether a local part may name a mailbox at all: not empty, ".", "..",
// and free of "/", "\", NUL and control characters.
bool IsSafeLocalPart(const std::string& localPart);

// The refusal text of a local recipient.
std::string LocalUserRefusal(const std::string& address);
