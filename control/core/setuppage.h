// The Domain page ("Domain"): the IP version, the host name, the
// membership domain and the mail group, the postmaster and the local mail
// domains with their "Detail" dialog.
#pragma once
#include <string>
#include <vector>

#include "control/core/domaindetail.h"
#include "control/core/page.h"

// The "New Domain" edit.
constexpr size_t kMaxNewDomainChars = 256;

class CSetup : public ControlPage {
public:
    CSetup(PanelContext& context, DomainDetailDialog& detail);

    const char* Title() const override { return "Domain"; }
    // The group list of the membership domain, the group text selected.
    void OnInitDialog() override;
    // The domain list is read once per sheet, at the first showing.
    void OnSetActive() override;
    bool CheckApply() override;
    void OnApply() override;

    void OnDomainSelChange(int index);
    // Adds the typed domain to the sorted list (no duplicate test), to a
    // postmaster without "@" too; false, with a box and nothing changed,
    // for a name the list cannot hold.
    bool OnAddDomain();
    // Removes the selected domain and its five per-domain values at once.
    void OnDeleteDomain();
    // After the administrator edited the postmaster text.
    void OnPostmasterChange();
    void OnMembershipKillFocus();
    // The selected domain's "Detail": true after OK (values stored).
    bool EditDomainDetail();
    // The local groups of the membership domain (the local machine when it
    // has no controller), no box.
    void FillLocalGroups();

    std::string addressFamily; // the IP-version combo's text
    std::string hostName;
    std::string membership;
    std::string mailGroup;     // the group combo's text
    std::vector<std::string> groups; // its items, sorted
    std::string postMaster;
    bool localFailuresToPostmaster = false;
    std::vector<std::string> domains; // sorted
    int domainSelected = -1;          // -1: none
    std::string newDomain;
    int domainsLoaded = 0; // names read at the first showing

private:
    void SelectGroupText();
    size_t DomainListBytes() const;

    PanelContext& context_;
    DomainDetailDialog& detail_;
    bool domainsRead_ = false;
};
