// The delivery agent's SMTP client: one dialogue per recipient batch of a
// queue entry (connect, EHLO or HELO, optional AUTH, MAIL, the RCPT batch
// read ahead from the claimed recipient file, DATA, QUIT), the entry's
// result lists ".$OK" (accepted, not yet confirmed) and ".$NG" (refused or
// not tried), and the judgement of the code a dialogue ends with. Every
// recipient a dialogue takes from the recipient file ends in one of the two
// lists unless the message was confirmed for it.
#pragma once
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>

class DeliveryOps;

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

// Reads one reply (all its lines, nothing after its final line) into
// *replyText (when not null). 1 for a 2xx or 3xx reply, 0 otherwise: any
// other reply, an overflow of the 1023-character buffer, a receive failure
// or time-out (the whole reply gets at most RecvDataTimeout seconds), or a
// stop. The dialogue itself judges each reply by its step (smtpinternal.h).
int ReadSmtpReply(SOCKET s, std::string* replyText, std::stop_token stop);

// Connects to context->nextHop on context->port (PortNo when 0); an
// address literal is taken without any name lookup. INVALID_SOCKET on
// failure.
SOCKET ConnectHost(DeliveryContext* context, std::stop_token stop);

// Streams the message file (already in transmission form) and makes sure
// it ends with exactly one end-of-data line. 1 when every send succeeded.
int SendData(const char* logTag, SOCKET s, const char* messagePath, std::stop_token stop);

// A refusal before the recipients: the current recipient becomes the only
// line of ".$NG" (counted as refused) and the next recipient line, when it
// holds an "@", becomes the current recipient.
void RecordFailedRecipient(DeliveryContext* context);

// The dialogue on a connected socket. 1 when the message was accepted for
// every recipient of the batch. *firstRefusal receives the first negative
// reply of the server (empty when none).
int SendMailMess(SOCKET s, DeliveryContext* context, DWORD* greetingPhase, DWORD* afterHelo,
                 std::string* firstRefusal, std::stop_token stop);

// One whole dialogue: 1 = the batch was delivered; 0 = nothing decided
// (try later); any other value = the reply code that ended it, converted
// (see smtpcodes.h). Leaves the first unhandled recipient line in the
// context. With context->sslMark the connection speaks TLS from its
// start; a failed handshake or verification is logged with its reason and
// counts as a failed connection (0), so no command is ever sent in clear.
int SendGlbalMail(DeliveryContext* context, std::stop_token stop);

// 1 = defer the failure `code` to the retry store, 0 = fail now. The try
// numbers come from the retry store through `ops`.
int SendGlobalMailStatus(DeliveryOps& ops, const std::string& domain, const std::string& messagePath, int code);
