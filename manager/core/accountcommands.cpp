// The account commands of the "User" node (add, delete, update) over the
// account store and the per-user files, and the routing of the right
// pane's keys, double clicks and commands by the selected node's kind.
#include "manager/core/accountcommands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "common/editreg/registryroot.h"
#include "common/listrecord/listsettings.h"
#include "common/namecheck/namecheck.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/messageport.h"
#include "common/winaccount/winaccount.h"
#include "manager/core/accountloader.h"
#include "manager/core/aliascommands.h"
#include "manager/core/commands.h"
#include "manager/core/importexport.h"
#include "manager/core/listcolumns.h"
#include "manager/core/listcommands.h"
#include "manager/core/usercontrol.h"
#include "manager/core/usertools.h"
#include "platform/accounts/accounts.h"
#include "platform/base/asciicase.h"
#include "platform/base/decimal.h"
#include "platform/base/handle.h"
#include "platform/base/lasterror.h"

namespace {

constexpr char kCaption[] = "account";
constexpr char kAccountLimitKey[] = "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber";

constexpr int kAccountChars = 20;
constexpr int kPasswordChars = 14;
constexpr int kFullNameChars = 30;
constexpr int kHomeDirChars = 50;
constexpr int kDomainChars = 63;

void Say(const char* text)
{
    ManagerMessageBox(text, kCaption, MB_OK);
}

size_t CharCount(const std::string& text)
{
    size_t n = 0;
    for (unsigned char c : text) {
        n += (c & 0xC0) != 0x80;
    }
    return n;
}

bool WithinChars(const std::string& text, int limit)
{
    if (CharCount(text) <= static_cast<size_t>(limit)) {
        return true;
    }
    char message[64];
    std::snprintf(message, sizeof message, "Enter no more than %d characters.", limit);
    Say(message);
    return false;
}

// A box limit as typed: decimal digits only, at most 4294967295.
bool ParseBoxLimit(const std::string& text, unsigned* out)
{
    unsigned long long value = 0;
    if (!ParseDecimalField(text, 0xFFFFFFFFull, &value)) {
        return false;
    }
    *out = static_cast<unsigned>(value);
    return true;
}

bool CheckAuthPassword(const std::string& password)
{
    if (!WithinChars(password, kPasswordChars)) {
        return false;
    }
    if (password.empty()) {
        Say("The password is a blank.");
        return false;
    }
    return true;
}

// The text of the selected tree item ("" without one).
std::string SelectedText(const ManagerSession& s)
{
    const TreeItem* item = s.tree.Selected();
    return item ? item->text : std::string();
}

// The domain of the selected kind node. A domain itself (or nothing of a
// domain) selected: "Select domain." and false.
bool SelectedDomain(const ManagerSession& s, std::string* domain)
{
    const TreeItem* item = s.tree.Selected();
    if (!item || !item->parent || item->parent->text == kDomainListsRoot || !item->parent->parent) {
        Say("Select domain.");
        return false;
    }
    *domain = item->parent->text;
    return true;
}

// The selected row positions as flags over the current rows.
std::vector<bool> SelectedRowFlags(ManagerSession& s)
{
    std::vector<bool> flags(s.doc.rows.size(), false);
    for (int r : s.ui.SelectedRows()) {
        if (r >= 0 && r < s.doc.RowCount()) {
            flags[r] = true;
        }
    }
    return flags;
}

// The per-user files the dialog sets, then the row's flags as the files
// now say.
void WriteDialogFiles(CAccountRecord& row, const AccountDialogValues& v)
{
    unsigned limit = 0;
    ParseBoxLimit(v.boxLimit, &limit);
    SetPop3Off(row.name.c_str(), v.pop3Off ? 1 : 0);
    SetImap4Off(row.name.c_str(), v.imap4Off ? 1 : 0);
    WriteSharedFile(row.name.c_str(), v.sharedFolder.c_str(), v.sharedWritable ? 1 : 0);
    WriteSizeControl(row.name.c_str(), limit);
    UserFileState state;
    CheckUserFile(row.name.c_str(), &state);
    SetRowFlags(row, state);
}

// Puts the account into the domain's group, made when missing; the domain
// on success, else "".
std::string JoinDomainGroup(const std::string& membership, const std::string& account, const std::string& domain)
{
    if (GetLocalGroupInfo(membership.c_str(), domain.c_str()) != 0) {
        AddLocalGroup(membership.c_str(), domain.c_str(), domain.c_str());
    }
    return AddLocalGroupMember(membership.c_str(), account.c_str(), domain.c_str()) == 0 ? domain : std::string();
}

// Deletes the account of a row for the domain: only its membership when
// another domain's group holds it too, else its mailbox tree and then the
// account itself. When its groups cannot be read, only the membership
// goes: nothing is destroyed on a guess.
void DeleteAccountForDomain(const ManagerDocument& doc, const std::string& account, const std::string& domain)
{
    std::string controller = WinAccountTarget(doc.membership.c_str());
    std::vector<std::string> groups;
    bool elsewhere = true;
    if (GetAccountLocalGroups(controller.c_str(), account.c_str(), &groups) == 0) {
        elsewhere = false;
        for (const std::string& g : groups) {
            elsewhere = elsewhere || (IsDomainGroupName(g) && !EqualsNoCase(g, domain));
        }
    }
    if (elsewhere) {
        DeleteLocalGroupMember(doc.membership.c_str(), account.c_str(), domain.c_str());
        return;
    }
    DeleteMailDirectoryTree(account.c_str());
    DeleteWinUser(doc.membership.c_str(), account.c_str());
}

// The dialog's values preset from a row; the AUTH box from the files.
AccountDialogValues PresetFromRow(const CAccountRecord& row, bool authFile)
{
    AccountDialogValues v;
    v.account = row.name;
    v.password = row.password;
    v.fullName = row.secondText;
    v.homeDir = row.home;
    v.domain = row.domain;
    v.boxLimit = std::to_string(row.boxLimit);
    v.authFile = authFile;
    v.pop3Off = row.pop3Off != 0;
    v.imap4Off = row.imap4Off != 0;
    v.sharedFolder = row.sharedFolder;
    v.sharedWritable = row.sharedWritable != 0;
    return v;
}

const char* IfChanged(const std::string& typed, const std::string& old)
{
    return typed != old ? typed.c_str() : nullptr;
}

// One selected row through the dialog until it is stored or cancelled.
void UpdateRow(ManagerSession& s, int pos, const std::string& domain)
{
    ManagerDocument& doc = s.doc;
    for (;;) {
        CAccountRecord& row = doc.rows[pos];
        UserFileState state;
        bool oldAuth = CheckUserFile(row.name.c_str(), &state) != 0;
        SetRowFlags(row, state);
        AccountDialogValues v = PresetFromRow(row, oldAuth);
        if (!s.ui.RunAccountDialog(v, CheckAccountDialog)) {
            return;
        }
        if (!ValidateAccountName(v.account, ManagerMessagePort())) {
            continue;
        }
        if (v.password.empty()) {
            Say("The password is a blank.");
            continue;
        }
        // The old mailbox before the account changes: a rename or a new
        // home moves it, and afterwards the old path cannot be formed.
        std::string oldDir;
        ExpandMailboxDirFromRegistry(row.name.c_str(), &oldDir);
        if (SetWinUserInfo(doc.membership.c_str(), row.name.c_str(), IfChanged(v.account, row.name),
                           IfChanged(v.password, row.password), IfChanged(v.fullName, row.secondText),
                           IfChanged(v.homeDir, row.home)) != 0) {
            continue; // "It overlaps." has been shown
        }
        const std::string& name = v.account;
        if (!v.domain.empty() && EqualsNoCase(v.domain, domain)) {
            row.domain = AddLocalGroupMember(doc.membership.c_str(), name.c_str(), domain.c_str()) == 0 ? domain : "";
        } else {
            row.domain.clear();
        }
        CreateMailDirectory(name.c_str());
        std::string newDir;
        ExpandMailboxDirFromRegistry(name.c_str(), &newDir);
        if (!oldDir.empty() && !newDir.empty() && oldDir != newDir) {
            MoveMailDirectory(oldDir, newDir);
        }
        if (!oldAuth && v.authFile) {
            std::string password;
            if (s.ui.RunAuthFileDialog(&password, CheckAuthPassword)) {
                WritePasswordFile(name.c_str(), password.c_str());
            }
        } else if (oldAuth && !v.authFile) {
            DeletePasswordFile(name.c_str());
        } else if (oldAuth && v.authFile && v.password != row.password) {
            WritePasswordFile(name.c_str(), v.password.c_str());
        }
        row.name = name;
        row.secondText = v.fullName;
        row.home = ShownHome(v.homeDir);
        // The row never holds a password: a new one went to the store.
        row.password = kUnchangedPassword;
        WriteDialogFiles(row, v);
        s.ui.RefreshAccountRow(pos);
        return;
    }
}

UserToolSelection ToolSelection(ManagerSession& s)
{
    UserToolSelection selection;
    const TreeItem* item = s.tree.Selected();
    selection.domainSelected = item && item->parent && item->parent->text == kDomainListsRoot;
    for (int r : s.ui.SelectedRows()) {
        if (r >= 0 && r < s.doc.RowCount()) {
            selection.accounts.push_back(s.doc.rows[r].name);
        }
    }
    return selection;
}

// The node kind whose selection enables command `id`, or null.
const char* KindOfCommand(int id)
{
    switch (id) {
    case ID_ADD_USER:
    case ID_DELETE_USER:
    case ID_UPDATE_USER:
    case ID_IMPORT_USER:
    case ID_EXPORT_USER:
    case ID_EXPLORE:
    case ID_MAIL_CONTROL:
    case ID_EDIT_VIRUS_FILTER:
    case ID_EDIT_MAIL_FILTER:
        return kKindUser;
    case ID_ADD_ALIASES:
    case ID_DELETE_ALIASES:
    case ID_UPDATE_ALIASES:
    case ID_IMPORT_ALIASES:
    case ID_EXPORT_ALIASES:
        return kKindAliases;
    case ID_ADD_MLIST:
    case ID_DELETE_MLIST:
    case ID_UPDATE_MLIST:
    case ID_IMPORT_MLIST:
    case ID_EXPORT_MLIST:
        return kKindMList;
    default:
        return nullptr;
    }
}

// The add, delete and update commands of each kind, by key.
int CommandOfKey(const std::string& kind, ListKey key)
{
    static const struct {
        const char* kind;
        int add, remove, update;
    } table[] = {
        {kKindUser, ID_ADD_USER, ID_DELETE_USER, ID_UPDATE_USER},
        {kKindAliases, ID_ADD_ALIASES, ID_DELETE_ALIASES, ID_UPDATE_ALIASES},
        {kKindMList, ID_ADD_MLIST, ID_DELETE_MLIST, ID_UPDATE_MLIST},
    };
    for (const auto& entry : table) {
        if (kind == entry.kind) {
            switch (key) {
            case ListKey::Insert:
                return entry.add;
            case ListKey::Delete:
                return entry.remove;
            case ListKey::Enter:
                return entry.update;
            case ListKey::Other:
                return 0;
            }
        }
    }
    return 0;
}

} // namespace

