// CheckLocalRecipient (see recipient.h). The account test asks the account
// store for the local groups of the account named by the whole local part
// (every group, however many), then the list test decides what the account
// test did not accept. An address that a list takes is always given the
// list test, even when an account has the same name, since delivery sends
// it to the list.
#include "delivery/local/recipient.h"

#include "delivery/local/lists.h"
#include "delivery/local/locallog.h"
#include "delivery/local/regkeys.h"
#include "delivery/spool/agentstate.h"

#include "platform/accounts/accounts.h"
#include "platform/base/asciicase.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The local groups of `user` (also those held through other groups);
// false when the query fails.
bool LocalGroupsOf(const LocalConfig& config, const std::string& user, std::vector<std::string>* groups,
                   NET_API_STATUS* status)
{
    std::string server;
    if (!config.membership.empty()) {
        LPBYTE dc = nullptr;
        if (NetGetAnyDCName(nullptr, config.membership.c_str(), &dc) == NERR_Success && dc) {
            server = reinterpret_cast<const char*>(dc);
        }
        if (dc) {
            NetApiBufferFree(dc);
        }
    }
    const char* target = server.empty() ? nullptr : server.c_str();
    DWORD lengths[2] = {1024, MAX_PREFERRED_LENGTH};
    for (DWORD length : lengths) {
        LPBYTE buffer = nullptr;
        DWORD read = 0;
        DWORD total = 0;
        *status = NetUserGetLocalGroups(target, user.c_str(), 0, LG_INCLUDE_INDIRECT, &buffer, length, &read, &total);
        if (*status == ERROR_MORE_DATA && length != MAX_PREFERRED_LENGTH) {
            if (buffer) {
                NetApiBufferFree(buffer);
            }
            continue;
        }
        if (*status != NERR_Success) {
            if (buffer) {
                NetApiBufferFree(buffer);
            }
            return false;
        }
        auto* entries = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buffer);
        for (DWORD i = 0; i < read; ++i) {
            groups->emplace_back(entries[i].lgrui0_name ? entries[i].lgrui0_name : "");
        }
        NetApiBufferFree(buffer);
        return true;
    }
    return false;
}

// The group rule: a member of MailGroup (exact) that, when bound to domain
// groups (any group name with a "."), holds the group of the address's
// domain (without case); an address without domain passes.
bool AcceptedByGroups(const LocalConfig& config, const std::vector<std::string>& groups, const char* domain)
{
    bool mailUser = false;
    bool bound = false;
    bool domainGroup = false;
    for (const std::string& group : groups) {
        if (group == config.mailGroup) {
            ConsoleTrace("%s == %s match!!\n", group.c_str(), config.mailGroup.c_str());
            mailUser = true;
        } else {
            ConsoleTrace("%s == %s unmatch\n", group.c_str(), config.mailGroup.c_str());
        }
        if (group.find('.') != std::string::npos) {
            bound = true;
            if (domain && EqualsNoCase(group, domain)) {
                ConsoleTrace("%s == %s match!!\n", group.c_str(), domain);
                domainGroup = true;
            } else if (domain) {
                ConsoleTrace("%s == %s unmatch\n", group.c_str(), domain);
            }
        }
    }
    return mailUser && (!bound || !domain || domainGroup);
}

} // namespace

bool IsSafeLocalPart(const std::string& localPart)
{
    if (localPart.empty() || localPart == "." || localPart == "..") {
        return false;
    }
    for (unsigned char c : localPart) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

std::string LocalUserRefusal(const std::string& address)
{
    return " Your message has encountered delivery problems to local user.\n> (Originally addressed to " + address +
           ")\n";
}

int CheckLocalRecipient(const std::string& sender, const std::string& recipient, std::string* errorText,
                        int* isList, int* noReport, const LocalConfig& config, const DeliveryContext* message)
{
    errorText->clear();
    *isList = 0;
    ConsoleTrace("Check To: address = %s\n", recipient.c_str());
    const std::size_t at = recipient.find('@');
    const std::string localPart = recipient.substr(0, at);
    const std::string domainText = at == std::string::npos ? std::string() : recipient.substr(at + 1);
    const char* domain = at == std::string::npos ? nullptr : domainText.c_str();

    if (!IsSafeLocalPart(localPart)) {
        LocalLog("CheckLocalRecipient: refused local part of %s (empty, \".\", \"..\", a slash, a backslash or a "
                 "control character)\n",
                 recipient.c_str());
        *errorText = LocalUserRefusal(recipient);
        return 0;
    }

    std::vector<std::string> groups;
    NET_API_STATUS status = 0;
    bool found = LocalGroupsOf(config, localPart, &groups, &status);
    ConsoleTrace("user check status(1) = %sfound local group (%d)\n", found ? "" : "not ", static_cast<int>(status));
    if (found && AcceptedByGroups(config, groups, domain)) {
        std::string copy = recipient;
        if (!IsListRecipient(config.listsKey, &copy)) {
            return 1;
        }
    }

    int result = ListTest(config.listsKey, sender, localPart, domain, errorText, isList, noReport, message);
    ConsoleTrace("user check status(2) = %sfound Lists\n", result || *isList ? "" : "not ");
    if (result == 0 && errorText->empty()) {
        *errorText = LocalUserRefusal(recipient);
    }
    return result;
}
