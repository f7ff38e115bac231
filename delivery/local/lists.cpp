// Mailing-list lookups of the delivery agent (see lists.h).
#include "delivery/local/lists.h"

#include "delivery/local/locallog.h"
#include "delivery/local/regkeys.h"
#include "delivery/spool/agentstate.h"

#include "common/regvalue/regvalue.h"
#include "platform/base/asciicase.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// Answers list questions from registry subkeys: which names are lists, who belongs to them and
// whether a sender may post. ListTest ties the lookups together: it resolves the recipient with
// FindListAddress, lets request addresses through, then reads the list's values and judges the
// sender, using IsListMember where membership counts. No lookup result is kept between calls. The
// shared state is the moderation handler, held in an atomic so that it can be installed while
// other threads run checks.
std::atomic<ModerationHandler> moderationHandler{nullptr};

// The request address of a list key name: its local part, "-request", and
// "@" with the key's domain when it has one.
std::string RequestAddress(const std::string& keyName)
{
    std::size_t at = keyName.find('@');
    if (at == std::string::npos) {
        return keyName + "-request";
    }
    // The suffix goes before the "@": "news@d" becomes "news-request@d".
    return keyName.substr(0, at) + "-request" + keyName.substr(at);
}

// A sender written as "<a@b>" compares as "a@b".
std::string StripBrackets(const std::string& sender)
{
    // The null sender "<>" is two characters long and becomes an empty string, which ListTest
    // takes for neither a member nor the moderator.
    if (sender.size() >= 2 && sender.front() == '<' && sender.back() == '>') {
        return sender.substr(1, sender.size() - 2);
    }
    return sender;
}

// Takes the text between the first "<" and the next ">", so "Some Name <a@d>" gives "a@d". A key
// without "<" is used whole, and without a closing ">" the rest of the key is taken.
std::string MemberAddress(const std::string& memberKey)
{
    std::size_t open = memberKey.find('<');
    if (open == std::string::npos) {
        return memberKey;
    }
    std::size_t close = memberKey.find('>', open + 1);
    return memberKey.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c = "")
{
    // This call only measures the text. A format with two %s works too, because snprintf ignores
    // surplus arguments.
    int n = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str());
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    // The extra byte is for the NUL, which lands on the string's own terminator.
    std::snprintf(out.data(), out.size() + 1, format, a.c_str(), b.c_str(), c.c_str());
    return out;
}

} // namespace

void SetModerationHandler(ModerationHandler handler) { moderationHandler.store(handler); }

int IsMailingList(const std::string& listsKey, const std::string& name)
{
    std::string keyName = name;
    std::size_t request = name.find("-request");
    if (request != std::string::npos) {
        keyName = name.substr(0, request);
        std::size_t at = name.find('@', request);
        if (at != std::string::npos) {
            keyName += name.substr(at);
        }
    }
    const std::string path = listsKey + "\\" + keyName;
    ConsoleTrace("Get Mailing List = %s\n", path.c_str());
    // An empty key name, as left by "-request" alone, would point at the lists key itself, and a
    // backslash could reach a subkey such as "x\Members".
    if (keyName.empty() || keyName.find('\\') != std::string::npos) {
        return 0;
    }
    return KeyExists(path) ? 1 : 0;
}

int FindListAddress(const std::string& listsKey, const std::string& address, int* isRequest)
{
    std::vector<std::string> keys;
    if (!ListSubkeys(listsKey, &keys, 3)) {
        return 0;
    }
    for (const std::string& keyName : keys) {
        if (EqualsNoCase(address, keyName)) {
            return 1;
        }
        if (EqualsNoCase(address, RequestAddress(keyName))) {
            if (isRequest) {
                *isRequest = 1;
            }
            return 1;
        }
    }
    return 0;
}

int IsListRecipient(const std::string& listsKey, std::string* address)
{
    const std::string localPart = address->substr(0, address->find('@'));
    std::vector<std::string> keys;
    if (!ListSubkeys(listsKey, &keys)) {
        return 0;
    }
    for (const std::string& keyName : keys) {
        if (EqualsNoCase(keyName, *address) || EqualsNoCase(keyName, localPart)) {
            return 1;
        }
        const std::string request = RequestAddress(keyName);
        if (EqualsNoCase(request, *address) || EqualsNoCase(request, localPart)) {
            *address = keyName;
            return 1;
        }
    }
    return 0;
}

int IsListMember(const std::string& listsKey, const std::string& address, const std::string& listName)
{
    std::string key = listsKey + "\\" + listName;
    if (!IsMailingList(listsKey, listName)) {
        std::size_t at = key.find('@');
        if (at != std::string::npos) {
            key.resize(at);
        }
    }
    std::vector<std::string> members;
    if (!ListSubkeys(key + "\\Members", &members)) {
        return 0;
    }
    for (const std::string& member : members) {
        if (EqualsNoCase(MemberAddress(member), address)) {
            return 1;
        }
    }
    return 0;
}

int ListTest(const std::string& listsKey, const std::string& sender, const std::string& localPart,
             const char* domain, std::string* errorText, int* isList, int* noReport, const DeliveryContext* message)
{
    int isRequest = 0;
    std::string matched;
    if (domain) {
        matched = localPart + "@" + domain;
        if (!FindListAddress(listsKey, matched, &isRequest)) {
            matched.clear();
        }
    }
    if (matched.empty()) {
        if (!FindListAddress(listsKey, localPart, &isRequest)) {
            return 0;
        }
        matched = localPart;
    }
    if (isRequest) {
        return 1;
    }
    *isList = 1;
    std::string key = listsKey + "\\" + matched;
    if (!KeyExists(key)) {
        key.resize(key.find('@') == std::string::npos ? key.size() : key.find('@'));
    }
    const DWORD noReply = ReadNumber(key, "NoReply", 0);
    if (noReport) {
        *noReport = static_cast<int>(noReply);
    }
    const DWORD whoCanSend = ReadNumber(key, "WhoCanSend", 1);
    const std::string from = StripBrackets(sender);
    const std::string moderator = RegReadText(key.c_str(), "Moderator", "", kListTextSize);
    const bool isModerator = !from.empty() && EqualsNoCase(from, moderator);
    if (whoCanSend == 1) {
        if ((!from.empty() && IsListMember(listsKey, from, matched)) || isModerator) {
            return 1;
        }
        *errorText = Format("'%s' is not a member or moderator of the '%s' list.\n"
                            "Sorry, only list members and the moderator may send mail to this list.\n"
                            "You can join the list by sending a reply to this message, with \n"
                            "SUBSCRIBE %s in the message body.\n",
                            sender, matched, matched);
        return 0;
    }
    if (whoCanSend == 3) {
        if (isModerator) {
            return 1;
        }
        *errorText = Format("'%s' is not the moderator of the '%s' list.\n"
                            "Sorry, only the moderator may send mail to this list.\n"
                            "Your message has been forwarded to the moderator.\n",
                            sender, matched);
        if (ModerationHandler handler = moderationHandler.load()) {
            handler(from, matched, message);
        } else {
            LocalLog("List %s: the message of %s awaits moderation; no moderation hand-off is installed\n",
                     matched.c_str(), sender.c_str());
        }
        return 0;
    }
    return 1;
}
