// SendGlbalMail, one whole dialogue with its connection, and
// SendGlobalMailStatus, the deferral or failure of the code it ended with.
// A gateway line marked "*" makes the connection TLS from its first byte
// (implicit TLS); when the handshake or the peer's certificate fails, the
// batch is deferred as for a failed connection and nothing, AUTH least of
// all, is sent in clear.
#include "delivery/queue/batch.h"
#include "delivery/queue/deliveryops.h"
#include "delivery/smtp/smtpcodes.h"
#include "delivery/smtp/smtpinternal.h"
#include "delivery/spool/agentevent.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/settings.h"

#include "platform/eventlog/eventlog.h"

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The TLS handshake of a marked line; false (logged, with an event-log
// warning unless the service is stopping) when it fails.
bool StartTls(SmtpChannel& channel, DeliveryContext* context, std::stop_token stop)
{
    const char* tag = context->logTag.c_str();
    std::string reason;
    if (channel.StartTls(context->nextHop, IoDeadline(AgentSettings().RecvDataTimeout), stop, &reason)) {
        ConsoleTrace("[%s] ConnectHost: TLS %s with %s\n", tag, channel.TlsDescription().c_str(),
                     context->nextHop.c_str());
        SenderLogf("[%s] ConnectHost: TLS %s with %s\n", tag, channel.TlsDescription().c_str(),
                   context->nextHop.c_str());
        return true;
    }
    const std::string text = "TLS with " + context->nextHop + ":" + std::to_string(context->port) +
                             " failed: " + reason + "; the recipients are deferred";
    ConsoleTrace("[%s] ConnectHost: %s\n", tag, text.c_str());
    SenderLogf("[%s] ConnectHost: %s\n", tag, text.c_str());
    if (!stop.stop_requested()) {
        AgentEvent(EVENTLOG_WARNING_TYPE, "Delivery of " + context->logTag + ": " + text + ".");
    }
    return false;
}

} // namespace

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
        SmtpChannel channel(s);
        if (context->sslMark != 0 && !StartTls(channel, context, stop)) {
            RecordConnectionFailure(context);
        } else {
            std::string firstRefusal;
            code = RunDialogue(channel, context, &context->greetingPhase, &context->afterHelo, &firstRefusal, stop);
            if (code == 0) {
                code = DialogueResultCode(context->replyText, context->greetingPhase != 0,
                                          context->afterHelo != 0, context->refusedCount);
                // The report quotes the refusal, not a later reply.
                if (!firstRefusal.empty()) {
                    context->replyText = firstRefusal;
                }
            }
        }
        channel.Close();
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
