// The account operations: each takes the form, acts only by POST and only
// on sound fields, and names its page.
#include "cgi/accountops.h"

#include "cgi/cgiaccounts.h"
#include "cgi/lists.h"
#include "common/regvalue/regvalue.h"
#include "common/userfiles/userfiles.h"

namespace {

constexpr const char kAccountLimitKey[] = "SOFTWARE\\ZOV\\NQT\\Domain\\AcountNumber";

bool ViewAsked(const CgiForm& form)
{
    // The second letter of the mode asks for the view page: "AV" does, while "A" alone does not,
    // and the size test keeps the index in range.
    return form.mode.size() > 1 && form.mode[1] == 'V';
}

// The password file(s) of the account: written when `auth` is on, else
// removed.
void KeepPasswordFile(const CgiForm& form, const std::string& password)
{
    // Callers come here only after the account store has accepted the password, so the file never
    // gets ahead of it. With `auth` off, removal keeps a file with a superseded password from
    // staying behind.
    if (form.auth) {
        CreateMailDirectory(form.id.c_str());
        WritePasswordFile(form.id.c_str(), password.c_str(), ScrambleClockNow, true);
    } else {
        DeletePasswordFile(form.id.c_str());
    }
}

// One full group is enough to refuse the join. With a limit of 100, 99 members pass and 100 do
// not; a missing value or 0 means no limit. The caller holds JoinLock, since the count must stay
// true until the account is added.
bool LimitReached(const std::string& groups)
{
    for (const std::string& name : SplitNames(groups)) {
        DWORD limit = RegReadDword(kAccountLimitKey, name.c_str(), 0);
        if (limit > 0 && CountLocalGroupMembers(name) >= limit) {
            return true;
        }
    }
    return false;
}

// The password test of leave and forwarding: a mail user whose password
// the store accepts. Nothing is changed to find out.
bool MailUserProven(const CgiForm& form)
{
    // The group test runs first, so no logon is tried for an account outside the mail group,
    // whatever its password.
    return IsMailGroupMember(form.id) && PasswordProven(form.id, form.oldpass);
}

} // namespace

std::string JoinAccount(CgiForm& form, const CgiSite& site, std::string& out)
{
    if (form.post && !FormFieldsSound(form, {"id", "fullname", "newpass", "renewpass", "group"})) {
        form.error = kFieldFaultText;
        return "ng_joindata.html";
    }
    if (!CheckJoinData(form)) {
        return "ng_joindata.html";
    }
    // A request that is not a POST ends here at the latest, before the lock is taken or an account
    // touched.
    if (ViewAsked(form) || !form.post) {
        return "vi_join.html";
    }
    std::string groups = FilterJoinGroups(form.group);
    // The lock lasts until the function returns and so spans both the count and AddWinUser. Taken
    // any later, two joins at 99 of 100 members could both pass.
    JoinLock lock;
    if (LimitReached(groups)) {
        return "ng_joinlimit.html";
    }
    if (IsMailingList(form.id, groups) || JoinNameReserved(form.id)) {
        return "ng_join.html";
    }
    // On failure the function leaves before the password file and the log, so both record only
    // accounts that were added.
    if (AddWinUser(form.fullname, form.id, form.newpass, groups, out) != 0) {
        return "ng_join.html";
    }
    KeepPasswordFile(form, form.newpass);
    WriteUserLog(site, "add", form.id);
    return "ok_join.html";
}

std::string QueryAccount(CgiForm& form)
{
    if (ViewAsked(form)) {
        return "vi_query.html";
    }
    // WinUserExists returns a status, so 0 means the account is there. "ok_query.html" therefore
    // stands for a name already taken, by a mailing list or by an account.
    bool taken = IsMailingList(form.id, FilterJoinGroups(form.group)) || WinUserExists(form.id) == 0;
    return taken ? "ok_query.html" : "ng_query.html";
}

std::string ChangePassword(CgiForm& form, const CgiSite& site)
{
    if (ViewAsked(form) || !form.post) {
        return "vi_pass.html";
    }
    if (!FormFieldsSound(form, {"id", "oldpass", "newpass", "renewpass"})) {
        form.error = kFieldFaultText;
        return "ng_pass.html";
    }
    // An empty new password would shut the user out of every logon.
    if (form.newpass != form.renewpass || form.newpass.empty()) {
        return "ng_pass.html";
    }
    // The || keeps the order: the store is asked to change the password only once the old one is
    // proven.
    if (!MailUserProven(form) || ChangeWinUserPassword(form.id, form.oldpass, form.newpass) != 0) {
        return "ng_pass.html";
    }
    KeepPasswordFile(form, form.newpass);
    WriteUserLog(site, "psw", form.id);
    return "ok_pass.html";
}

std::string LeaveAccount(CgiForm& form, const CgiSite& site)
{
    if (ViewAsked(form) || !form.post) {
        return "vi_leave.html";
    }
    if (!FormFieldsSound(form, {"id", "oldpass"})) {
        form.error = kFieldFaultText;
        return "ng_leavepass.html";
    }
    if (!MailUserProven(form)) {
        return "ng_leavepass.html";
    }
    // The directory is known only while the account exists.
    std::string dir = form.box ? UserMailDir(form.id.c_str()) : "";
    // The account goes first; if that fails, the mailbox is left untouched. `dir` was looked up
    // beforehand because it could not be found now.
    if (DeleteWinUser(form.id) != 0) {
        return "ng_leave.html";
    }
    if (form.box) {
        DeleteMailDirectory(dir);
    }
    WriteUserLog(site, "del", form.id);
    return "ok_leave.html";
}

std::string SetForwarding(CgiForm& form)
{
    if (!form.post) {
        form.error = kPostOnlyText;
        return "ng_forward.html";
    }
    if (!FormFieldsSound(form, {"id", "oldpass", "forward", "datasize"})) {
        form.error = kFieldFaultText;
        return "ng_forward.html";
    }
    // The password is proven before the address is examined, so only the account's own user learns
    // why an address is refused.
    if (!MailUserProven(form)) {
        return "ng_forward.html";
    }
    std::string reason = CheckForwardAddress(form.forward);
    if (!reason.empty()) {
        form.error = reason;
        return "ng_forward.html";
    }
    // `datasize` matters only when both switches are on; otherwise it is not checked here.
    // 2147483647 passes and 2147483648 does not.
    if (form.datadiscard && form.definedata && !DatasizeValid(form.datasize)) {
        form.error = "Datasize must be a number.";
        return "ng_forward.html";
    }
    return WriteForwardControl(form) ? "ok_forward.html" : "ng_forward.html";
}
