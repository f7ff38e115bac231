// The mail-control dialog "Mail Control(NQT.CTL)": its values, the enable
// table of its controls and the port through which the front end shows it.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "common/userfiles/userfiles.h"
#include "manager/core/managerui.h"

constexpr const char kUserControlCaption[] = "Mail Control(NQT.CTL)";

struct UserControlDialogValues {
    std::string account; // shown only
    std::string mailDir; // the mailbox directory, kept hidden
    bool enable = false; // "Enable": the control file exists
    ControlFileSettings settings;
    std::string dataSize = "0"; // the size edit as typed; the core parses it
};

// Which controls take input. Those not named here ("Enable", the account
// labels, "Edit NQT.CTL", OK and Cancel) always do.
struct UserControlEnables {
    bool modes = false;         // "Auto forward", "Auto Relpy"
    bool keepCopy = false;      // "doesn't  discard"
    bool addIn = false;         // the add-in label, edit and "Select"
    bool reply = false;         // the three reply labels and edits
    bool replyFiles = false;    // "Edit Body", "Edit not reply address", "View recode"
    bool echoMessage = false;   // "Attach received mail."
    bool deleteHeader = false;  // "Delete header."
    bool recordReplies = false; // "Record receiving address."
    bool copyReplies = false;   // "The identical address doesn't reply next time."
    bool forwardTo = false;     // "Forward Address" and its edit
    bool forwardFrom = false;   // the group "Non-Forward Report" and its four buttons
    bool sendTo = false;        // the edit beside "Send To:"
    bool dataDiscard = false;   // "Discard attach file."
    bool sizeLimit = false;     // "Limits a forwarding size."
    bool dataSize = false;      // the size edit and "byte"

    bool operator==(const UserControlEnables&) const = default;
};

// The dialog's buttons that act at once, while it stays open: the four text
// files in the editor and "Select", which answers the add-in field's new
// text (nothing to leave it).
struct UserControlActions {
    std::function<void()> editControlFile;
    std::function<void()> editBody;
    std::function<void()> editNoReply;
    std::function<void()> viewReplied;
    std::function<std::optional<std::string>()> selectAddIn;
};

class UserControlDialogPort {
public:
    virtual ~UserControlDialogPort() = default;
    // True for OK (values updated), false for Cancel. `check` runs on OK;
    // while it answers false the dialog stays open.
    virtual bool Run(UserControlDialogValues& values, const DialogCheck<UserControlDialogValues>& check,
                     const UserControlActions& actions) = 0;
};
