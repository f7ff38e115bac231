// The recipient batch of one SMTP dialogue as the SMTP client reads it
// from the claimed file, and the advance after a failed connection: what
// every delivery seam does with the recipient lines of one domain.
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <string>
#include <vector>

// The current recipient and every following recipient line of its domain
// (compared without case), read from context->rcpFile. Leaves the context
// as a dialogue does: the current recipient is the first line not taken
// (with its domain), or at the end of the file the last one taken with
// lastRead empty.
std::vector<std::string> TakeDomainBatch(DeliveryContext* context);

// A dialogue that could not connect: the current recipient is appended to
// the .$NG list and kept as the saved recipient, and the next recipient
// line, when it holds an "@", becomes the current recipient.
void RecordConnectionFailure(DeliveryContext* context);
