// The mail control editor of the account view: the control file NQT.CTL of
// a user row read into the dialog, written back or deleted, and the reply
// files of the mailbox directory opened in the text editor.
#pragma once
#include <optional>
#include <string>

#include "common/listdialog/listdialog.h"
#include "manager/core/session.h"
#include "manager/core/usercontroldialog.h"

constexpr const char kAutoReplyTextFile[] = "AUTORPLY.TXT";
constexpr const char kNoReplyListFile[] = "NOREPLY.TXT";
constexpr const char kRepliedListFile[] = "REPLIED.TXT";

// "Mail Control" on the first selected user row: the dialog preset from
// the control file; on OK the file written ("Enable" ticked) or deleted and
// the row's mail-control value set to the mode (1 forward, 2 reply) or 0.
// "Select domain." with a domain selected; an account without a mailbox
// directory gets a box and no dialog; a file that cannot be written or
// deleted shows its path and the error and changes nothing.
void OnEditUserControl(ManagerSession& s);

// The dialog's values from NQT.CTL of the mailbox directory `dir` (found in
// any case, no symlink followed): the settings the dialog has, other keys
// dropped, "Enable" ticked. False when the file does not open: the values
// keep the defaults with "Enable" cleared.
bool ReadControlFileValues(const std::string& dir, UserControlDialogValues* values);

// Which controls take input for these values.
UserControlEnables UpdateControls(const UserControlDialogValues& values);

// The dialog's OK: the texts that will be written free of control
// characters and within 255 characters, a size of 0 to 2147483647.
bool CheckUserControlDialog(const UserControlDialogValues& values);

// The dialog's text-file buttons on the mailbox directory `dir`: the file
// (found in any case, created empty when missing) in the text editor.
void EditAutoReply(const std::string& dir);
void EditNoReply(const std::string& dir);
void ViewReplied(const std::string& dir);
void EditControlFile(const std::string& dir);

// "Select": a module of the modules directory chosen in the file dialog,
// answered as its bare name in double quotes; nothing when cancelled or
// refused (a file elsewhere, or a name the agent would not load).
std::optional<std::string> SelectAddInModule(ManagerUi& ui);
