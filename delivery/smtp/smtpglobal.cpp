// SendGlbalMail, one whole dialogue with its connection, and
// SendGlobalMailStatus, the deferral or failure of the code it ended with.
#include "delivery/queue/batch.h"
#include "delivery/queue/deliveryops.h"
#include "delivery/smtp/smtpcodes.h"
#include "delivery/smtp/smtpinternal.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include <sys/socket.h>
#include <unistd.h>

int SendGlbalMail(DeliveryContext* context, std::stop_token stop)
{
    const char* tag = context->logTag.c_str();
    SenderLogf("[%s] SendGlbalMail:domain=%s\n", tag, context->recipient.c_str());
    context->greetingPhase = 1;
    context->afterHelo = 1;
    int code = 0;
    SOCKET s = ConnectHost(context, stop);
    if (s == INVALID_SOCKET) {
        RecordConnectionFailure(context);
    } else {
        std::string firstRefusal;
        code = SendMailMess(s, context, &context->greetingPhase, &context->afterHelo, &firstRefusal, stop);
        if (code == 0) {
            code = DialogueResultCode(context->replyText, context->greetingPhase != 0, context->afterHelo != 0,
                                      context->refusedCount);
            // The report quotes the refusal, not a later reply.
            if (!firstRefusal.empty()) {
                context->replyText = firstRefusal;
            }
        }
        linger l{1, 0};
        ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::shutdown(s, SHUT_RDWR);
        ::close(s);
    }
    SenderLogf("[%s] SendGlbalMail:return code=%d\n", tag, code);
    return code;
}

int SendGlobalMailStatus(DeliveryOps& ops, const std::string& domain, const std::string& messagePath, int code)
{
    const unsigned next = ops.GetTryServer(domain, messagePath, nullptr, 1);
    const unsigned stored = ops.GetTryServer(domain, messagePath, nullptr, 0);
    const int result = FailureDefers(code, next, stored, AgentSettings().SendRefusalTime) ? 1 : 0;
    const std::string base = MessageBaseName(messagePath);
    ConsoleTrace("[%s] SendGlobalMailStatus:%s:return=%d\n", base.c_str(), domain.c_str(), result);
    SenderLogf("[%s] SendGlobalMailStatus:%s:return=%d\n", base.c_str(), domain.c_str(), result);
    return result;
}
