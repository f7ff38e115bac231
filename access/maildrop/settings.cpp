// The process-wide settings of the logon check and the maildrop.
#include "access/maildrop/settings.h"

#include <cstdio>

// Holds the one settings record that the lock, listing and password code read directly, and fills
// it from the caller's values.
MaildropSettings g_maildropSettings;

void SetMaildropSettings(unsigned long timeout, const char* passwordFile, const char* mailExtension)
{
    // Unlike the two texts, the timeout has no "keep the default" value: 0 is stored as 0.
    g_maildropSettings.timeout = timeout;
    if (passwordFile) {
        std::snprintf(g_maildropSettings.passwordFile, sizeof g_maildropSettings.passwordFile, "%s",
                      passwordFile);
    }
    if (mailExtension) {
        std::snprintf(g_maildropSettings.mailExtension, sizeof g_maildropSettings.mailExtension, "%s",
                      mailExtension);
    }
}
