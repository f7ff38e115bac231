// LiveOps: local recipients and mailbox delivery, with the settings the
// agent loaded at start. SetRetry, ReturnMail and the list retry pass go
// through this object, so the area that owns them answers.
#include "delivery/ops/live.h"

#include "delivery/local/localconfig.h"
#include "delivery/local/localdomain.h"
#include "delivery/local/recipient.h"
#include "delivery/local/sendlocal.h"

int LiveOps::IsLocalDomain(const std::string& domain) { return ::IsLocalDomain(domain, AgentLocalConfig()); }

int LiveOps::CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* replyText,
                                 int* isList, int* noReply)
{
    return ::CheckLocalRecipient(sender, recipient, replyText, isList, noReply, AgentLocalConfig());
}

int LiveOps::CheckLocalRecipient(const DeliveryContext& context, std::string* replyText, int* isList, int* noReply)
{
    return ::CheckLocalRecipient(context.sender, context.recipient, replyText, isList, noReply, AgentLocalConfig(),
                                 &context);
}

bool LiveOps::SendLocalMail(const std::string& nameServers, DeliveryContext* context, const std::string& entryFileName,
                            int recipientIndex, std::stop_token stop)
{
    return ::SendLocalMail(nameServers, context, entryFileName, recipientIndex, *this, AgentLocalConfig(), stop).taken;
}
