// The account set-up: the stored mode values, the dialog and the checks
// that keep it open, the default mail group and the grant of the right.
#include "common/accountmode/accountmode.h"

#include <cstdio>
#include <string_view>

#include "common/editreg/registryroot.h"
#include "common/winaccount/winaccount.h"
#include "platform/accounts/accounts.h"
#include "platform/base/asciicase.h"

namespace {

constexpr const char kSuiteKey[] = "SOFTWARE\\KAVRO\\NQT";
constexpr DWORD kModeNotSet = static_cast<DWORD>(-1);
constexpr DWORD kWindowsAccounts = 1;
constexpr size_t kStoredTextSize = 256;

std::string ReadText(const char* name, const char* defaultText)
{
    char buf[kStoredTextSize];
    RegReadStringRoot(nullptr, kSuiteKey, name, defaultText, buf, sizeof buf);
    return buf;
}

// Characters, not bytes: a UTF-8 sequence counts once.
size_t TextChars(std::string_view text)
{
    size_t n = 0;
    for (char c : text) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return n;
}

bool TooLong(std::string_view text, size_t maxChars)
{
    if (TextChars(text) <= maxChars) {
        return false;
    }
    char box[64];
    std::snprintf(box, sizeof box, "Enter no more than %zu characters.", maxChars);
    ManagerMessageBox(box, kAccountModeCaption, MB_OK);
    return true;
}

} // namespace

bool CheckAccountModeValues(const AccountModeValues& values)
{
    // The store refuses "," in a group name, and the services compare the
    // whole text with one group: a list could never match.
    if (values.group.find(',') != std::string::npos) {
        ManagerMessageBox("It has an invalid character.", kAccountModeCaption, MB_OK);
        return false;
    }
    return !TooLong(values.group, kMaxMailGroupChars) && !TooLong(values.pdc, kMaxMembershipChars);
}

std::string StoredGroupSpelling(const std::string& pdc, const std::string& group)
{
    if (group.empty()) {
        return group;
    }
    std::string server = WinAccountTarget(pdc.c_str());
    LPBYTE buf = nullptr;
    std::string stored = group;
    if (NetLocalGroupGetInfo(server.empty() ? nullptr : server.c_str(), group.c_str(), 0, &buf) == 0 && buf) {
        const char* name = reinterpret_cast<LOCALGROUP_INFO_0*>(buf)->lgrpi0_name;
        if (name && EqualsNoCase(name, group)) {
            stored = name;
        }
    }
    NetApiBufferFree(buf);
    return stored;
}

AccountMode SetupAccountMode(int forced, const std::string& currentMembership, AccountModeDialog& dialog,
                             const AccountModeRules& rules)
{
    DWORD mode = RegReadDwordRoot(nullptr, kSuiteKey, "UserManager", kModeNotSet);
    if (mode == 0) {
        mode = kWindowsAccounts;
    }
    DWORD exportPassword = RegReadDwordRoot(nullptr, kSuiteKey, "ExportPassword", 0);
    AccountModeValues loaded;
    loaded.exportForm = exportPassword ? "Plain" : "Encode";
    loaded.pdc = ReadText("Membership", "");
    loaded.group = ReadText("MailGroup", kDefaultMailGroup);
    if (mode != kModeNotSet && !forced) {
        return {loaded.pdc, loaded.group};
    }

    if (loaded.group == kDefaultMailGroup) {
        AddLocalGroup(currentMembership.c_str(), kDefaultMailGroup, kDefaultMailGroupComment);
    }
    AccountModeValues values = loaded;
    if (!dialog.Run(values, FillGroupList, CheckAccountModeValues)) {
        values = loaded; // Escape: the loaded values are stored again
    }

    if (rules.storeExportForm) {
        RegWriteDwordRoot(nullptr, kSuiteKey, "ExportPassword", values.exportForm == "Encode" ? 0 : 1);
    }
    AccountMode result{values.pdc, StoredGroupSpelling(values.pdc, values.group)};
    RegWriteDwordRoot(nullptr, kSuiteKey, "UserManager", kWindowsAccounts);
    RegWriteStringRoot(nullptr, kSuiteKey, "Membership", result.membership.c_str());
    RegWriteStringRoot(nullptr, kSuiteKey, "MailGroup", result.mailGroup.c_str());

    if (SetBatchLogonRight(result.mailGroup.c_str(), result.membership.c_str()) != 0 && rules.reportGrantFailure) {
        char box[kStoredTextSize + 64];
        std::snprintf(box, sizeof box, "SeBatchLogonRight could not be granted to %s.", result.mailGroup.c_str());
        ManagerMessageBox(box, kAccountModeCaption, MB_OK);
    }
    return result;
}
