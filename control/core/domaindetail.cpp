// The per-domain values of the Domain page's "Detail" dialog and its Delete.
#include "control/core/domaindetail.h"

#include "manager/core/domainsettings.h"
#include "platform/registry/registry.h"

static_assert(kMaxDomainAccountLimit == kMaxAccountLimit);

DomainDetailValues LoadDomainDetail(const std::string& domain)
{
    DomainSettings stored = ReadDomainSettings(domain);
    DomainDetailValues v;
    v.domain = domain;
    v.accountLimit = std::to_string(stored.accountLimit);
    v.mailboxChoice = stored.smtpAddress.empty() ? 0 : 1;
    v.smtpAddress = stored.smtpAddress;
    v.pop3Address = stored.pop3Address;
    v.imap4Address = stored.imap4Address;
    v.folder = stored.folder;
    return v;
}

void StoreDomainDetail(const DomainDetailValues& values, DWORD accountLimit)
{
    DomainSettings s;
    if (values.mailboxChoice != 0) {
        s.smtpAddress = values.smtpAddress;
        s.pop3Address = values.pop3Address;
        s.imap4Address = values.imap4Address;
        s.folder = values.folder;
    }
    s.accountLimit = accountLimit;
    WriteDomainSettings(values.domain, s);
}

void RemoveDomainDetail(const std::string& domain)
{
    // The five keys lie in one hive: readers see all values or none.
    RegBatch batch(kDomainSettingsKey);
    RemoveDomainSettings(domain);
    batch.Commit();
}
