// "Logging": the services' log switches and the receiver's carbon-copy
// list `MailInCopy` (addresses that get a copy of every received message).
#pragma once
#include <string>
#include <vector>

#include "control/core/page.h"

// The copy edit's limit, in characters.
constexpr size_t kCopyAddressLimit = 256;

class CLog : public ControlPage {
public:
    explicit CLog(PanelContext& context) : context_(context) {}
    const char* Title() const override { return "Logging"; }
    // The switches from the start-up load; the copy list, once a sheet.
    void OnInitDialog() override;
    // The copy list within MailInCopy's 4095 bytes; else its box and false.
    bool CheckApply() override;
    // Each switch into the old service's key and then the own one; the
    // copy list last.
    void OnApply() override;

    // The selected entry (-1: none) into the edit.
    void OnCopyAddressSelChange(int index);
    // The edit's text into the sorted list (a duplicate too) and the edit
    // emptied; false, with a box for a text that cannot be stored, when it
    // is refused, and false for an empty edit.
    bool OnAddCopyAddress();
    // Removes the selected entry when there is one.
    void OnDeleteCopyAddress();

    bool mailInlog = false;            // "SMTP inlog Enabled"
    bool mailOutlog = false;           // "SMTP outlog Enabled"
    bool pop3Log = false;              // "POP3 log Enabled"
    bool imap4Log = false;             // "IMAP4 log Enabled"
    bool acceptlog = false;            // "Connection machine log Enabled"
    bool senderlog = false;            // "Detailed sender log Enabled"
    std::vector<std::string> copyList; // sorted without ASCII case
    std::string copyAddress;           // "Copy address:"
    int selected = -1;
    int loadedCount = 0;

private:
    PanelContext& context_;
};
