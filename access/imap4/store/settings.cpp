// The folder store's settings, copied from the IMAP4 settings at start.
#include "access/imap4/store/store.h"

Imap4StoreSettings g_imap4StoreSettings;

void SetImap4StoreSettings(const char* inboxAlias, bool pop3IsNotUsed)
{
    g_imap4StoreSettings.inboxAlias = inboxAlias ? inboxAlias : "";
    g_imap4StoreSettings.pop3IsNotUsed = pop3IsNotUsed;
}
