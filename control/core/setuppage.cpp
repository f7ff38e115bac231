// The Domain page: its values, the domain list and its apply.
#include "control/core/setuppage.h"

#include "common/accountmode/accountmode.h"
#include "common/editreg/registryroot.h"
#include "common/winaccount/messageport.h"
#include "platform/base/asciicase.h"

namespace {

constexpr const char kInvalidCharacter[] = "It has an invalid character.";

bool Refuse(const std::string& why)
{
    ManagerMessageBox(why, "", MB_OK);
    return false;
}

// A list entry must survive the list's NUL-separated form and the
// services' name compares.
bool PlainName(const std::string& name)
{
    for (unsigned char c : name) {
        if (c <= ' ' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

} // namespace

CSetup::CSetup(PanelContext& context, DomainDetailDialog& detail)
    : addressFamily(context.settings.AddressFamilyText),
      hostName(context.settings.HostName),
      membership(context.settings.Membership),
      mailGroup(context.settings.MailGroup),
      postMaster(context.settings.PostMaster),
      localFailuresToPostmaster(context.settings.LocalFailuresToPostmaster != 0),
      context_(context),
      detail_(detail)
{
}

void CSetup::FillLocalGroups()
{
    groups = LocalGroupsOf(membership);
}

void CSetup::SelectGroupText()
{
    // One group, compared whole: an item equal without case is taken in
    // its own spelling; any other text stays as typed.
    for (const std::string& g : groups) {
        if (EqualsNoCase(g, mailGroup)) {
            mailGroup = g;
            return;
        }
    }
}

void CSetup::OnInitDialog()
{
    FillLocalGroups();
    SelectGroupText();
}

void CSetup::OnSetActive()
{
    // Once per sheet: a list the administrator emptied stays empty.
    if (!domainsRead_) {
        domainsRead_ = true;
        domainsLoaded = LoadMultiStringList(kNqtKey, "DomainNamesAreLocal", domains, kDomainListBuffer);
    }
}

void CSetup::OnDomainSelChange(int index)
{
    domainSelected = index >= 0 && index < static_cast<int>(domains.size()) ? index : -1;
    if (domainSelected >= 0) {
        newDomain = domains[domainSelected];
    }
}

size_t CSetup::DomainListBytes() const
{
    size_t bytes = 0;
    for (const std::string& d : domains) {
        bytes += d.size() + 1;
    }
    return bytes;
}

bool CSetup::OnAddDomain()
{
    if (newDomain.empty()) {
        return true;
    }
    if (newDomain.size() > kMaxNewDomainChars) {
        return Refuse("New Domain: at most " + std::to_string(kMaxNewDomainChars) + " characters");
    }
    if (!PlainName(newDomain)) {
        return Refuse(kInvalidCharacter);
    }
    if (DomainListBytes() + newDomain.size() + 1 > kDomainListBuffer - 1) {
        return Refuse("DomainNamesAreLocal: at most " + std::to_string(kDomainListBuffer - 1) + " bytes");
    }
    if (postMaster.find('@') == std::string::npos) {
        postMaster += "@" + newDomain;
    }
    InsertSortedName(domains, newDomain);
    newDomain.clear();
    domainSelected = -1;
    return true;
}

void CSetup::OnDeleteDomain()
{
    if (domainSelected < 0 || domainSelected >= static_cast<int>(domains.size())) {
        return;
    }
    RemoveDomainDetail(domains[domainSelected]);
    domains.erase(domains.begin() + domainSelected);
    domainSelected = -1;
    newDomain.clear();
}

void CSetup::OnPostmasterChange()
{
    if (postMaster.find('@') == std::string::npos && !domains.empty()) {
        postMaster += "@" + domains.front();
    }
}

void CSetup::OnMembershipKillFocus()
{
    FillLocalGroups();
    SelectGroupText();
}

bool CSetup::EditDomainDetail()
{
    if (domainSelected < 0 || domainSelected >= static_cast<int>(domains.size())) {
        return false;
    }
    DomainDetailValues values = LoadDomainDetail(domains[domainSelected]);
    auto check = [](const DomainDetailValues& v) {
        DWORD limit;
        std::string why;
        return ParsePanelNumber(v.accountLimit, "AcountNumber", 0, kMaxDomainAccountLimit, &limit, &why) ||
               Refuse(why);
    };
    if (!detail_.Run(values, check)) {
        return false;
    }
    DWORD limit = 0;
    if (!ParsePanelNumber(values.accountLimit, "AcountNumber", 0, kMaxDomainAccountLimit, &limit, nullptr)) {
        return false; // a port that skipped the check stores nothing
    }
    StoreDomainDetail(values, limit);
    return true;
}

bool CSetup::CheckApply()
{
    SelectGroupText();
    // The store refuses "," in a group name, and the services compare the
    // whole text with one group: a list could never match.
    if (mailGroup.find(',') != std::string::npos) {
        return Refuse(kInvalidCharacter);
    }
    struct Field {
        const char* name;
        const std::string& text;
    };
    const Field fields[] = {
        {"Membership", membership},
        {"HostName", hostName},
        {"PostMaster", postMaster},
        {"MailGroup", mailGroup},
    };
    for (const Field& f : fields) {
        std::string why = CheckPanelText(*LookUpPanelValue(kNqtKey, f.name), f.text);
        if (!why.empty()) {
            return Refuse(why);
        }
    }
    if (DomainListBytes() > kDomainListBuffer - 1) {
        return Refuse("DomainNamesAreLocal: at most " + std::to_string(kDomainListBuffer - 1) + " bytes");
    }
    return true;
}

void CSetup::OnApply()
{
    SelectGroupText();
    int family = AddressFamilyOf(addressFamily);
    DWORD stored = family == 0 || family == 1 ? static_cast<DWORD>(family) : 2;
    RegWriteDwordRoot(nullptr, kNqtKey, "AddressFamily", stored);
    WritePanelText(kNqtKey, "Membership", membership, nullptr);
    WritePanelText(kNqtKey, "HostName", hostName, nullptr);
    RegWriteDwordRoot(nullptr, kNqtKey, "LocalFailuresToPostmaster", localFailuresToPostmaster ? 1 : 0);
    WritePanelText(kNqtKey, "PostMaster", postMaster, nullptr);
    WritePanelText(kNqtKey, "MailGroup", mailGroup, nullptr);
    // The group's members log on as batch jobs; a refused grant is silent
    // and the right of a previous group stays.
    SetBatchLogonRight(mailGroup.c_str(), membership.c_str());
    SaveMultiStringList(kNqtKey, "DomainNamesAreLocal", domains, kDomainListBuffer);

    PanelSettings& s = context_.settings;
    s.AddressFamily = stored;
    s.AddressFamilyText = AddressFamilyText(stored);
    s.Membership = membership;
    s.HostName = hostName;
    s.LocalFailuresToPostmaster = localFailuresToPostmaster ? 1 : 0;
    s.PostMaster = postMaster;
    s.MailGroup = mailGroup;
    context_.membership = membership;
    context_.mailGroup = mailGroup;
}