// The account's spelling in the store; false when it has none.
bool StoredSpelling(const std::string& membership, const std::string& account, std::string* stored)
{
    std::string server = WinAccountTarget(membership.c_str());
    LPBYTE buf = nullptr;
    NET_API_STATUS status = NetUserGetInfo(server.empty() ? nullptr : server.c_str(), account.c_str(), 0, &buf);
    if (status == 0 && buf) {
        const char* name = reinterpret_cast<USER_INFO_0*>(buf)->usri0_name;
        *stored = name ? name : "";
    }
    NetApiBufferFree(buf);
    return status == 0;
}

// Whether `password` is the existing account's own: a batch logon with it
// succeeds, or fails only for want of the batch right.
bool PasswordOpensAccount(const std::string& membership, const std::string& account, const std::string& password)
{
    HANDLE token = nullptr;
    if (LogonUser(account.c_str(), membership.empty() ? nullptr : membership.c_str(), password.c_str(),
                  LOGON32_LOGON_BATCH, LOGON32_PROVIDER_DEFAULT, &token)) {
        CloseHandle(token);
        return true;
    }
    return GetLastError() == ERROR_LOGON_TYPE_NOT_GRANTED;
}

bool CheckAccountDialog(const AccountDialogValues& values)
{
    if (!WithinChars(values.account, kAccountChars) || !WithinChars(values.password, kPasswordChars) ||
        !WithinChars(values.fullName, kFullNameChars) || !WithinChars(values.homeDir, kHomeDirChars) ||
        !WithinChars(values.domain, kDomainChars)) {
        return false;
    }
    unsigned limit = 0;
    if (!ParseBoxLimit(values.boxLimit, &limit)) {
        Say("Enter a number from 0 to 4294967295.");
        return false;
    }
    return true;
}

