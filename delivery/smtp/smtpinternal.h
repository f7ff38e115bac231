// Pieces the SMTP client's source files share: the reply reader and the
// judgement of a reply by the step that waits for it, the command writer
// with its traces, and the texts of local failures. They work on the
// dialogue's channel, plain or TLS.
#pragma once
#include "delivery/smtp/smtpchannel.h"
#include "delivery/smtp/smtpclient.h"
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>
#include <string_view>

// What a step waits for: a completion (2xx) after the greeting, EHLO or
// HELO, MAIL, RCPT, the end of the data, the end of AUTH and QUIT; 354
// after DATA; 334 inside an AUTH exchange.
enum class Awaited { Completion, StartData, AuthChallenge };

// A reply of the awaited kind, a refusal (4xx or 5xx), any other reply
// (out of sequence: the server's state is unknown and the dialogue cannot
// go on), or none at all: a receive failure, a time-out, an overflow or a
// stop (the text tells which).
enum class Reply { Positive, Negative, Unexpected, Failed };

// The judgement of a reply code (its first line's) for `awaited`.
Reply JudgeReply(int code, Awaited awaited);

// Reads one whole reply and nothing after its final line (what follows
// stays to be read as the next reply). false when none came, with the
// failure text in *replyText.
bool ReceiveReply(SmtpChannel& channel, std::string* replyText, std::stop_token stop);

// ReceiveReply and JudgeReply. An out-of-sequence reply leaves a 451 text
// (a deferral) that quotes the server's first line.
Reply ReadReply(SmtpChannel& channel, std::string* replyText, std::stop_token stop, Awaited awaited);

// True when the complete line whose first characters are `head` (at most
// four, the line end not included) ends a reply: a code followed by a
// blank, CR or LF.
bool IsFinalReplyLine(std::string_view head);

// The text of a failed send or receive: the error number and the result.
std::string ProcessingErrorText(int error, long result);

// Sends `line` (ending in CR LF) with its traces; a `secret` line (user
// name, password, CRAM-MD5 answer) is neither printed nor logged. On a
// failure the context's reply text becomes the processing error text.
bool SendCommand(SmtpChannel& channel, DeliveryContext* context, const std::string& line, bool secret,
                 std::stop_token stop);

// SendData on the channel, with the errno of a failure in *error.
int SendMessageData(const char* logTag, SmtpChannel& channel, const char* messagePath, std::stop_token stop,
                    int* error);

// SendMailMess on the channel.
int RunDialogue(SmtpChannel& channel, DeliveryContext* context, DWORD* greetingPhase, DWORD* afterHelo,
                std::string* firstRefusal, std::stop_token stop);

// The recipient file advances by one line: the next line's address, when
// it holds an "@", becomes the current recipient with its domain.
void AdvanceRecipient(DeliveryContext* context);

// The base name of a path without its suffix (the tag of some traces).
std::string MessageBaseName(const std::string& path);
