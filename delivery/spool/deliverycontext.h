// DeliveryContext: the record of the queue entry that one queue scan is
// handling, owned by the scan's thread, refilled for every entry it claims
// and handed to the delivery routines by pointer. Fields keep the order of
// the delivery agent's design; texts are std::string.
#pragma once
#include "platform/base/wintypes.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

// The open recipient file of an entry, read line by line; whole lines of
// any length, each with its LF (none on a last line without one).
class RecipientStream {
public:
    RecipientStream() = default;
    RecipientStream(RecipientStream&&) = default;
    RecipientStream& operator=(RecipientStream&&) = default;

    // Opens for reading without following a symlink; FALSE with the last
    // error set. An open stream is closed first.
    BOOL Open(const char* path);
    // The same for `leaf` of the open directory `dirFd`, without walking
    // the directory's path again; errno tells why it failed.
    BOOL OpenAt(int dirFd, const char* leaf);
    bool IsOpen() const { return file_ != nullptr; }
    // The next line into `line`; false at the end of the file.
    bool ReadLine(std::string* line);
    void Close() { file_.reset(); }

private:
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file_;
};

struct DeliveryContext {
    std::string ehloName;        // domain part of the Message-ID; sent with EHLO/HELO
    std::string messageId;       // the Message-ID without angle brackets
    std::string logTag;          // local part of the Message-ID; prefix of trace lines
    std::string sender;          // the Return-path (MAIL From)
    std::string recipient;       // the current recipient
    std::string savedRecipient;  // the pass's copy while a dialogue runs
    std::string recipientDomain; // domain of the current recipient
    std::string nextHop;         // host chosen for the recipient
    std::string messagePath;     // the entry's .MSG
    std::string rcpPath;         // the entry's claimed recipient file (.$CP)
    std::string acceptedPath;    // the entry's .$OK
    std::string refusedPath;     // the entry's .$NG
    DWORD acceptedCount = 0;     // accepted in this dialogue
    DWORD refusedCount = 0;      // refused in this dialogue
    std::optional<std::string> lastRead; // last line read from the recipient file; empty at its end
    RecipientStream rcpFile;     // positioned after the line of the current recipient
    std::string acceptedList;    // accepted addresses, each followed by a blank
    DWORD greetingPhase = 0;     // 1 until EHLO or HELO has been accepted
    DWORD afterHelo = 0;         // 1 from EHLO/HELO accepted until DATA is sent
    std::string replyText;       // last SMTP reply, or an error text
    DWORD port = 0;              // TCP port of the next hop
    DWORD sslMark = 0;           // 1: the gateway line is marked "*": TLS from the start
};

// Empties the eight leading texts, the message path and the recipient file
// path, sets the port to PortNo and clears the TLS mark. Returns `context`.
DeliveryContext* InitDeliveryContext(DeliveryContext* context);