void OnAddUser(ManagerSession& s)
{
    ManagerDocument& doc = s.doc;
    std::string domain;
    if (!SelectedDomain(s, &domain)) {
        return;
    }
    DWORD limit = RegReadDwordRoot(nullptr, kAccountLimitKey, domain.c_str(), 0);
    if (limit != 0 && static_cast<DWORD>(doc.RowCount()) >= limit) {
        Say("The number of the registration accounts exceeds limiting.");
        return;
    }
    AccountDialogValues v;
    v.boxLimit = "0";
    v.authFile = true;
    if (!s.ui.RunAccountDialog(v, CheckAccountDialog)) {
        return;
    }
    const std::string& account = v.account;
    if (IsMailingList(account.c_str(), domain.c_str())) {
        Say("It overlaps a mailing list account.");
        return;
    }
    if (doc.RowTableFull()) {
        Say("It is the limit of the registration.");
        return;
    }
    if (!ValidateAccountName(account, ManagerMessagePort())) {
        return;
    }
    if (v.password.empty()) {
        Say("The password is a blank.");
        return;
    }
    for (const CAccountRecord& row : doc.rows) {
        if (EqualsNoCase(row.name, account)) {
            Say("It overlaps.");
            return;
        }
    }
    // An account of another spelling would be adopted under the typed one;
    // only the stored spelling names the account, its paths and its mail.
    std::string stored;
    if (StoredSpelling(doc.membership, account, &stored) && stored != account) {
        Say("It overlaps.");
        return;
    }
    // An empty home leaves the store's default (and so a mailbox); an empty
    // text would store no home at all.
    NET_API_STATUS status = AddWinUser(doc.membership.c_str(), v.fullName.c_str(),
                                       v.homeDir.empty() ? nullptr : v.homeDir.c_str(), account.c_str(),
                                       v.password.c_str(), doc.mailGroup.c_str());
    bool adopted = status == NERR_UserExists;
    if (status != 0 && !adopted) {
        char message[96];
        std::snprintf(message, sizeof message, "The account could not be added (%lu).",
                      static_cast<unsigned long>(status));
        Say(message);
        return;
    }
    CAccountRecord row;
    row.kind = kKindUser;
    row.name = account;
    row.password = kUnchangedPassword;
    // An existing account is taken into the domain it is added to.
    if (adopted || EqualsNoCase(v.domain, domain)) {
        row.domain = JoinDomainGroup(doc.membership, account, domain);
    }
    // The store's texts: an adopted account keeps its own, a new one may
    // have the default home.
    UserQuery2(doc.membership.c_str(), account.c_str(), &row.secondText, &row.home);
    row.home = ShownHome(row.home);
    CreateMailDirectory(account.c_str());
    if (v.authFile && (!adopted || PasswordOpensAccount(doc.membership, account, v.password))) {
        WritePasswordFile(account.c_str(), v.password.c_str());
    }
    WriteDialogFiles(row, v);
    doc.AppendRow(std::move(row));
    s.ui.FillAccountList(doc.RowCount());
}

