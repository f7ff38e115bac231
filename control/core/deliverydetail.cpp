// The delivery agent's details dialog model: loads with the agent's
// defaults, checks every typed number and text against what the agent
// takes, and stores the password protected, never as plain text.
#include "control/core/deliverydetail.h"

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "control/core/settings.h"
#include "platform/registry/registry.h"

#include <string.h>

#include <vector>

namespace {

constexpr DWORD kTextBuffer = 64; // the agent's buffers of SMTPAUTHMode and SMTPAUTHId
constexpr DWORD kCountHigh = 2147483647;
// The agent counts its passes as hours * 3600 / Timeout in 32 bits.
constexpr DWORD kHoursHigh = 0xFFFFFFFFu / 3600;

struct Number {
    std::string DeliveryDetailValues::*text;
    const char* name;
    DWORD low;
    DWORD high;
};

// In the order OK writes them after Timeout.
const Number kNumbers[] = {
    {&DeliveryDetailValues::sendRefusalTime, "SendRefusalTime", 0, kCountHigh},
    {&DeliveryDetailValues::sendMaxRetryTime, "SendMaxRetryTime", 0, kHoursHigh},
    {&DeliveryDetailValues::sendOtherTime, "SendOtherTime", 0, kHoursHigh},
};
const Number kTimeout{&DeliveryDetailValues::timeout, "Timeout", 1, kCountHigh};

std::string ReadText(const char* name)
{
    char buffer[kTextBuffer + 1] = {};
    RegReadStringRoot(nullptr, kZovdsKey, name, "", buffer, kTextBuffer);
    return std::string(buffer, strnlen(buffer, kTextBuffer));
}

// Whether SMTPAUTHPass holds anything, without reading it.
bool PasswordStored()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kZovdsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegQueryValueEx(key, "SMTPAUTHPass", nullptr, &type, nullptr, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && size > 0;
}

bool Parse(const DeliveryDetailValues& v, const Number& n, DWORD* value, std::string* why)
{
    return ParsePanelNumber(v.*n.text, n.name, n.low, n.high, value, why);
}

// Why the values cannot be stored ("" when they can).
std::string Check(const DeliveryDetailValues& v)
{
    DWORD value = 0;
    std::string why;
    if (!Parse(v, kTimeout, &value, &why)) {
        return why;
    }
    for (const Number& n : kNumbers) {
        if (!Parse(v, n, &value, &why)) {
            return why;
        }
    }
    for (const auto& [name, text] : {std::pair{"SMTPAUTHMode", &v.authMode}, std::pair{"SMTPAUTHId", &v.userId}}) {
        why = CheckPanelText(*LookUpPanelValue(kZovdsKey, name), *text);
        if (!why.empty()) {
            return why;
        }
    }
    if (v.passwordEdited && v.password.size() > static_cast<size_t>(kAuthTextChars)) {
        return "SMTPAUTHPass: at most " + std::to_string(kAuthTextChars) + " characters";
    }
    return "";
}

} // namespace

const std::vector<std::string>& AuthModeItems()
{
    static const std::vector<std::string> items = {
        "NO",          "PLAIN",          "LOGIN",          "CRAM-MD5",
        "PLAIN LOGIN", "PLAIN CRAM-MD5", "LOGIN CRAM-MD5", "PLAIN LOGIN CRAM-MD5",
    };
    return items;
}

void WipeText(std::string& text)
{
    explicit_bzero(text.data(), text.size());
    text.clear();
}

CDeliveryDetailDlg::~CDeliveryDetailDlg()
{
    WipeText(values_.password);
}

void CDeliveryDetailDlg::Load()
{
    WipeText(values_.password);
    values_ = DeliveryDetailValues();
    values_.esmtp = RegReadDwordRoot(nullptr, kZovdsKey, "ESMTP", 0) != 0;
    values_.authMode = ReadText("SMTPAUTHMode");
    values_.userId = ReadText("SMTPAUTHId");
    values_.passwordStored = PasswordStored();
    values_.retryInterval = RegReadDwordRoot(nullptr, kZovdsKey, "RetryRule", 1) == 0;
    values_.sendRefusalTime = std::to_string(RegReadDwordRoot(nullptr, kZovdsKey, "SendRefusalTime", 9));
    DWORD maxRetry = RegReadDwordRoot(nullptr, kZovdsKey, "SendMaxRetryTime", 8);
    values_.sendMaxRetryTime = std::to_string(maxRetry);
    values_.sendOtherTime = std::to_string(RegReadDwordRoot(nullptr, kZovdsKey, "SendOtherTime", 3 * maxRetry));
    values_.timeout = std::to_string(RegReadDwordRoot(nullptr, kZovdsParameters, "Timeout", 120));
}

bool CDeliveryDetailDlg::CheckOK()
{
    std::string why = Check(values_);
    if (!why.empty()) {
        ManagerMessageBox(why, "", MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

bool CDeliveryDetailDlg::OnOK()
{
    if (!Check(values_).empty()) {
        return false;
    }
    DWORD value = 0;
    Parse(values_, kTimeout, &value, nullptr);
    // Never the legacy SMTPDLV\Parameters key: a Timeout there stays in force.
    RegWriteDwordRoot(nullptr, kZovdsParameters, "Timeout", value);
    for (const Number& n : kNumbers) {
        Parse(values_, n, &value, nullptr);
        RegWriteDwordRoot(nullptr, kZovdsKey, n.name, value);
    }
    RegWriteDwordRoot(nullptr, kZovdsKey, "RetryRule", values_.retryInterval ? 0 : 1);
    RegWriteDwordRoot(nullptr, kZovdsKey, "ESMTP", values_.esmtp ? 1 : 0);
    WritePanelText(kZovdsKey, "SMTPAUTHMode", values_.authMode, nullptr);
    WritePanelText(kZovdsKey, "SMTPAUTHId", values_.userId, nullptr);
    bool stored = true;
    if (values_.passwordEdited) {
        std::string why;
        stored = WriteAuthPassword(values_.password, &why);
        if (!stored) {
            ManagerMessageBox(why, "", MB_OK | MB_ICONEXCLAMATION);
        }
    } else {
        ProtectLegacyAuthPassword();
    }
    WipeText(values_.password);
    return stored;
}

void RunDeliveryDetail(DeliveryDialog& dialog)
{
    CDeliveryDetailDlg model;
    model.Load();
    if (dialog.Run(model)) {
        model.OnOK();
    }
}
