// The domain commands: add, update, delete, the tree's in-place rename and
// the set-up command, each writing its change through at once.
#include "manager/core/domaincommands.h"

#include <sys/stat.h>

#include <cstdio>
#include <string_view>

#include "common/accountmode/accountmode.h"
#include "common/editreg/registryroot.h"
#include "common/namecheck/namecheck.h"
#include "common/userfiles/userfiles.h"
#include "common/winaccount/messageport.h"
#include "common/winaccount/winaccount.h"
#include "manager/core/domainsettings.h"
#include "manager/core/treeview.h"
#include "platform/base/asciicase.h"

namespace {

constexpr const char kRenameCaption[] = "domain";
constexpr const char kOverlaps[] = "It overlaps.";
constexpr const char kRegistrationLimit[] = "Registration limit.";
constexpr const char kLimitRange[] = "Enter a number from 0 to 2147483647.";

// Forwards the name rule's boxes under the caption of the command that
// checks a domain name.
class CaptionPort : public MessagePort {
public:
    explicit CaptionPort(const char* caption) : caption_(caption) {}
    int Show(const std::string& text, const std::string&, unsigned type) override
    {
        return ManagerMessageBox(text, caption_, type);
    }

private:
    const char* caption_;
};

size_t TextChars(std::string_view text)
{
    size_t n = 0;
    for (char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

// A domain name is a group name and a value name: at most 63 characters
// and the account rule.
bool CheckDomainName(const std::string& name, const char* caption)
{
    if (TextChars(name) > kMaxDomainNameChars) {
        char box[64];
        std::snprintf(box, sizeof box, "Enter no more than %zu characters.", kMaxDomainNameChars);
        ManagerMessageBox(box, caption, MB_OK);
        return false;
    }
    CaptionPort port(caption);
    return CheckNameText(name, NameSet::Account, port);
}

// Digits only (blanks around them allowed), 0 to 2147483647.
bool ParseAccountLimit(const std::string& text, DWORD* out)
{
    size_t begin = text.find_first_not_of(' ');
    size_t end = text.find_last_not_of(' ');
    if (begin == std::string::npos) {
        return false;
    }
    unsigned long long value = 0;
    for (size_t i = begin; i <= end; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        if (value > kMaxAccountLimit) {
            return false;
        }
    }
    *out = static_cast<DWORD>(value);
    return true;
}

// Another domain than number `except` of that name, without case.
bool NameInUse(const ManagerSession& s, const std::string& name, int except)
{
    for (int d = 0; d < s.doc.DomainCount(); ++d) {
        if (d != except && EqualsNoCase(s.doc.nodes[4 * d].name, name)) {
            return true;
        }
    }
    return false;
}

// Whether the saved list holds every domain once `name` replaces domain
// number `replaced` (-1: is added).
bool ListFits(const ManagerSession& s, const std::string& name, int replaced)
{
    size_t bytes = name.size() + 1;
    for (int d = 0; d < s.doc.DomainCount(); ++d) {
        if (d != replaced) {
            bytes += s.doc.nodes[4 * d].name.size() + 1;
        }
    }
    return bytes <= kMaxDomainListBytes;
}

// The checks a new name passes after its dialog or edit closed.
bool NewNameAccepted(const ManagerSession& s, const std::string& name, int replaced, const char* caption)
{
    if (NameInUse(s, name, replaced)) {
        ManagerMessageBox(kOverlaps, caption, MB_OK);
        return false;
    }
    if (!ListFits(s, name, replaced)) {
        ManagerMessageBox(kRegistrationLimit, caption, MB_OK);
        return false;
    }
    return true;
}

// The domain's group goes with its name before anything else does, so that
// its members keep their mail; a group that was missing is made anew.
bool MoveDomainGroup(const ManagerSession& s, const std::string& from, const std::string& to)
{
    const char* membership = s.doc.membership.c_str();
    if (GetLocalGroupInfo(membership, from.c_str()) != 0) {
        AddLocalGroup(membership, to.c_str(), to.c_str());
        return true;
    }
    return RenameLocalGroup(membership, from.c_str(), to.c_str()) == 0;
}

// Another domain of the table still uses these values and this group.
bool NameShared(const ManagerSession& s, const std::string& name, int except)
{
    return NameInUse(s, name, except);
}

void MoveDomainValues(const ManagerSession& s, int d, const std::string& from, const std::string& to,
                      const DomainSettings& settings)
{
    // Value names compare without case: the old ones go first, so that a
    // change of case alone keeps the values.
    if (!NameShared(s, from, d)) {
        RemoveDomainSettings(from);
    }
    WriteDomainSettings(to, settings);
}

void CreateMailboxRoot()
{
    std::string root;
    if (ExpandMailboxDirFromRegistry("", &root) == 0 && !root.empty() && root.front() == '/') {
        mkdir(root.c_str(), 0700); // one level, as the folder text adds none here
    }
}

// The domain item standing for the selection: itself, or a kind item's
// parent; null for the root and without a selection.
TreeItem* SelectedDomainItem(const ManagerSession& s)
{
    TreeItem* item = s.tree.Selected();
    if (DomainNumberOfItem(s, item) >= 0) {
        return item;
    }
    if (item && DomainNumberOfItem(s, item->parent) >= 0) {
        return item->parent;
    }
    return nullptr;
}

} // namespace

bool CheckDomainDialog(const DomainDialogValues& values)
{
    // An empty name closes the dialog and changes nothing.
    if (!values.name.empty() && !CheckDomainName(values.name, kManagerAppTitle)) {
        return false;
    }
    DWORD limit;
    if (!ParseAccountLimit(values.accountLimit, &limit)) {
        ManagerMessageBox(kLimitRange, kManagerAppTitle, MB_OK);
        return false;
    }
    return true;
}

void ConstructDocument(ManagerSession& s)
{
    s.doc.nodes.clear();
    s.doc.membership.clear();
    RegEnsureKey(nullptr, kManagerSuiteKey);
    AccountMode mode = SetupAccountMode(0, s.doc.membership, s.setupDialog);
    s.doc.membership = mode.membership;
    s.doc.mailGroup = mode.mailGroup;
    RegEnsureKey(nullptr, kDomainSettingsKey);
    RegEnsureKey(nullptr, kAccountNumberKey);
}

void OnAccountMode(ManagerSession& s)
{
    AccountMode mode = SetupAccountMode(1, s.doc.membership, s.setupDialog);
    s.doc.membership = mode.membership;
    s.doc.mailGroup = mode.mailGroup;
    LoadDomainTree(s, nullptr);
}

void OnAddDomain(ManagerSession& s)
{
    if (s.doc.DomainTableFull()) {
        ManagerMessageBox(kRegistrationLimit, "", MB_OK);
        return;
    }
    DomainDialogValues values;
    values.accountLimit = "0";
    if (!s.ui.RunDomainDialog(values, CheckDomainDialog) || values.name.empty()) {
        return;
    }
    const std::string name = values.name;
    if (!NewNameAccepted(s, name, -1, kManagerAppTitle)) {
        return;
    }
    AddLocalGroup(s.doc.membership.c_str(), name.c_str(), name.c_str());
    DomainSettings settings; // the common mailbox: the four texts empty
    ParseAccountLimit(values.accountLimit, &settings.accountLimit);
    WriteDomainSettings(name, settings);
    CreateMailboxRoot();
    s.doc.AppendDomain(name);
    InsertDomainItem(s, name);
    SaveDomainList(s);
    s.ui.TreeChanged();
}

void OnDeleteDomain(ManagerSession& s)
{
    TreeItem* item = s.tree.Selected();
    if (!item) {
        return;
    }
    if (item == DomainRootItem(s)) {
        ManagerMessageBox(item->text + "can not be deleted.", "", MB_OK);
        return;
    }
    int d = DomainNumberOfItem(s, item);
    if (d < 0) {
        return;
    }
    const std::string name = item->text;
    if (ManagerMessageBox("It deletes " + name + "?", "", MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
        return;
    }
    s.tree.Delete(item);
    s.doc.RemoveDomain(d);
    if (!NameShared(s, name, -1)) {
        // Members of no dotted group receive every domain's mail: a group
        // that still has members stays.
        DWORD members = 0;
        if (GetLocalGroupMemberCount(s.doc.membership.c_str(), name.c_str(), &members) == 0 && members == 0) {
            DeleteLocalGroup(s.doc.membership.c_str(), name.c_str());
        }
        RemoveDomainSettings(name);
    }
    SaveDomainList(s);
    s.ui.TreeChanged();
    SelectTreeItem(s, DomainRootItem(s));
}

void OnUpdateDomain(ManagerSession& s)
{
    TreeItem* item = SelectedDomainItem(s);
    int d = DomainNumberOfItem(s, item);
    if (d < 0) {
        return;
    }
    const std::string old = s.doc.nodes[4 * d].name;
    DomainSettings settings = ReadDomainSettings(old);
    DomainDialogValues values;
    values.name = old;
    values.accountLimit = std::to_string(settings.accountLimit);
    values.mailboxChoice = settings.smtpAddress.empty() ? 0 : 1;
    values.smtpAddress = settings.smtpAddress;
    values.pop3Address = settings.pop3Address;
    values.imap4Address = settings.imap4Address;
    values.folder = settings.folder;
    if (!s.ui.RunDomainDialog(values, CheckDomainDialog) || values.name.empty()) {
        return;
    }
    const std::string name = values.name;
    if (!NewNameAccepted(s, name, d, kManagerAppTitle)) {
        return;
    }
    if (name != old && !MoveDomainGroup(s, old, name)) {
        ManagerMessageBox(kOverlaps, "", MB_OK);
        return;
    }
    ParseAccountLimit(values.accountLimit, &settings.accountLimit);
    if (values.mailboxChoice == 0) {
        settings.smtpAddress.clear();
        settings.pop3Address.clear();
        settings.imap4Address.clear();
        settings.folder.clear();
    }
    if (name != old) {
        MoveDomainValues(s, d, old, name, settings);
    } else {
        WriteDomainSettings(name, settings);
    }
    s.doc.RenameDomainNodes(d, name);
    item->text = name;
    SaveDomainList(s);
    s.ui.TreeChanged();
    SelectTreeItem(s, item);
}

void RenameDomain(ManagerSession& s, const std::string* text)
{
    TreeItem* item = s.tree.Selected();
    int d = DomainNumberOfItem(s, item);
    if (!text || text->empty() || d < 0) {
        return;
    }
    const std::string old = item->text;
    const std::string& name = *text;
    if (name == old || !CheckDomainName(name, kRenameCaption) || !NewNameAccepted(s, name, d, kRenameCaption)) {
        return;
    }
    if (!MoveDomainGroup(s, old, name)) {
        ManagerMessageBox(kOverlaps, kRenameCaption, MB_OK);
        return;
    }
    item->text = name;
    s.doc.RenameDomainNodes(d, name);
    SaveDomainList(s);
    MoveDomainValues(s, d, old, name, ReadDomainSettings(old));
    s.ui.TreeChanged();
}
