// The chunked loaders of the account view's rows: the accounts of a
// domain from the members of MailGroup, the domain's mailing lists, and
// the trace file the account loader writes while UserManagerLog is on.
#include "manager/core/accountloader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/mailboxdir/mailboxdir.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/winaccount.h"
#include "manager/core/aliascommands.h"
#include "manager/core/listcolumns.h"
#include "platform/accounts/accounts.h"
#include "platform/base/asciicase.h"
#include "platform/base/root.h"
#include "platform/files/files.h"

namespace {

constexpr DWORD kMemberPageBytes = 2048;
// Accounts a call hands over at least (whole pages): more on the first
// calls of a load, so the list fills quickly, then a few at a time so the
// progress window moves.
constexpr int kFirstFloor = 16;
constexpr int kLaterFloor = 3;
constexpr mode_t kManagerLogMode = 0640;

// A trace line when the switch was on at the start of the call.
void Trace(bool on, const char* format, ...)
{
    if (!on) {
        return;
    }
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    WriteManagerLog(line);
}

const char* ServerArg(const std::string& server)
{
    return server.empty() ? nullptr : server.c_str();
}

// The row of a taken member with what the store and the per-user files say.
CAccountRecord ReadAccountRow(bool trace, const ManagerDocument& doc, const std::string& kind,
                              const std::string& account, const std::string& domain)
{
    CAccountRecord row;
    row.index = doc.RowCount();
    row.kind = kind;
    row.name = account;
    row.password = kUnchangedPassword;
    row.domain = domain;
    UserQuery2(doc.membership.c_str(), account.c_str(), &row.secondText, &row.home);
    row.home = ShownHome(row.home);
    Trace(trace, "account=%s:UserQuery2() End", account.c_str());
    UserFileState state;
    CheckUserFile(account.c_str(), &state);
    SetRowFlags(row, state);
    Trace(trace, "account=%s:CheckUserFile() End", account.c_str());
    return row;
}

} // namespace

