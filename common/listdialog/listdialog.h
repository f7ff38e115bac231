// The mailing-list dialog "Mailing List" without a toolkit: the fields, the
// sorted member list, the enable rules, the handlers of its buttons and
// focus changes, and the OK check. Member keys are made and deleted at the
// click. A front end (the account manager's or the control panel's)
// implements ListDialogPort to show it.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/listrecord/listsettings.h"
#include "common/winaccount/messageport.h"

// Field limits of the form.
constexpr int kListNameFieldChars = 256;
constexpr int kListPasswordChars = 128;
constexpr int kListFolderChars = 256;
constexpr int kListAddInChars = 256;
constexpr int kListMemberChars = 256;
constexpr int kListTextChars = 255; // subject tag, bounces-to, moderator
// A member key's whole path, and a line of a member file.
constexpr size_t kMaxMemberKeyPath = 259;
constexpr size_t kMaxMemberLine = 255;

// Where "Select" looks for add-ins, below ZOV_ROOT.
constexpr const char kAddInModulesDir[] = "usr/lib/zov/modules/";

struct ListDialogValues {
    std::string name;
    CListSettings settings;  // settings.password: the typed text, "" keeps the stored one
    std::string counter;     // as typed; OK parses it
    std::string division;    // "Number of the division", as typed
    std::string newMember;
};

struct ListFileFilter {
    std::string label;    // shown: "TXT Files (*.txt)"
    std::string pattern;  // matched: "*.txt"
};

struct ListFileRequest {
    std::string title;
    std::vector<ListFileFilter> filters;
    std::string directory; // "" = the current directory
    bool save = false;     // a save dialog asks before it names an existing file
};

class ListDialog;

class ListDialogPort {
public:
    virtual ~ListDialogPort() = default;
    // Shows the dialog over `dialog`'s values and members; its buttons call
    // the handlers. OK runs dialog.Ok() and closes only when it answers
    // true. True for OK.
    virtual bool Run(ListDialog& dialog) = 0;
    // A file chosen (absolute path), or nothing.
    virtual std::optional<std::string> ChooseFile(const ListFileRequest& request) = 0;
    // "View": a folder chosen, or nothing.
    virtual std::optional<std::string> ChooseFolder() = 0;
    // The progress of a member import.
    virtual void OpenProgress(const std::string& text, uint64_t range) = 0;
    virtual void SetProgressPos(uint64_t pos) = 0;
    virtual void CloseProgress() = 0;
};

// Why a list name cannot be stored, or nullptr. `openedName` is the list
// the dialog edits ("" when adding): naming another existing list is
// refused.
const char* ListNameRefusal(const std::string& name, const std::string& openedName);
// Why a member text cannot be a key of list `listName`, or nullptr.
const char* MemberRefusal(const std::string& listName, const std::string& member);
// A front end's member rule (MemberRefusal or a stricter one).
using MemberRule = const char* (*)(const std::string& listName, const std::string& member);

// Creates every directory of `folder` up to its last "/" (the text after
// it is no directory), skipping the empty first component; failures are
// ignored.
void CreateFolderPath(const std::string& folder);

// "name.so" of a file in the modules folder, else nullopt.
std::optional<std::string> AddInModuleName(const std::string& chosenPath);

// One member-file line as read: the CR before its LF dropped; nullopt for
// a line that is skipped ("#", empty, over kMaxMemberLine bytes).
std::optional<std::string> MemberOfLine(std::string line);

class ListDialog {
public:
    // `stored` is the record of the opened list (editor defaults for "").
    ListDialog(ListDialogPort& port, MessagePort& messages, std::string openedName, const CListSettings& stored,
               MemberRule memberRule = MemberRefusal);

    ListDialogValues values;

    const std::string& OpenedName() const { return openedName_; }
    const CListSettings& Stored() const { return stored_; }
    // The member list box, sorted without case.
    std::vector<std::string> Members() const;
    size_t MemberCount() const { return members_.size(); }

    // Enable rules.
    bool BouncesToEnabled() const { return values.settings.bounceAction == 2; }
    bool FolderEnabled() const { return values.settings.save != 0; }

    // On show: the members of the list in the dialog when the box is empty.
    void EnumListMembers();
    // Selecting a member copies it into "New Member".
    void SelectMember(const std::string& member) { values.newMember = member; }
    void AddListMember();
    void DeleteListMember();
    void ImportListMembers();
    void ExportListMembers();
    void BrowseListFolder();
    void AppendFolderBackslash();
    void SelectAddInModule();
    void CheckName();
    // The OK check: refuses a name that cannot be stored and numbers out of
    // range (the dialog stays open), then makes the save folder.
    bool Ok();

    // The record to store: the fields in editor form, the stored password
    // when the field was left empty.
    CListSettings Result() const;

private:
    struct NoCase {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    // The refusal of the name in the dialog; the lists this dialog made
    // (by their first member) are its own, not another list.
    const char* NameRefusal() const;
    bool ListNameUsable();
    // Adds `member` (not present without case) with its key; false when
    // the key could not be made.
    bool AddMemberKey(const std::string& member);
    void Stop(const char* text);

    ListDialogPort& port_;
    MessagePort& messages_;
    std::string openedName_;
    CListSettings stored_;
    MemberRule memberRule_;
    std::set<std::string, NoCase> members_;
    std::set<std::string, NoCase> madeLists_;
};

// Edits one list: "" adds one. Runs the dialog; on OK with a name, makes
// the list's Members key when the list is new or renamed and writes the
// settings. Returns the name stored, or "" when nothing was.
std::string EditMailingList(ListDialogPort& port, MessagePort& messages, const std::string& listName,
                            MemberRule memberRule = MemberRefusal);
