// The moderator's copy of a refused post (see moderation.h).
#include "delivery/lists/moderation.h"

#include "delivery/lists/listdir.h"
#include "delivery/lists/listname.h"

#include "delivery/local/lists.h"
#include "delivery/local/locallog.h"
#include "delivery/spool/dirfiles.h"
#include "delivery/spool/entrynames.h"
#include "delivery/spool/publish.h"

#include "common/regvalue/regvalue.h"
#include "platform/base/lasterror.h"

#include <cstdio>

namespace {

constexpr int kMaxModeratorCopies = 9999;

bool IsPlainAddress(const std::string& address)
{
    if (address.empty()) {
        return false;
    }
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::string RequestAddressFor(const std::string& keyName, const std::string& postedTo)
{
    std::string request = BareListName(keyName) + "-request";
    std::size_t at = postedTo.find('@');
    std::size_t keyAt = keyName.find('@');
    if (at != std::string::npos) {
        request += postedTo.substr(at);
    } else if (keyAt != std::string::npos) {
        request += keyName.substr(keyAt);
    }
    return request;
}

bool NameTaken(const std::string& dir, const std::string& name)
{
    return !MatchingFiles(dir, (name + ".*").c_str()).empty();
}

} // namespace

void ForwardToModerator(const std::string& sender, const std::string& listAddress, const DeliveryContext* message)
{
    if (!message) {
        LocalLog("List %s: the message of %s awaits moderation; no message to forward is at hand\n",
                 listAddress.c_str(), sender.c_str());
        return;
    }
    const char* tag = message->logTag.c_str();
    std::string name;
    if (StoredListName(ListKeyOfAddress(listAddress), &name) != ERROR_SUCCESS || !IsSafeListDirectoryName(name)) {
        LocalLog("[%s] List %s: the message of %s is not forwarded to the moderator: no list directory\n", tag,
                 listAddress.c_str(), sender.c_str());
        return;
    }
    const std::string key = std::string(kListsKey) + "\\" + name;
    const std::string moderator = RegReadText(key.c_str(), "Moderator", "", kListTextSize);
    if (!IsPlainAddress(moderator)) {
        LocalLog("[%s] List %s: the message of %s is not forwarded: the list has no usable Moderator\n", tag,
                 name.c_str(), sender.c_str());
        return;
    }
    const std::string listDir = ListDirectoryPath(name);
    const std::string messagePath = message->messagePath;
    const std::string queueDir = messagePath.substr(0, messagePath.rfind('/') + 1);
    const std::string base = EntryBaseName(messagePath.substr(messagePath.rfind('/') + 1));
    const std::string recipients = "Message-ID: <" + message->messageId + ">\nReturn-path: " +
                                   RequestAddressFor(name, message->recipient) + "\nRecipient: " + moderator + "\n";

    ListDirectoryGuard guard(listDir, {});
    if (!guard.held()) {
        LocalLog("[%s] List %s: the message of %s is not forwarded: %s cannot be locked (%lu)\n", tag, name.c_str(),
                 sender.c_str(), listDir.c_str(), static_cast<unsigned long>(guard.error()));
        return;
    }
    for (int k = 1; k <= kMaxModeratorCopies; ++k) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-T%04d", k);
        const std::string entry = base + suffix;
        if (NameTaken(listDir, entry) || NameTaken(queueDir, entry)) {
            continue;
        }
        if (PublishQueueEntryFromFile(listDir + entry, messagePath.c_str(), recipients)) {
            LocalLog("[%s] List %s: the message of %s is queued for the moderator %s as %s\n", tag, name.c_str(),
                     sender.c_str(), moderator.c_str(), (listDir + entry).c_str());
            return;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    LocalLog("[%s] List %s: the message of %s could not be queued for the moderator (%lu)\n", tag, name.c_str(),
             sender.c_str(), static_cast<unsigned long>(GetLastError()));
}
