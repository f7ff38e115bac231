// Finding mailing lists in the registry for the account manager: the
// existence test of the account dialog and the chunked loader of a
// domain's "MList" node (rows or export lines).
#include <cstring>
#include <strings.h>

#include "common/scramble/scramble.h"
#include "common/listrecord/listsettings.h"
#include "common/regvalue/keyexists.h"
#include "platform/registry/registry.h"

namespace {

// Answers whether a name is a mailing list, and walks the lists key in chunks to give rows or
// tab-separated export lines. GetMailingLists keeps its place in the caller's position, filters
// names with BelongsTo and, when exporting, reads a list's settings and turns them into text with
// ListExportLine. IsMailingList works apart from that walk and only tests whether a key exists.
constexpr char kRequestSuffix[] = "-request";
constexpr size_t kRequestSuffixLen = sizeof kRequestSuffix - 1;

// A name without "@" belongs to every domain; otherwise the part after the first "@" must equal
// the domain, ignoring case.
bool BelongsTo(const char* listName, const std::string& domain)
{
    const char* at = std::strchr(listName, '@');
    return !at || strcasecmp(at + 1, domain.c_str()) == 0;
}

} // namespace

int IsMailingList(const char* name, const char* domain)
{
    if (!name) {
        return 0;
    }
    std::string list = name;
    // A "\" would reach into a list's subkeys ("team\Members") or elsewhere.
    if (list.empty() || list.find('\\') != std::string::npos) {
        return 0;
    }
    // The size comparison is strict, so a name that is only "-request" is kept instead of becoming
    // empty; "team-request" becomes "team".
    if (list.size() > kRequestSuffixLen &&
        strcasecmp(list.c_str() + list.size() - kRequestSuffixLen, kRequestSuffix) == 0) {
        list.resize(list.size() - kRequestSuffixLen);
    }
    std::string base = std::string(LISTS_KEY) + "\\" + list;
    if (domain && *domain && KeyExists(base + "@" + domain)) {
        return 1;
    }
    return KeyExists(base) ? 1 : 0;
}

std::string ListExportLine(const std::string& listName, const CListSettings& s)
{
    std::string password = DecodeScrambledText(s.password);
    std::string line;
    const std::string* texts[] = {&listName, &password, &s.subjectTag, &s.saveFolder,
                                  &s.moderator, &s.bouncesTo, &s.addIn};
    for (const std::string* text : texts) {
        line += *text;
        line += '\t';
    }
    // The casts keep a negative setting within 32 bits: -1 is printed as 4294967295.
    const unsigned long numbers[] = {
        static_cast<DWORD>(s.noFrom),       static_cast<DWORD>(s.replyTo),      static_cast<DWORD>(s.extendHeader),
        s.counter,                          static_cast<DWORD>(s.save),         static_cast<DWORD>(s.bounceAction),
        static_cast<DWORD>(s.moderateJoin), static_cast<DWORD>(s.moderateLeave), static_cast<DWORD>(s.whoCanPost),
        static_cast<DWORD>(s.noReply),      static_cast<DWORD>(s.equalDivision), s.divisionNumber,
    };
    for (size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) {
        line += std::to_string(numbers[i]);
        line += i + 1 < sizeof numbers / sizeof numbers[0] ? '\t' : '\n';
    }
    return line;
}

// A chunk counts the keys looked at, so it may yield fewer than kListsPerLoad lists, even none,
// while *more stays 1. The caller repeats with the same position until *more is 0; when the keys
// end exactly with a chunk, that takes one extra call.
void GetMailingLists(const ListNode& node, std::vector<ListRow>* rows, FILE* exportFile, int* position,
                     int* count, int*, int* more)
{
    *more = 1;
    HKEY lists = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, LISTS_KEY "\\", 0, KEY_READ, &lists) != ERROR_SUCCESS) {
        *more = 0;
        return;
    }
    for (int i = 0; i < kListsPerLoad; ++i) {
        char name[256];
        DWORD chars = sizeof name;
        if (RegEnumKeyEx(lists, static_cast<DWORD>(*position), name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            *more = 0;
            break;
        }
        *more = 1;
        // Advanced before the filter, so that a key of another domain is not met again in the next
        // chunk.
        ++*position;
        if (!BelongsTo(name, node.domain)) {
            continue;
        }
        ++*count;
        if (!exportFile) {
            if (rows) {
                rows->push_back({static_cast<int>(rows->size()), node.kind, name});
            }
            continue;
        }
        CListSettings settings = ReadListSettings(ListKeyPath(name).c_str());
        std::string line = ListExportLine(name, settings);
        std::fwrite(line.data(), 1, line.size(), exportFile);
    }
    RegCloseKey(lists);
}
