// LiveOps: local recipients and mailbox delivery (not built yet: as
// PendingOps).
#include "delivery/ops-live.h"

// Answers questions about local domains and recipients, and mailbox hand-offs, by passing them to
// pending_ with their arguments unchanged. Results and output pointers are pending_'s alone;
// nothing is checked or kept here, so a behaviour change belongs there.
int LiveOps::IsLocalDomain(const std::string& domain) { return pending_.IsLocalDomain(domain); }

int LiveOps::CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* replyText,
                                 int* isList, int* noReply)
{
    return pending_.CheckLocalRecipient(sender, recipient, replyText, isList, noReply);
}

bool LiveOps::SendLocalMail(const std::string& nameServers, DeliveryContext* context, const std::string& entryFileName,
                            int recipientIndex, std::stop_token stop)
{
    return pending_.SendLocalMail(nameServers, context, entryFileName, recipientIndex, stop);
}
