// The Service page: the four service rows with their buttons and ports, the
// receiver's SMTP AUTH policy and VRFY switch, the delivery agent's threads
// and the POP3 server's APOP switch.
#pragma once
#include "control/core/page.h"
#include "control/core/servicecontrol.h"

#include <array>
#include <functional>
#include <string>

// The eight texts of the "SMTP authentication way" list.
const std::array<const char*, 8>& SmtpAuthModes();

// What a service row shows.
struct ServiceRowView {
    int state = kServiceAbsent;
    std::string label;              // the service name
    std::string firstText = "Start"; // "Start" or "Add"
    bool firstEnabled = false;
    bool stopEnabled = false;
    bool removeEnabled = false;
    bool portEnabled = false;       // the "Port" label, the port edit and "Details"
};

class CService : public ControlPage {
public:
    // `details` opens the row's detail dialog.
    CService(PanelContext& context, std::function<void(int row)> details);

    const char* Title() const override { return "Service"; }
    void OnInitDialog() override;
    void OnSetActive() override;
    bool CheckApply() override;
    void OnApply() override;

    // The row's state afresh, and its buttons set from it.
    int RefreshServiceState(int row);

    // Buttons of a row: 0 receiver, 1 delivery agent, 2 POP3, 3 IMAP4. The
    // typed values stay as they are.
    void OnStart(int row);
    void OnStop(int row);
    void OnRemove(int row);
    void OnDetails(int row);
    void OnStartReceiver() { OnStart(0); }
    void OnStopReceiver() { OnStop(0); }
    void OnRemoveReceiver() { OnRemove(0); }
    void OnStartDelivery() { OnStart(1); }
    void OnStopDelivery() { OnStop(1); }
    void OnRemoveDelivery() { OnRemove(1); }
    void OnStartPop3() { OnStart(2); }
    void OnStopPop3() { OnStop(2); }
    void OnRemovePop3() { OnRemove(2); }
    void OnStartImap4() { OnStart(3); }
    void OnStopImap4() { OnStop(3); }
    void OnRemoveImap4() { OnRemove(3); }
    void OnReceiverDetails() { OnDetails(0); }
    void OnDeliveryDetails() { OnDetails(1); }
    void OnPop3Details() { OnDetails(2); }
    void OnImap4Details() { OnDetails(3); }
    // The multi-thread switch: the "Thread" label and count follow it.
    void OnMultiThread(bool on);

    // The page's values, as the controls hold them.
    std::string authMode;        // SMTPAUTHMode
    int authOnly = 0;            // SMTPAUTHOnly radio, -1 none checked
    bool vrfy = true;
    std::array<std::string, kServiceRows> ports;  // typed port numbers
    bool multiThread = true;     // ThreadType
    std::string maxThread;       // typed thread count
    bool exclusiveApop = false;

    std::array<ServiceRowView, kServiceRows> rows;
    bool threadEnabled = false;  // the "Thread" label and count edit
    std::string multiThreadLabel;

    // Bounds of the typed numbers.
    static constexpr DWORD kMaxThreadLimit = 1024;

private:
    void ShowRow(int row);

    std::function<void(int)> details_;
    ServiceControl control_;
    DWORD loadedAuthOnly_;
};
