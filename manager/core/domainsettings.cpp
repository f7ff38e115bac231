// The per-domain values of the domain commands.
#include "manager/core/domainsettings.h"

#include "common/editreg/registryroot.h"

namespace {

// Paired by position with the fields in TextOf: reading and writing walk both with the same i, so
// the two lists must change together.
constexpr const char* kTextKeys[] = {
    "SOFTWARE\\ZOV\\NQT\\Domain\\SmtpIP",
    "SOFTWARE\\ZOV\\NQT\\Domain\\Pop3IP",
    "SOFTWARE\\ZOV\\NQT\\Domain\\Imap4IP",
    "SOFTWARE\\ZOV\\NQT\\Domain\\Folder",
};
constexpr size_t kTextBuffer = 256;

std::string* TextOf(DomainSettings& s, int i)
{
    std::string* texts[] = {&s.smtpAddress, &s.pop3Address, &s.imap4Address, &s.folder};
    return texts[i];
}

} // namespace

DomainSettings ReadDomainSettings(const std::string& domain)
{
    DomainSettings s;
    for (int i = 0; i < 4; ++i) {
        char buf[kTextBuffer];
        RegReadStringRoot(nullptr, kTextKeys[i], domain.c_str(), "", buf, sizeof buf);
        *TextOf(s, i) = buf;
    }
    s.accountLimit = RegReadDwordRoot(nullptr, kAccountNumberKey, domain.c_str(), 0);
    return s;
}

void WriteDomainSettings(const std::string& domain, const DomainSettings& settings)
{
    // TextOf needs an object it may point into for writing, so the loop works on a copy.
    DomainSettings s = settings;
    for (int i = 0; i < 4; ++i) {
        RegWriteStringRoot(nullptr, kTextKeys[i], domain.c_str(), TextOf(s, i)->c_str());
    }
    RegWriteDwordRoot(nullptr, kAccountNumberKey, domain.c_str(), s.accountLimit);
}

// Removes the value named after the domain from the four text keys and the limit key; the keys
// themselves hold the other domains' values and stay. A caller that moves settings to a new name
// must have read them before this.
void RemoveDomainSettings(const std::string& domain)
{
    for (const char* key : kTextKeys) {
        RegRemoveValue(nullptr, key, domain.c_str());
    }
    RegRemoveValue(nullptr, kAccountNumberKey, domain.c_str());
}
