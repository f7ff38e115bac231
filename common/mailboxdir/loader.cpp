// Loading of the suite-wide MailInBoxDir template and Membership domain
// by the services at start.
#include <cstring>

#include "common/mailboxdir/mailboxdir.h"
#include "common/regvalue/regvalue.h"

// Empty until loaded: the expansion then uses the default.
char MailInBoxDir[kMailInBoxDirSize] = "";
char Membership[kMembershipSize] = "";

static_assert(sizeof kDefaultMailInBoxDir <= kMailInBoxDirSize);

void LoadMailboxTemplate()
{
    static const char kUserPlaceholder[] = "%USERNAME%";
    char text[kMailInBoxDirSize] = {};
    RegReadString(MAILBOX_SETTINGS_KEY, "MailInBoxDir", kDefaultMailInBoxDir, text, sizeof text);
    if (!text[0]) {
        std::strcpy(text, kDefaultMailInBoxDir);
    }
    if (!std::strchr(text, '%')) {
        // One directory per user below the configured one. A template too
        // long for the placeholder would give every user the same
        // directory, so the default takes its place.
        if (std::strlen(text) + sizeof kUserPlaceholder <= sizeof text) {
            std::strcat(text, kUserPlaceholder);
        } else {
            std::strcpy(text, kDefaultMailInBoxDir);
        }
    }
    for (char* p = text; *p; ++p) {
        if (*p == '\\') {
            *p = '/';
        }
    }
    std::memcpy(MailInBoxDir, text, sizeof MailInBoxDir);
}

void LoadMembership()
{
    char text[kMembershipSize] = {};
    RegReadString(MAILBOX_SETTINGS_KEY, "Membership", "", text, sizeof text);
    std::memcpy(Membership, text, sizeof Membership);
}
