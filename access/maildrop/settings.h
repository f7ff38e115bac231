// The settings the logon check and the maildrop use, copied from the
// server's settings record once at start (POP3 or IMAP4 values), before any
// connection is served; only read afterwards.
#pragma once
#include <cstddef>

constexpr size_t kPasswordFileNameSize = 128; // PasswordFile buffer
constexpr size_t kMailExtensionSize = 32;     // MailExtension buffer

struct MaildropSettings {
    unsigned long timeout = 300;                              // Timeout: age of a stale $LockFile
    char passwordFile[kPasswordFileNameSize] = "apop.dat";     // PasswordFile
    char mailExtension[kMailExtensionSize] = "MSG";           // MailExtension, without the dot
};

extern MaildropSettings g_maildropSettings;

// Copies the three values (null texts keep the defaults; texts too long for
// their buffers are cut).
void SetMaildropSettings(unsigned long timeout, const char* passwordFile, const char* mailExtension);
