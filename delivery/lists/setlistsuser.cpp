// SetListsUser (see setlistsuser.h).
#include "delivery/lists/setlistsuser.h"

#include "delivery/local/aliases.h"
#include "delivery/local/regkeys.h"
#include "delivery/spool/agentstate.h"
#include "delivery/spool/entrynames.h"

#include "platform/base/asciicase.h"
#include "platform/files/files.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>

namespace {

// Turns the member subkeys of a list into the recipient lists of its distribution chunks, held in
// memory. SetListsUser enumerates the keys, strips each to its address, maps it through the
// aliases, drops unfileable and repeated addresses, and hands the rest one at a time to a
// Division. The Division spreads them either round robin or by domain, and gives them up in
// chunk-name order through Take, which moves its contents out and so must come once, after the
// last File. ChooseDomainIndex picks the file within a domain from a logical clock, so no file is
// touched here.
bool HasControlCharacter(const std::string& text)
{
    // The loop variable is unsigned so that bytes from 0x80 up do not turn negative where char is
    // signed; they would then compare below 0x20 and every non-ASCII address would be refused.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) {
            return true;
        }
    }
    return false;
}

// A recipient line is cut at its first blank when read, and a line end
// would start another line: such an address is never filed.
bool IsFileableAddress(const std::string& address)
{
    return !address.empty() && address.find(' ') == std::string::npos && !HasControlCharacter(address);
}

// The chunk files of one domain: their last-write times in the order the
// indexes were made, and the recipients of each.
struct DomainFiles {
    std::string text; // the domain text of the first member filed
    std::vector<std::uint64_t> lastWrites;
    std::vector<std::vector<std::string>> recipients;
};

// Collects filed addresses in one of two modes fixed at construction: a non-zero maxDivide_ uses
// only equal_ and position_, zero uses the domain map, the clock and the overflow list.
class Division {
public:
    Division(unsigned maxDivide, unsigned domainDivide)
        : maxDivide_(std::min(maxDivide, kMaxListChunks)), domainDivide_(domainDivide)
    {
    }

    // Expects an address already checked and not filed before; skipped members never get here, so
    // they do not advance position_ and the equal chunks stay within one member of each other.
    void File(const std::string& address)
    {
        if (maxDivide_ != 0) {
            // With maxDivide_ 3, seven members go to chunks 0, 1, 2, 0, 1, 2, 0. The vector grows
            // only when a chunk gets its first member, so two members with maxDivide_ 3 make two
            // chunks and no empty one.
            std::size_t chunk = position_++ % maxDivide_;
            if (chunk >= equal_.size()) {
                equal_.resize(chunk + 1);
            }
            equal_[chunk].push_back(address);
            return;
        }
        const std::string text = ChunkDomainText(address);
        // The key is folded so that "@A.example" and "@a.example" share their files, while text
        // keeps the spelling met first for the chunk name.
        DomainFiles& files = domains_[FoldLower(text)];
        if (files.text.empty()) {
            files.text = text;
        }
        unsigned index = ChooseDomainIndex(files.lastWrites, domainDivide_);
        // An index equal to the size asks for a new file; lastWrites and recipients must grow
        // together, as one index serves both.
        if (index == files.lastWrites.size()) {
            if (fileCount_ >= kMaxListChunks) {
                // No more chunk files: the domain's last one, or the last
                // chunk of all for a domain that has none.
                if (files.lastWrites.empty()) {
                    // The domain keeps no file of its own, so the address waits until Take knows
                    // which chunk sorts last.
                    overflow_.push_back(address);
                    return;
                }
                index = static_cast<unsigned>(files.lastWrites.size() - 1);
            } else {
                files.lastWrites.push_back(0);
                files.recipients.emplace_back();
                ++fileCount_;
            }
        }
        // The clock is shared by all domains, but times are compared only within one domain, where
        // a larger value simply means a later append.
        files.lastWrites[index] = ++clock_;
        files.recipients[index].push_back(address);
    }

    // The chunks in the order of their names.
    void Take(ListChunks* chunks)
    {
        if (maxDivide_ != 0) {
            chunks->recipients = std::move(equal_);
            return;
        }
        // Holds pointers into domains_, which must not change until the lists have been moved out
        // below.
        std::vector<std::pair<std::string, std::vector<std::string>*>> named;
        for (auto& [key, files] : domains_) {
            for (std::size_t i = 0; i < files.recipients.size(); ++i) {
                char index[32];
                std::snprintf(index, sizeof index, "-%03lu", static_cast<unsigned long>(i));
                named.emplace_back(files.text + index, &files.recipients[i]);
            }
        }
        std::stable_sort(named.begin(), named.end(),
                         [](const auto& a, const auto& b) { return FoldedNameLess(a.first, b.first); });
        for (auto& [name, recipients] : named) {
            chunks->recipients.push_back(std::move(*recipients));
        }
        // Overflow is filled only once fileCount_ has reached the limit, so there is then a last
        // chunk to append to.
        if (!overflow_.empty() && !chunks->recipients.empty()) {
            auto& last = chunks->recipients.back();
            last.insert(last.end(), overflow_.begin(), overflow_.end());
        }
    }

private:
    unsigned maxDivide_;
    unsigned domainDivide_;
    std::size_t position_ = 0; // filed members so far
    std::vector<std::vector<std::string>> equal_;
    // Each append is later than the one before, as on a file system that
    // keeps fine write times.
    std::uint64_t clock_ = 0;
    std::size_t fileCount_ = 0;
    std::map<std::string, DomainFiles> domains_;
    std::vector<std::string> overflow_;
};

} // namespace

