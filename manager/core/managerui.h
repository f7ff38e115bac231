// The port between the account manager's core and its front end: dialogs
// (values in and out), the progress window, the wait cursor, the folder
// browser, the right pane's selection and view updates. Message boxes go
// through common/winaccount's MessagePort (SetManagerMessagePort). The Qt
// front end implements it in manager/ui; tests use a scripted fake.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// "Select user manager." (the set-up of common/accountmode uses its own
// port; see common/accountmode/accountmode.h).

// The domain dialog "Domain".
struct DomainDialogValues {
    std::string name;          // at most 63 characters
    std::string accountLimit;  // as typed; the core parses it
    int mailboxChoice = 0;     // 0 common, 1 separate (shown only)
    std::string smtpAddress;   // shown only
    std::string pop3Address;
    std::string imap4Address;
    std::string folder;
};

// The account dialog "Account".
struct AccountDialogValues {
    std::string account;   // 20 characters
    std::string password;  // 14
    std::string fullName;  // 30
    std::string homeDir;   // 50
    std::string domain;    // 63
    std::string boxLimit;  // as typed; the core parses it
    bool authFile = true;
    bool pop3Off = false;
    bool imap4Off = false;
    std::string sharedFolder;
    bool sharedWritable = false;
};

// A file chooser: open an existing file or name one to save.
struct FileDialogRequest {
    std::string title;                // "IMPORT", "EXPORT", ...
    std::vector<std::string> filters; // "TXT Files (*.txt)", "All Files (*.*)"
    std::string directory;            // where it opens; "" = the current directory
    std::string fileName;             // preset name
    bool save = false;
};

// A dialog's OK: the core's check of the values; false keeps the dialog
// open (the check has shown its box).
template <typename Values>
using DialogCheck = std::function<bool(const Values&)>;

// The right pane's type (the two low bits of the list view's style).
enum class ListViewType : int { Icon = 0, Report = 1, SmallIcon = 2, List = 3 };

class ManagerUi {
public:
    virtual ~ManagerUi() = default;

    // Dialogs: true for OK (values updated), false for Cancel or Escape.
    // `check` runs on OK; while it answers false the dialog stays open.
    virtual bool RunDomainDialog(DomainDialogValues& values, const DialogCheck<DomainDialogValues>& check) = 0;
    virtual bool RunAccountDialog(AccountDialogValues& values, const DialogCheck<AccountDialogValues>& check) = 0;
    // "Setup AUTH File": the password typed.
    virtual bool RunAuthFileDialog(std::string* password, const DialogCheck<std::string>& check) = 0;
    // The account dialog's "View": a chosen folder, or nothing.
    virtual std::optional<std::string> BrowseFolder() = 0;
    // A file chosen (an absolute path), or nothing.
    virtual std::optional<std::string> RunFileDialog(const FileDialogRequest& request) = 0;

    // The frameless progress window: opened with its text, given a range
    // and positions, closed when the operation ends. One at a time.
    virtual void OpenProgress(const std::string& text) = 0;
    virtual void SetProgressRange(uint32_t upper) = 0;
    virtual void SetProgressPos(uint32_t pos) = 0;
    virtual void CloseProgress() = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // Lets paint events through between loader calls (no user input).
    virtual void PumpEvents() = 0;

    // The right pane.
    virtual std::vector<int> SelectedRows() = 0;        // row positions, ascending
    virtual void SetListColumns(const std::string& kind) = 0;
    virtual void FillAccountList(int count) = 0;       // rows 0..count-1 again
    virtual void RefreshAccountRow(int row) = 0;       // one row's texts again
    virtual void DeleteListItem(int row) = 0;          // one item gone
    virtual ListViewType GetListViewType() = 0;
    virtual void SetListViewType(ListViewType type) = 0;
    // The left pane: the model changed (items, texts or selection).
    virtual void TreeChanged() = 0;
};
