// APPEND's rule for the reader: the message literal's bound, its own
// continuation request, and the check of the target before that request
// (the reader sets the command's tag and name first).
#include "access/imap4/imap4.h"
#include "access/imap4/messages.h"

const Imap4LiteralRule kAppendLiteralRule = {kImap4MaxAppendOctets, CheckAppendTarget,
                                             "+ Ready for literal data\r\n"};