void OnDeleteUser(ManagerSession& s)
{
    ManagerDocument& doc = s.doc;
    std::string domain;
    if (!SelectedDomain(s, &domain)) {
        return;
    }
    if (ManagerMessageBox("Deletion OK?", kCaption, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        return;
    }
    std::vector<bool> selected = SelectedRowFlags(s);
    int n = doc.RowCount();
    s.ui.OpenProgress("Account is deleted....");
    s.ui.SetProgressRange(static_cast<uint32_t>(n));
    s.ui.BeginWaitCursor();
    int pos = 0;
    for (int original = 0; original < n; ++original) {
        if (selected[original]) {
            DeleteAccountForDomain(doc, doc.rows[pos].name, domain);
            doc.RemoveRow(pos);
            s.ui.DeleteListItem(pos);
        } else {
            ++pos;
        }
        s.ui.SetProgressPos(static_cast<uint32_t>(original + 1));
        s.ui.PumpEvents();
    }
    s.ui.CloseProgress();
    s.ui.EndWaitCursor();
}

void OnUpdateUser(ManagerSession& s)
{
    std::string domain;
    if (!SelectedDomain(s, &domain)) {
        return;
    }
    std::vector<bool> selected = SelectedRowFlags(s);
    for (int pos = 0; pos < s.doc.RowCount() && pos < static_cast<int>(selected.size()); ++pos) {
        if (selected[pos]) {
            UpdateRow(s, pos, domain);
        }
    }
}

void OnListKeyDown(ManagerSession& s, ListKey key)
{
    int id = CommandOfKey(SelectedText(s), key);
    if (id != 0) {
        RunAccountCommand(s, id);
    }
}

void OnListDblClk(ManagerSession& s)
{
    OnListKeyDown(s, ListKey::Enter);
}

void RunAccountCommand(ManagerSession& s, int id)
{
    const char* kind = KindOfCommand(id);
    if (!kind || SelectedText(s) != kind) {
        return;
    }
    switch (id) {
    case ID_ADD_USER:
        OnAddUser(s);
        break;
    case ID_DELETE_USER:
        OnDeleteUser(s);
        break;
    case ID_UPDATE_USER:
        OnUpdateUser(s);
        break;
    case ID_MAIL_CONTROL:
        OnEditUserControl(s);
        break;
    case ID_EXPLORE:
        ExploreMailDirectory(ToolSelection(s));
        break;
    case ID_EDIT_VIRUS_FILTER:
        EditFilterFile(ToolSelection(s), kVirusFilterFile);
        break;
    case ID_EDIT_MAIL_FILTER:
        EditFilterFile(ToolSelection(s), kMailFilterFile);
        break;
    case ID_EXPORT_USER:
    case ID_EXPORT_ALIASES:
    case ID_EXPORT_MLIST:
        OnExport(s);
        break;
    case ID_IMPORT_USER:
    case ID_IMPORT_ALIASES:
    case ID_IMPORT_MLIST:
        OnImport(s);
        break;
    case ID_ADD_MLIST:
        OnAddMList(s);
        break;
    case ID_UPDATE_MLIST:
        OnUpdateMList(s);
        break;
    case ID_DELETE_MLIST:
        OnDeleteMList(s);
        break;
    case ID_ADD_ALIASES:
        OnAddAlias(s);
        break;
    case ID_UPDATE_ALIASES:
        OnUpdateAliases(s);
        break;
    case ID_DELETE_ALIASES:
        OnDeleteAliases(s);
        break;
    default:
        // Import and export are routed here by the editor that owns them.
        break;
    }
}
