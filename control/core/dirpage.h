// The Setup page ("Setup"): the outgoing gateway, the spool and mailbox
// folders, the machine's DNS servers and whether the account manager
// starts with the panel.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "control/core/page.h"

constexpr const char kSetupRestartMessage[] =
    "It changed setting.\nThe changed setting becomes effective after the service restarts.";
// A typed DNS entry; the joined list is read back through 512 bytes.
constexpr size_t kMaxDnsServerChars = 40;
constexpr size_t kMaxNameServerChars = 511;

class CDir : public ControlPage {
public:
    // `editGatewayTable` is what "Gateway table" runs (none: nothing).
    explicit CDir(PanelContext& context, std::function<void()> editGatewayTable = {});

    const char* Title() const override { return "Setup"; }
    // The DNS list is read once per sheet, at the first showing.
    void OnSetActive() override;
    bool CheckApply() override;
    // The values, then the restart message, then NameServer.
    void OnApply() override;

    // Appends the typed address as the last entry (no duplicate test) and
    // empties the edit; false, with a box and nothing changed, for an entry
    // that is no address or would not fit the stored list.
    bool OnAddDnsServer();
    void OnDeleteDnsServer();
    void OnGatewayTable();

    // NameServer's entries appended in their stored order; the count.
    int LoadNameServers();
    // The entries joined by single blanks, as NameServer (REG_SZ).
    void SaveNameServers();

    std::string sendGateway;
    bool mailForward = false;
    std::string mailSpoolDir;
    std::string mailInBoxDir;
    bool accountManager = true;
    std::vector<std::string> dnsServers;
    int dnsSelected = -1; // -1: none
    std::string dnsServer; // the address to add

private:
    std::string JoinedNameServers() const;

    PanelContext& context_;
    std::function<void()> editGatewayTable_;
    bool dnsLoaded_ = false;
};
