// One mailing list's settings: the values of its key below
// SOFTWARE\KAVRO\NQT\Lists (the registry form) and the editor form the
// account manager holds while a list is edited or exported, the mappings
// between them, the reader and writer, the list-existence test and the
// chunked loader of a domain's lists.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/wintypes.h"

#define LISTS_KEY "SOFTWARE\\KAVRO\\NQT\\Lists"
#define LIST_SETTINGS_PARENT "SOFTWARE\\KAVRO\\NQT"
#define DELIVERY_AGENT_KEY "SYSTEM\\CurrentControlSet\\Services\\ZOVDS"

// Longest list name whose value writes still fit their key buffer.
constexpr size_t kMaxListNameChars = 53;
constexpr size_t kListTextBufferSize = 256;
// Lists handled by one call of GetMailingLists.
constexpr int kListsPerLoad = 100;

// The values of a list key as stored.
struct ListRegistryRecord {
    DWORD NoFrom = 0;
    DWORD ReplyTo = 1;
    DWORD ExtendHeader = 1;
    DWORD MlId = 0;
    std::string MlToken;
    DWORD ListSave = 0;
    std::string ListSaveFolder;
    std::string AutoModule;
    std::string ListPassword;
    DWORD BounceAction = 0;
    std::string BouncesTo;
    DWORD ModeratorControlJoin = 0;
    DWORD ModeratorControlLeave = 0;
    std::string Moderator;
    DWORD WhoCanSend = 2;
    DWORD NoReply = 0;
    DWORD MaxDivide = 0;
    DWORD DomainDivide = 2;
};

// Radio indexes of "Who can post:".
constexpr int kPostAnyone = 0;
constexpr int kPostMember = 1;
constexpr int kPostModerator = 2;

// The editor form.
struct CListSettings {
    int noFrom = 0;
    int replyTo = 1;
    int extendHeader = 1;
    DWORD counter = 0;
    std::string subjectTag;
    int save = 0;
    std::string saveFolder;
    std::string addIn;
    std::string password;
    int bounceAction = 0;
    std::string bouncesTo;
    int moderateJoin = 0;
    int moderateLeave = 0;
    std::string moderator;
    int whoCanPost = kPostAnyone;
    int noReply = 0;
    int equalDivision = 0;
    DWORD divisionNumber = 2;
};

// WhoCanSend 1, 2, 3 are the indexes 1, 0, 2; any other number is its own
// index, and back.
int WhoCanPostFromRegistry(DWORD whoCanSend);
DWORD WhoCanSendFromIndex(int whoCanPost);
CListSettings ListSettingsFromRegistry(const ListRegistryRecord& record);
ListRegistryRecord ListRegistryFromSettings(const CListSettings& settings);

// "SOFTWARE\KAVRO\NQT\Lists\<name>".
std::string ListKeyPath(const std::string& listName);

// The values of the list key (full path), each missing one its editor
// default; the division defaults come from the delivery agent's key
// (MaxDivide 0, DomainDivide 2).
ListRegistryRecord ReadListRecord(const char* listKeyPath);
CListSettings ReadListSettings(const char* listKeyPath);
// Writes the settings to the existing list key in the fixed order NoFrom,
// ReplyTo, ExtendHeader, MlId, MlToken, ListSave, ListSaveFolder,
// AutoModule, ListPassword, BounceAction, BouncesTo (when not empty),
// ModeratorControlJoin, ModeratorControlLeave, Moderator (when not
// empty), NoReply, WhoCanSend, MaxDivide, DomainDivide. The settings stay
// in editor form. Creates no key; silent on failure.
void WriteListSettings(const CListSettings& settings, const char* listKeyPath);
// Deletes the list's key with its Members and member keys, deepest first,
// in one registry transaction: all of it or nothing. ERROR_SUCCESS, or
// the error that kept the list.
long DeleteListKeys(const std::string& listName);

// Whether a list `name` exists for `domain`: "name@domain", else the bare
// "name" (only the latter for an empty domain). A name longer than eight
// characters ending in "-request" (any case) is looked up without it.
int IsMailingList(const char* name, const char* domain);

// One row of the account view for a list.
struct ListRow {
    int index = 0;
    std::string kind;
    std::string name;
};

// The node a load is for: the domain and the kind text of its "MList" node.
struct ListNode {
    std::string domain;
    std::string kind = "MList";
};

// One call of the chunked loader: at most kListsPerLoad list keys from
// `*position` on (the enumeration index kept by the caller). A list
// belongs to the node's domain when the part after its first "@" equals it
// without regard to case, or when it has no "@". Without an export file each
// list that belongs becomes a row (index = the row count); with one, one
// line of its settings in editor form, the password in plain text. `count`
// grows by the lists that belong; `more` ends as 0 once the enumeration
// is through (or the Lists key cannot be opened). `total` is left alone.
void GetMailingLists(const ListNode& node, std::vector<ListRow>* rows, FILE* exportFile, int* position,
                     int* count, int* total, int* more);

// The export line of one list (with its newline).
std::string ListExportLine(const std::string& listName, const CListSettings& settings);
