// The Domain page's "Detail" dialog: the values of one domain below
// SOFTWARE\ZOV\NQT\Domain, the port the front end shows the dialog through,
// and their reads and writes (the account manager's per-domain records).
#pragma once
#include <functional>
#include <string>

#include "platform/base/wintypes.h"

// The account manager takes no larger limit; one above it would be shown
// there and refused on its next OK.
constexpr DWORD kMaxDomainAccountLimit = 2147483647;

struct DomainDetailValues {
    std::string domain;       // shown as a label
    std::string accountLimit; // as typed; checked on OK
    int mailboxChoice = 0;    // 0 "Common box. (Not separates.)", 1 "Separate in the connection Domain or IP."
    std::string smtpAddress;  // the choice and the four texts are shown only
    std::string pop3Address;
    std::string imap4Address;
    std::string folder;
};

using DomainDetailCheck = std::function<bool(const DomainDetailValues&)>;

class DomainDetailDialog {
public:
    virtual ~DomainDetailDialog() = default;
    // OK: true, values as edited; Cancel or Escape: false. `check` runs on
    // OK and keeps the dialog open while it answers false.
    virtual bool Run(DomainDetailValues& values, const DomainDetailCheck& check) = 0;
};

// The stored values of `domain` (defaults where absent); the choice starts
// at "Separate" when an SMTP address is stored.
DomainDetailValues LoadDomainDetail(const std::string& domain);
// The values after OK, the limit already checked: "Common box" stores the
// four texts empty; a text whose key is missing is not stored.
void StoreDomainDetail(const DomainDetailValues& values, DWORD accountLimit);
// The five values of `domain`, removed in one transaction.
void RemoveDomainDetail(const std::string& domain);