std::string MemberKeyAddress(const std::string& memberKey)
{
    std::size_t open = memberKey.find('<');
    if (open == std::string::npos) {
        return memberKey;
    }
    std::size_t close = memberKey.find('>', open + 1);
    return memberKey.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

// The domain starts after the first "@", so a second one stays in the domain text; "m" and "m@"
// both count as having no domain.
std::string ChunkDomainText(const std::string& address)
{
    std::size_t at = address.find('@');
    if (at == std::string::npos || at + 1 == address.size()) {
        return "@localhost";
    }
    const std::string domain = address.substr(at + 1);
    if (!IsValidDomainName(domain) || HasControlCharacter(domain) || domain.size() > 200) {
        return "@baddomain";
    }
    return "@" + domain;
}

// With domainDivide 3 and rising times the files are used in turn: {1,2,3} has no drop and gives
// 0, then {4,2,3} gives 1, {4,5,3} gives 2, and {4,5,6} gives 0 again.
unsigned ChooseDomainIndex(const std::vector<std::uint64_t>& lastWrites, unsigned domainDivide)
{
    if (domainDivide <= 1) {
        return 0;
    }
    if (lastWrites.size() < domainDivide) {
        return static_cast<unsigned>(lastWrites.size());
    }
    for (unsigned i = 1; i < domainDivide; ++i) {
        if (lastWrites[i] < lastWrites[i - 1]) {
            return i;
        }
    }
    if (lastWrites[domainDivide - 1] < lastWrites[0]) {
        return domainDivide - 1;
    }
    return 0;
}

int SetListsUser(const std::string& membersKey, DeliveryContext* context, unsigned maxDivide, unsigned domainDivide,
                 ListChunks* chunks, LONG* status)
{
    const char* tag = context->logTag.c_str();
    SenderLogf("%s:Start SetListsUser:\n", tag);
    chunks->recipients.clear();
    std::vector<std::string> members;
    LONG rc = ERROR_SUCCESS;
    const bool opened = ListSubkeys(membersKey, &members, 3, &rc);
    // Logs success when the key opened even if the enumeration failed later; rc still carries that
    // failure and ends the call below.
    SenderLogf("%s:SetListsUser->RegOpenKeyEx:retCode=%ld\n", tag, static_cast<long>(opened ? ERROR_SUCCESS : rc));
    *status = rc;
    if (rc != ERROR_SUCCESS) {
        SenderLogf("%s:End SetListsUser:sts=%d\n", tag, 0);
        return 0;
    }
    Division division(maxDivide, domainDivide);
    const AliasTable aliases(kAliasesKey);
    std::unordered_set<std::string> filed;
    int position = 0;
    for (const std::string& member : members) {
        SenderLogf("%s:[%8d] SetListsUser->RegEnumKey:retCode=%ld, mName=%s\n", tag, position++, 0L, member.c_str());
        ConsoleTrace("Check To: address = %s\n", member.c_str());
        std::string address = MemberKeyAddress(member);
        // An alias may itself be written with a name and brackets, so its result is stripped like
        // a key.
        if (aliases.Apply(&address)) {
            address = MemberKeyAddress(address);
            ConsoleTrace("\t-> aliases = %s\n", address.c_str());
        }
        if (!IsFileableAddress(address)) {
            SenderLogf("%s:SetListsUser:member %s skipped: its address is empty or holds a blank or a control "
                       "character\n",
                       tag, member.c_str());
            continue;
        }
        // Checked after the aliases, so two members mapped to one address are filed once. Case is
        // ignored across the whole address, and the first spelling is kept.
        if (!filed.insert(FoldLower(address)).second) {
            continue;
        }
        context->recipient = address;
        SenderLogf("%s:SetListsUser->SetRCPFile:%s\n", tag, address.c_str());
        division.File(address);
    }
    division.Take(chunks);
    const int result = static_cast<int>(chunks->recipients.size());
    SenderLogf("%s:End SetListsUser:sts=%d\n", tag, result);
    return result;
}
