// The Setup page: its values, the DNS list in stored order and its apply.
#include "control/core/dirpage.h"

#include <arpa/inet.h>

#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"

namespace {

constexpr DWORD kNameServerBuffer = 512;

bool IsAddressLiteral(const std::string& text)
{
    unsigned char address[16];
    return inet_pton(AF_INET, text.c_str(), address) == 1 || inet_pton(AF_INET6, text.c_str(), address) == 1;
}

} // namespace

CDir::CDir(PanelContext& context, std::function<void()> editGatewayTable)
    : sendGateway(context.settings.SendGateway),
      mailForward(context.settings.MailForward != 0),
      mailSpoolDir(context.settings.MailSpoolDir),
      mailInBoxDir(context.settings.MailInBoxDir),
      accountManager(context.settings.AccountManager != 0),
      context_(context),
      editGatewayTable_(std::move(editGatewayTable))
{
}

void CDir::OnSetActive()
{
    // Once per sheet: a list the administrator emptied stays empty.
    if (!dnsLoaded_) {
        dnsLoaded_ = true;
        LoadNameServers();
    }
}

int CDir::LoadNameServers()
{
    // A text that fills the buffer reads as empty: the list starts empty.
    char buffer[kNameServerBuffer];
    RegReadStringRoot(nullptr, kNameServerKey, "NameServer", "", buffer, sizeof buffer);
    std::string text = buffer;
    int count = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > at) {
            dnsServers.push_back(text.substr(at, end - at)); // a stored entry is kept whole
            ++count;
        }
        at = end + 1;
    }
    return count;
}

std::string CDir::JoinedNameServers() const
{
    std::string joined;
    for (const std::string& entry : dnsServers) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += entry;
    }
    return joined;
}

void CDir::SaveNameServers()
{
    RegWriteStringRoot(nullptr, kNameServerKey, "NameServer", JoinedNameServers().c_str());
}

bool CDir::OnAddDnsServer()
{
    if (dnsServer.empty()) {
        return true;
    }
    std::string why;
    if (dnsServer.size() > kMaxDnsServerChars) {
        why = "DNS Server: at most " + std::to_string(kMaxDnsServerChars) + " characters";
    } else if (!IsAddressLiteral(dnsServer)) {
        // The agent takes the entries as name server addresses; a blank
        // would split one into two.
        why = "DNS Server: an IPv4 or IPv6 address";
    } else if (JoinedNameServers().size() + (dnsServers.empty() ? 0 : 1) + dnsServer.size() > kMaxNameServerChars) {
        why = "DNS Server: at most " + std::to_string(kMaxNameServerChars) + " characters in all";
    }
    if (!why.empty()) {
        ManagerMessageBox(why, "", MB_OK);
        return false;
    }
    dnsServers.push_back(dnsServer);
    dnsServer.clear();
    return true;
}

void CDir::OnDeleteDnsServer()
{
    if (dnsSelected >= 0 && dnsSelected < static_cast<int>(dnsServers.size())) {
        dnsServers.erase(dnsServers.begin() + dnsSelected);
    }
    dnsSelected = -1;
}

void CDir::OnGatewayTable()
{
    if (editGatewayTable_) {
        editGatewayTable_();
    }
}

bool CDir::CheckApply()
{
    struct Field {
        const char* key;
        const char* name;
        const std::string& text;
    };
    std::string joined = JoinedNameServers();
    const Field fields[] = {
        {kZovdsKey, "SendGateway", sendGateway},
        {kNqtKey, "MailSpoolDir", mailSpoolDir},
        {kNqtKey, "MailInBoxDir", mailInBoxDir},
        {kNameServerKey, "NameServer", joined},
    };
    for (const Field& f : fields) {
        std::string why = CheckPanelText(*LookUpPanelValue(f.key, f.name), f.text);
        if (!why.empty()) {
            ManagerMessageBox(why, "", MB_OK);
            return false;
        }
    }
    return true;
}

void CDir::OnApply()
{
    WritePanelText(kZovdsKey, "SendGateway", sendGateway, nullptr);
    RegWriteDwordRoot(nullptr, kZovdsKey, "MailForward", mailForward ? 1 : 0);
    WritePanelText(kNqtKey, "MailInBoxDir", mailInBoxDir, nullptr);
    WritePanelText(kNqtKey, "MailSpoolDir", mailSpoolDir, nullptr);
    RegWriteDwordRoot(nullptr, kNqtKey, "AccountManager", accountManager ? 1 : 0);
    // At every apply, also when only the DNS list changed.
    ManagerMessageBox(kSetupRestartMessage, "", MB_OK);
    SaveNameServers();

    PanelSettings& s = context_.settings;
    s.SendGateway = sendGateway;
    s.MailForward = mailForward ? 1 : 0;
    s.MailInBoxDir = mailInBoxDir;
    s.MailSpoolDir = mailSpoolDir;
    s.AccountManager = accountManager ? 1 : 0;
}