void WriteManagerLog(const char* text)
{
    std::string path = ZovPath("etc/zov/manager.log");
    std::string line = std::string(text ? text : "") + "\n";
    int fd = OpenFileNoFollow(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL, kManagerLogMode);
    if (fd < 0) {
        fd = OpenFileNoFollow(path.c_str(), O_WRONLY | O_APPEND);
    }
    if (fd < 0) {
        return;
    }
    // One write a line: lines of concurrent writers never interleave.
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

std::string AccountExportLine(const CAccountRecord& row)
{
    std::string line;
    // A tab or line end inside a text would split the record, and an
    // import would read a line of the attacker's making: blanks instead.
    auto field = [&line](const std::string& text) {
        for (char c : text) {
            line += c == '\t' || c == '\r' || c == '\n' ? ' ' : c;
        }
        line += '\t';
    };
    field(row.name);
    field(kUnchangedPassword);
    field(row.secondText);
    field(row.domain);
    field(row.home);
    field(row.firstPasswordFile ? "1" : "0");
    field(row.secondPasswordFile ? "1" : "0");
    field(std::to_string(row.boxLimit));
    field(row.pop3Off ? "0" : "1");
    line += row.imap4Off ? "0" : "1";
    line += '\n';
    return line;
}

int GetAccountLocalGroups(const char* controller, const char* account, std::vector<std::string>* groups)
{
    groups->clear();
    std::string name = CutChars(account, kMaxAccountTextChars);
    LPBYTE buf = nullptr;
    DWORD read = 0;
    DWORD total = 0;
    // Every group, however many: a list cut short could hide the domain
    // group and put the account in every domain.
    NET_API_STATUS status = NetUserGetLocalGroups(controller && *controller ? controller : nullptr, name.c_str(), 0,
                                                  LG_INCLUDE_INDIRECT, &buf, MAX_PREFERRED_LENGTH, &read, &total);
    if (status == 0 && buf) {
        auto* entries = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(buf);
        for (DWORD i = 0; i < read; ++i) {
            groups->emplace_back(entries[i].lgrui0_name ? entries[i].lgrui0_name : "");
        }
    }
    NetApiBufferFree(buf);
    return static_cast<int>(status);
}

int IsUserInDomainGroup(const char* controller, std::string* domain, const char* account)
{
    std::vector<std::string> groups;
    if (GetAccountLocalGroups(controller, account, &groups) != 0) {
        return 0;
    }
    bool marked = false;
    for (const std::string& g : groups) {
        marked = marked || IsDomainGroupName(g);
    }
    if (!marked) {
        if (groups.empty()) {
            return 0;
        }
        domain->clear();
        return 1;
    }
    for (const std::string& g : groups) {
        if (IsDomainGroupName(g) && EqualsNoCase(g, *domain)) {
            return 1;
        }
    }
    return 0;
}

int GetWinUserList(int slot, ManagerDocument& doc, FILE* exportFile, int* position, int* count, int* total,
                   int* more)
{
    bool trace = RegReadDwordRoot(nullptr, MAILBOX_SETTINGS_KEY, "UserManagerLog", 0) != 0;
    Trace(trace, "GetWinUserList() Start. PDC=%s,LocalGroup=%s", doc.membership.c_str(), doc.mailGroup.c_str());
    *count = 0;
    if (slot < 0 || slot >= static_cast<int>(doc.nodes.size())) {
        return ERROR_INVALID_PARAMETER;
    }
    const CDomainNode node = doc.nodes[slot];
    std::string controller = WinAccountTarget(doc.membership.c_str());
    std::string group = CutChars(doc.mailGroup.c_str(), kMaxAccountTextChars);
    int floor = *position < kFirstFloor ? kFirstFloor : kLaterFloor;
    NET_API_STATUS status;
    for (;;) {
        LPBYTE buf = nullptr;
        DWORD read = 0;
        DWORD pageTotal = 0;
        DWORD_PTR resume = static_cast<DWORD_PTR>(*more);
        status = NetLocalGroupGetMembers(ServerArg(controller), group.c_str(), 1, &buf, kMemberPageBytes, &read,
                                         &pageTotal, &resume);
        Trace(trace, "nr=%ld,total=%ld,reshandle=%ld", static_cast<long>(read), static_cast<long>(pageTotal),
              static_cast<long>(resume));
        if (status != 0 && status != ERROR_MORE_DATA) {
            NetApiBufferFree(buf);
            break;
        }
        *total = static_cast<int>(pageTotal);
        *more = static_cast<int>(resume);
        auto* members = reinterpret_cast<LOCALGROUP_MEMBERS_INFO_1*>(buf);
        for (DWORD i = 0; i < read; ++i) {
            std::string account = CutChars(members[i].lgrmi1_name, kMaxAccountTextChars);
            std::string domain = node.name;
            if (!IsUserInDomainGroup(controller.c_str(), &domain, account.c_str())) {
                Trace(trace, "\naccount=%s: unmach domain=%s", account.c_str(), domain.c_str());
                continue;
            }
            ++*count;
            Trace(trace, "\naccount=%s: mach domain=%s, read=%d", account.c_str(), domain.c_str(), *count);
            CAccountRecord row = ReadAccountRow(trace, doc, node.kind, account, domain);
            if (exportFile) {
                std::fputs(AccountExportLine(row).c_str(), exportFile);
            } else {
                doc.AppendRow(std::move(row));
            }
        }
        NetApiBufferFree(buf);
        if (status != ERROR_MORE_DATA || read == 0 || *count >= floor) {
            break;
        }
    }
    *position += *count;
    return static_cast<int>(status);
}

int GetMailingListRows(int slot, ManagerDocument& doc, FILE* exportFile, int* position, int* count, int* total,
                       int* more)
{
    if (slot < 0 || slot >= static_cast<int>(doc.nodes.size())) {
        *count = 0;
        *more = 0;
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<ListRow> lists;
    *count = 0;
    GetMailingLists(ListNode{doc.nodes[slot].name, kKindMList}, exportFile ? nullptr : &lists, exportFile, position,
                    count, total, more);
    for (const ListRow& list : lists) {
        CAccountRecord row;
        row.kind = list.kind;
        row.name = list.name;
        doc.AppendRow(std::move(row));
    }
    return 0;
}

int GetAliasesList(int slot, ManagerDocument& doc, FILE* exportFile, int* position, int* count, int* total,
                   int* more)
{
    if (slot < 0 || slot >= static_cast<int>(doc.nodes.size())) {
        *count = 0;
        *more = 0;
        return ERROR_INVALID_PARAMETER;
    }
    const CDomainNode node = doc.nodes[slot];
    LoadAliasChunk(node.name, node.kind, doc, exportFile, position, count, total, more);
    return 0;
}

RowLoader LoaderOfKind(const std::string& kind)
{
    if (kind == kKindUser) {
        return GetWinUserList;
    }
    if (kind == kKindAliases) {
        return GetAliasesList;
    }
    if (kind == kKindMList) {
        return GetMailingListRows;
    }
    return nullptr;
}

void SetRowFlags(CAccountRecord& row, const UserFileState& state)
{
    row.mailControl = state.controlMode;
    row.firstPasswordFile = state.firstPasswordFile;
    row.secondPasswordFile = state.secondPasswordFile;
    row.boxLimit = state.sizeLimit;
    row.pop3Off = state.pop3Off;
    row.imap4Off = state.imap4Off;
    row.sharedFolder = state.sharedFolder;
    row.sharedWritable = state.sharedWritable;
}
