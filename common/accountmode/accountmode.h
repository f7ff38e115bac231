// Where the mail accounts live and which local group makes an account a
// mail user: the set-up of the account manager and the control panel
// ("Select user manager."), the group list of its dialog and the grant of
// the batch-logon right to the mail group. The dialog itself is a port: the
// Qt form lives in manager/ui (library zov_accountmode_form), tests script it.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "common/winaccount/messageport.h"

constexpr const char kDefaultMailGroup[] = "NQTUsers";
constexpr const char kDefaultMailGroupComment[] = "Mail server user's group";
constexpr const char kAccountModeCaption[] = "manager";
// The services' buffers: Membership 64 bytes, MailGroup 128.
constexpr size_t kMaxMembershipChars = 63;
constexpr size_t kMaxMailGroupChars = 127;

// The dialog's values.
struct AccountModeValues {
    int accountKind = 0;        // 0 "Windows account" (the "ZOV account" radio is disabled)
    std::string pdc;            // Membership; "" = the local machine
    std::string group;          // MailGroup
    std::string exportForm;     // "Encode" or "Plain" (shown disabled)
};

// The dialog "Select user manager.". Run shows it with `values`; OK
// returns true with the values as edited, Escape false (values as given).
// `fillGroups` gives the sorted local groups of a PDC (it may show "PDC not
// found." through the message port); `check` runs on OK and keeps the
// dialog open while it answers false.
class AccountModeDialog {
public:
    virtual ~AccountModeDialog() = default;
    virtual bool Run(AccountModeValues& values,
                     const std::function<std::vector<std::string>(const std::string& pdc)>& fillGroups,
                     const std::function<bool(const AccountModeValues&)>& check) = 0;
};

// Where the set-up leaves the two values.
struct AccountMode {
    std::string membership;
    std::string mailGroup;
};

// The set-up: reads the stored values; unless forced and once done
// (UserManager other than -1, 0 read as 1) returns them; else creates the
// default group when it is the one stored, runs the dialog, stores
// ExportPassword, UserManager = 1, Membership and MailGroup and grants the
// right (a failure: "SeBatchLogonRight could not be granted to %s.").
// The account manager also stores the export form and reports a failed
// grant; the control panel does neither.
struct AccountModeRules {
    bool storeExportForm = true;
    bool reportGrantFailure = true;
};
AccountMode SetupAccountMode(int forced, const std::string& currentMembership, AccountModeDialog& dialog,
                             const AccountModeRules& rules = AccountModeRules{});

// The local groups of the controller of `pdc` (the local machine for "" or
// when none is found, after "PDC not found." under "manager"), sorted.
std::vector<std::string> FillGroupList(const std::string& pdc);
// The same list without the box: the control panel's Domain page falls
// back to the local machine silently.
std::vector<std::string> LocalGroupsOf(const std::string& pdc);

// The dialog's OK check: "It has an invalid character." for a group with
// ",", "Enter no more than %d characters." for a group over 127 or a PDC
// over 63 characters (caption "manager").
bool CheckAccountModeValues(const AccountModeValues& values);

// The known group whose name equals `group` without case, else `group`.
std::string StoredGroupSpelling(const std::string& pdc, const std::string& group);

// 0 when SeBatchLogonRight was granted to `account` on the controller of
// `domain` (or the local machine), else 13.
int SetBatchLogonRight(const char* account, const char* domain);
