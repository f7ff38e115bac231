// The list dialog's handlers: the member list and its keys, the member
// file's import and export, the save folder, the add-in and the OK check.
#include "common/listdialog/listdialog.h"

#include <fstream>
#include <sys/stat.h>

#include "common/namecheck/namecheck.h"
#include "platform/base/asciicase.h"
#include "platform/base/decimal.h"
#include "platform/base/root.h"
#include "platform/files/files.h"
#include "platform/registry/registry.h"

namespace {

// Runs the buttons of the list dialog against two stores with different timing. Member changes go
// to the registry at the click, and members_ mirrors those keys without regard to case. The other
// fields stay in values until Ok accepts them and Result builds the record for the caller to
// write. A name must pass NameRefusal before members are added or imported, since their keys are
// made below that name. madeLists_ remembers names used that way, so that the dialog does not
// later refuse its own list as another one.
constexpr char kAddInTitle[] = "Add-in Process";
constexpr uint64_t kProgressStep = 64 * 1024;

std::vector<ListFileFilter> MemberFileFilters()
{
    return {{"TXT Files (*.txt)", "*.txt"}, {"All Files (*.*)", "*"}};
}

std::string MembersKeyPath(const std::string& listName)
{
    return ListKeyPath(listName) + "\\Members";
}

std::string MemberKeyPath(const std::string& listName, const std::string& member)
{
    return MembersKeyPath(listName) + "\\" + member;
}

// A member is stored as the mere existence of its key, so the handle is closed at once and no
// value is set. A key that already exists also counts as success.
bool CreateKey(const std::string& path)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// The subkey names of the list's Members key in registry order.
std::vector<std::string> StoredMembers(const std::string& listName)
{
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, MembersKeyPath(listName).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return names;
    }
    char name[kMaxMemberKeyPath + 1];
    for (DWORD i = 0;; ++i) {
        // The call overwrites chars with the length of the name, so the full buffer size is set
        // again for each key.
        DWORD chars = sizeof name;
        if (RegEnumKeyEx(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, chars);
    }
    RegCloseKey(key);
    return names;
}

// A decimal of at most 4294967295; false for anything else.
bool ParseDword(const std::string& text, DWORD* out)
{
    unsigned long long value = 0;
    // On failure *out keeps its old value, which Result relies on. 4294967295 passes and
    // 4294967296 does not.
    if (!ParseDecimalField(text, 0xFFFFFFFFull, &value)) {
        return false;
    }
    *out = static_cast<DWORD>(value);
    return true;
}

bool Exists(const std::string& path)
{
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

// Makes both sets treat "Bob" and "BOB" as one entry; the spelling inserted first is the one kept.
bool ListDialog::NoCase::operator()(const std::string& a, const std::string& b) const
{
    return FoldUpper(a) < FoldUpper(b);
}

// The fields start as a copy of the stored record, with the numbers turned into text for editing.
// A null member rule falls back to MemberRefusal.
ListDialog::ListDialog(ListDialogPort& port, MessagePort& messages, std::string openedName,
                       const CListSettings& stored, MemberRule memberRule)
    : port_(port), messages_(messages), openedName_(std::move(openedName)), stored_(stored),
      memberRule_(memberRule ? memberRule : MemberRefusal)
{
    values.name = openedName_;
    values.settings = stored_;
    values.settings.password.clear(); // never shown
    values.counter = std::to_string(stored_.counter);
    values.division = std::to_string(stored_.divisionNumber);
}

std::vector<std::string> ListDialog::Members() const
{
    return {members_.begin(), members_.end()};
}

void ListDialog::Stop(const char* text)
{
    messages_.Show(text, "", MB_OK | MB_ICONSTOP);
}

const char* ListDialog::NameRefusal() const
{
    // A name this dialog has made is passed as its own opened name, so its existing key is not
    // taken for a different list.
    return ListNameRefusal(values.name, madeLists_.count(values.name) ? values.name : openedName_);
}

bool ListDialog::ListNameUsable()
{
    if (const char* refusal = NameRefusal()) {
        Stop(refusal);
        return false;
    }
    return true;
}

void ListDialog::EnumListMembers()
{
    // A filled box is left alone, so a caller that wants a fresh read must clear members_ first.
    if (!members_.empty() || NameRefusal()) {
        return;
    }
    for (std::string& name : StoredMembers(values.name)) {
        members_.insert(std::move(name));
    }
}

// Callers have already checked the name, the duplicate and the member rule. The member enters the
// box only after its key exists, so a failed creation leaves the box unchanged.
bool ListDialog::AddMemberKey(const std::string& member)
{
    if (!EqualsNoCase(values.name, openedName_) && !madeLists_.count(values.name)) {
        madeLists_.insert(values.name); // refused before if it existed
    }
    if (!CreateKey(MemberKeyPath(values.name, member))) {
        return false;
    }
    members_.insert(member);
    return true;
}

void ListDialog::AddListMember()
{
    const std::string member = values.newMember;
    if (member.empty()) {
        return;
    }
    if (!ListNameUsable()) {
        return;
    }
    // Another case names the same key: it counts as present.
    if (members_.count(member)) {
        Stop("already existing name.");
        return;
    }
    if (const char* refusal = memberRule_(values.name, member)) {
        Stop(refusal);
        return;
    }
    if (!AddMemberKey(member)) {
        Stop("The member could not be added.");
        return;
    }
    values.newMember.clear();
}

void ListDialog::DeleteListMember()
{
    const std::string member = values.newMember;
    if (member.empty()) {
        return;
    }
    auto it = members_.find(member);
    // Deleting needs the exact spelling although the lookup ignores case: with "Bob" in the box,
    // "bob" is not found here, yet AddListMember refuses it as present.
    if (it == members_.end() || *it != member) {
        Stop("name is not found.");
        return;
    }
    LONG rc = RegDeleteKey(HKEY_LOCAL_MACHINE, MemberKeyPath(values.name, member).c_str());
    // A key that is already gone counts as deleted, which lets the box drop the stale entry.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
        Stop("The member could not be deleted.");
        return;
    }
    members_.erase(it);
    values.newMember.clear();
}

void ListDialog::ImportListMembers()
{
    if (!ListNameUsable()) {
        return;
    }
    ListFileRequest request{"import", MemberFileFilters(), "", false};
    std::optional<std::string> path = port_.ChooseFile(request);
    if (!path) {
        return;
    }
    std::ifstream in(*path, std::ios::binary);
    // A file that cannot be opened ends the import before the progress display is shown.
    if (!in) {
        return;
    }
    struct stat st;
    uint64_t size = stat(path->c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    port_.OpenProgress("Members are imported....", size);
    {
        // One transaction for the file's keys.
        RegBatch batch(LISTS_KEY);
        uint64_t done = 0;
        uint64_t shown = 0;
        std::string line;
        while (std::getline(in, line)) {
            // The added 1 stands for the LF that getline removed.
            done += line.size() + 1;
            std::optional<std::string> member = MemberOfLine(line);
            // Unlike AddListMember, the import passes over duplicates and refused members without
            // a message.
            if (member && !members_.count(*member) && !memberRule_(values.name, *member)) {
                AddMemberKey(*member);
            }
            if (done - shown >= kProgressStep) {
                port_.SetProgressPos(done);
                shown = done;
            }
        }
        if (batch.Commit() != ERROR_SUCCESS) {
            // The box already holds members whose keys were not committed. It is emptied first
            // because EnumListMembers does nothing on a filled box, then read back from the
            // registry.
            members_.clear();
            EnumListMembers();
        }
    }
    // Ends the bar exactly at its range, since the last lines may not have reached a progress
    // step, and a last line without LF counts one byte too many.
    port_.SetProgressPos(size);
    port_.CloseProgress();
}

void ListDialog::ExportListMembers()
{
    ListFileRequest request{"export", MemberFileFilters(), "", true};
    std::optional<std::string> chosen = port_.ChooseFile(request);
    if (!chosen) {
        return;
    }
    std::string path = *chosen;
    if (path.find('.') == std::string::npos) {
        path += ".txt";
        // The file dialog asked about the name chosen, not this one.
        if (Exists(path) &&
            messages_.Show(path + " already exists.\nDo you want to replace it?", "export",
                           MB_YESNO | MB_ICONEXCLAMATION) != IDYES) {
            return;
        }
    }
    std::string text;
    // The names come from the registry and not from the box, so the file shows what is stored, in
    // registry order.
    for (const std::string& member : StoredMembers(values.name)) {
        text += member;
        text += '\n';
    }
    // Mode 0600 leaves the member list readable and writable by its owner only.
    if (!PublishFile(path.c_str(), text, true, 0600)) {
        Stop("The file could not be written.");
    }
}

void ListDialog::BrowseListFolder()
{
    if (std::optional<std::string> folder = port_.ChooseFolder()) {
        // The closing slash matters: CreateFolderPath ignores the text after the last one, so
        // "/srv/lists" would only make "/srv".
        values.settings.saveFolder = *folder + "/";
    }
}

// Adds a forward slash to a typed folder that lacks one. An empty field stays empty and does not
// turn into the root directory.
void ListDialog::AppendFolderBackslash()
{
    std::string& folder = values.settings.saveFolder;
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
}

void ListDialog::SelectAddInModule()
{
    ListFileRequest request{kAddInTitle, {{"TXT Files (*.dll)", "*.so"}, {"All Files (*.*)", "*"}},
                            ZovPath(kAddInModulesDir), false};
    std::optional<std::string> chosen = port_.ChooseFile(request);
    if (!chosen) {
        return;
    }
    // The user can leave the start folder in the file dialog, so the choice is checked again here.
    std::optional<std::string> module = AddInModuleName(*chosen);
    if (!module) {
        messages_.Show("Select a module of " + ZovPath(kAddInModulesDir), kAddInTitle, MB_OK | MB_ICONSTOP);
        return;
    }
    // The add-in field holds the bare module name in double quotes, without its folder:
    // "filter.so" is stored with the quotes around it.
    values.settings.addIn = "\"" + *module + "\"";
}

void ListDialog::CheckName()
{
    CheckListName(values.name, messages_);
}

bool ListDialog::Ok()
{
    if (values.name.empty()) {
        // EditMailingList sees the empty name after Run and returns without writing.
        return true; // closes and changes nothing
    }
    if (!ListNameUsable()) {
        return false;
    }
    DWORD number = 0;
    // Both fields are parsed only for validity, so they can share one variable; Result parses them
    // again for their values.
    if (!ParseDword(values.counter, &number) || !ParseDword(values.division, &number)) {
        Stop("Enter a number from 0 to 4294967295.");
        return false;
    }
    // Comes last, so a refused name or number leaves no new directories behind.
    CreateFolderPath(values.settings.saveFolder);
    return true;
}

CListSettings ListDialog::Result() const
{
    CListSettings out = values.settings;
    ParseDword(values.counter, &out.counter);
    ParseDword(values.division, &out.divisionNumber);
    // The constructor blanks the password field, so empty means unchanged here; clearing the field
    // does not remove a stored password.
    if (out.password.empty()) {
        out.password = stored_.password;
    }
    return out;
}
