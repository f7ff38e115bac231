// Sending a maildrop message to a POP3 client: the whole message (RETR) or
// its headers and first body lines (TOP), decoded on the way when the file
// is scrambled. Files are only read, never changed, and nothing is written
// beside them: the text is streamed.
#pragma once
#include <cstddef>
#include <cstdint>

#include "access/maildrop/maildrop.h"
#include "platform/base/handle.h"

// An opened message; a HANDLE closed by CloseHandle (or by TransFile).
class MailMessageFile : public KernelObject {
public:
    ~MailMessageFile() override;
    int fd = -1;
    bool top = false;       // send headers and `lines` body lines only
    uint64_t lines = 0;     // UINT64_MAX: every line
};

// TOP with a count the client gave as negative: every line.
constexpr uint64_t kAllLines = UINT64_MAX;

// `index` = message number - 1. Three tries (200 ms, then 400 ms apart);
// null when the file cannot be opened as a regular file.
HANDLE OpenMailMessage(const void* session, int index, MAIL_DIRECTORY* dir);
HANDLE OpenMailHeader(const void* session, int index, uint64_t lines, MAIL_DIRECTORY* dir);

// Sends `size` bytes to the client: 0, or the WinSock error code of the
// failed send (the sender prints its name).
using MailSendFn = int (*)(void* peer, const char* data, size_t size);

// Sends `firstLine`, then the message of `*file` as opened, and closes it
// (`*file` becomes null). A whole message goes out as stored (decoded when
// scrambled); one that does not end in the "." line gets "\r\n.\r\n" after
// it. A header extract is real lines, each ended CR LF, up to the message's
// own "." line, then ".\r\n". 1 when all was sent, 0 after a failed send.
int TransFile(const void* session, HANDLE* file, const char* firstLine, MailSendFn send, void* peer);
