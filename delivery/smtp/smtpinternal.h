// Pieces the SMTP client's source files share: the reply reader with the
// three outcomes the dialogue tells apart, the command writer with its
// traces, and the texts of local failures.
#pragma once
#include "delivery/smtp/smtpclient.h"
#include "delivery/spool/deliverycontext.h"

#include <stop_token>
#include <string>
#include <string_view>

// A positive (2xx/3xx) or negative reply, or none at all: a receive
// failure, a time-out, an overflow or a stop (the text tells which).
enum class Reply { Positive, Negative, Failed };
Reply ReadReply(SOCKET s, std::string* replyText, std::stop_token stop);

// True when the complete line whose first characters are `head` (at most
// four, the line end not included) ends a reply: a code followed by a
// blank, CR or LF.
bool IsFinalReplyLine(std::string_view head);

// The text of a failed send or receive: the error number and the result.
std::string ProcessingErrorText(int error, long result);

// Sends `line` (ending in CR LF) with its traces; a `secret` line (user
// name, password, CRAM-MD5 answer) is neither printed nor logged. On a
// failure the context's reply text becomes the processing error text.
bool SendCommand(SOCKET s, DeliveryContext* context, const std::string& line, bool secret, std::stop_token stop);

// SendData with the errno of a failure in *error.
int SendMessageData(const char* logTag, SOCKET s, const char* messagePath, std::stop_token stop, int* error);

// The recipient file advances by one line: the next line's address, when
// it holds an "@", becomes the current recipient with its domain.
void AdvanceRecipient(DeliveryContext* context);

// The base name of a path without its suffix (the tag of some traces).
std::string MessageBaseName(const std::string& path);
