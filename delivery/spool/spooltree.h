// The delivery agent's spool tree: the default location, the names of its
// directories and the creation of the tree at start. <spool> always ends
// in "/"; its subdirectories are named with their trailing "/".
#pragma once
#include "platform/base/wintypes.h"

#include <string>
#include <sys/types.h>

// The default spool below the root, shared by every program of the suite.
constexpr const char* kDefaultMailSpoolDir = "var/spool/zov/mail";

// Directories of the tree, below <spool>.
constexpr const char* kIncomingDir = "incoming/";   // the queue
constexpr const char* kHoldingDir = "holding/";     // message copies of deferred recipients
constexpr const char* kDomainsDir = "domains/";     // retry directories
constexpr const char* kListsDir = "lists/";         // list distribution chunks
constexpr const char* kDeadDir = "dead/";           // what cannot be delivered or reported
constexpr const char* kTempDir = "temp/";
constexpr const char* kOutlogDir = "outlog/";       // delivery log
constexpr const char* kSenderlogDir = "senderlog/"; // trace log
constexpr const char* kViruslogDir = "viruslog/";   // for the SMTP receiver
constexpr const char* kAttachDir = "attach/";       // for the SMTP receiver
constexpr const char* kBadDomainDir = "baddomain";  // shared retry directory below domains/

// Spool directories are 0750; the queue is 0770 for the doorbell's group,
// so the receiver may write entries into it.
constexpr mode_t kSpoolDirMode = 0750;
constexpr mode_t kIncomingDirMode = 0770;

// ZovPath(kDefaultMailSpoolDir) with its final "/".
std::string DefaultMailSpoolPath();

// Which optional directories the start-up creates.
struct SpoolTreeOptions {
    bool outlog = false;    // MailOutlogEnabled
    bool senderlog = false; // SenderlogEnabled
    bool viruslog = false;  // the receiver's VirusCheck
    bool attach = false;    // the receiver's Announce
};

// Creates every missing level of `spool`, then incoming, the optional
// directories and domains, holding, lists, dead and temp. Existing
// directories are left as they are; failures are ignored, as the queue
// operations that need a directory fail one by one. The spool levels and
// incoming get the doorbell's group (when it exists), so its members reach
// the queue. Returns whether <spool>incoming is a directory afterwards.
bool CreateSpoolTree(const std::string& spool, const SpoolTreeOptions& options);
