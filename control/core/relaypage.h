// "Relay": the receiving limits of the suite (message size, mailbox size,
// recipients of one message) and the buttons of the receiver's relay,
// open-relay database and exemption tables.
#pragma once
#include <string>

#include "control/core/page.h"

class CRelay : public ControlPage {
public:
    explicit CRelay(PanelContext& context) : context_(context) {}
    const char* Title() const override { return "Relay"; }
    void OnInitDialog() override;
    // Each edit a number of 0 to 4294967295; else its box and false.
    bool CheckApply() override;
    void OnApply() override;

    // "Setting table", "Limiting by ORDB", "IP which doesn't do inquiry".
    void OnSettingTable();
    void OnOrdbTable();
    void OnOrdbPassTable();

    // The edits' texts.
    std::string mailInMaxSize;
    std::string mailInBoxSize;
    std::string rcptMaximum;

private:
    bool Parse(bool showBox);

    PanelContext& context_;
    DWORD maxSize_ = 0;
    DWORD boxSize_ = 0;
    DWORD rcpt_ = 0;
};
